# Opening and saving large documents through the document state, against the codec alone.
if(ORVANTEL_GUI)
  add_executable(document_benchmark ${CMAKE_CURRENT_LIST_DIR}/document_benchmark.cpp)
  target_link_libraries(document_benchmark PRIVATE orvantel_test_support orvantel_document orvantel_codec Qt6::Core)
endif()
