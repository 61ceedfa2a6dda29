# Start-up of the editor, from launch to its window shown, against a bare Qt program that shows
# one empty window, measured side by side on a private X display:
#   cmake --build BUILD --target bench_startup      (or bench/startup_compare.sh with the paths)
if(TARGET orvantel)
  find_package(X11)
  if(X11_FOUND)
    add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
    target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)
    add_executable(bench_startup_watch ${CMAKE_CURRENT_LIST_DIR}/startup_watch.cpp)
    target_link_libraries(bench_startup_watch PRIVATE X11::X11)
    add_custom_target(bench_startup
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/startup_compare.sh $<TARGET_FILE:orvantel>
              $<TARGET_FILE:bench_bare_window> $<TARGET_FILE:bench_startup_watch>
      DEPENDS orvantel bench_bare_window bench_startup_watch
      USES_TERMINAL
      VERBATIM)
  endif()
endif()
