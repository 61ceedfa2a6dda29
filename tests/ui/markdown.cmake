# The Markdown renderer (emphasis of search matches, the document it builds) against
# orvantel_markdown, in the QApplication that QTEST_MAIN starts with Qt Widgets; the preview widget
# against orvantel_ui. Screenshots land in <build>/tests/ui/screenshots.
foreach(name markdown_emphasis markdown_renderer markdown_preview)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_test_support.h)
  target_link_libraries(${name}_test PRIVATE orvantel_markdown Qt6::Widgets Qt6::Test)
  add_test(NAME ui.${name} COMMAND ${name}_test)
  set_tests_properties(ui.${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;ORVANTEL_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
endforeach()
target_link_libraries(markdown_preview_test PRIVATE orvantel_ui)

# Cutting documents into chunks that parse apart, against cmark-gfm's tree of the whole.
add_executable(markdown_chunks_test ${CMAKE_CURRENT_LIST_DIR}/markdown_chunks_test.cpp)
target_link_libraries(markdown_chunks_test PRIVATE orvantel_markdown PkgConfig::CMARK_GFM Qt6::Test)
add_test(NAME ui.markdown_chunks COMMAND markdown_chunks_test)
