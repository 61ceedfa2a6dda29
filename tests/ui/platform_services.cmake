# The widget-side implementations of the panel and window-list interfaces of the document layer.
foreach(name qt_file_panels qt_window_list)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE orvantel_ui Qt6::Test)
  add_test(NAME ui.${name} COMMAND ${name}_test)
  set_tests_properties(ui.${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endforeach()
