# The preview widget against orvantel_ui, with the renderer's cases and sample from tests/markdown.
# Screenshots land in <build>/tests/ui/screenshots.
add_executable(markdown_preview_test ${CMAKE_CURRENT_LIST_DIR}/markdown_preview_test.cpp)
target_include_directories(markdown_preview_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/markdown)
target_link_libraries(markdown_preview_test PRIVATE orvantel_ui Qt6::Test)
add_test(NAME ui.markdown_preview COMMAND markdown_preview_test)
set_tests_properties(ui.markdown_preview PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;ORVANTEL_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
