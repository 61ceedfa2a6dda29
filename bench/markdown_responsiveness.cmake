# The preview on big documents of several shapes, as the user waits for it: the longest stall of
# the event loop and the first screen, against the same shape at 10 KB in the same run.
if(ORVANTEL_GUI)
  add_executable(markdown_responsiveness_benchmark ${CMAKE_CURRENT_LIST_DIR}/markdown_responsiveness_benchmark.cpp)
  target_link_libraries(markdown_responsiveness_benchmark PRIVATE orvantel_ui)
endif()
