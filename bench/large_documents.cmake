# Very large documents (1, 10, 100 MB) in the whole editor window beside a bare QPlainTextEdit:
# open, keystroke with the search bar open, save and peak memory, each side in its own process.
#   cmake --build BUILD --target bench_large_documents
if(TARGET orvantel_app)
  add_executable(large_documents_benchmark ${CMAKE_CURRENT_LIST_DIR}/large_documents_benchmark.cpp)
  target_link_libraries(large_documents_benchmark PRIVATE orvantel_test_support orvantel_app orvantel_codec Qt6::Test)
  add_custom_target(bench_large_documents
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:large_documents_benchmark>
    DEPENDS large_documents_benchmark
    USES_TERMINAL
    VERBATIM)
endif()
