# The Markdown preview: emphasis of search matches, the document the renderer builds, and the
# widget. Screenshots land in <build>/tests/ui/screenshots.
foreach(name markdown_emphasis markdown_renderer markdown_preview)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/markdown_test_support.h)
  target_link_libraries(${name}_test PRIVATE orvantel_ui Qt6::Test)
  add_test(NAME ui.${name} COMMAND ${name}_test)
  set_tests_properties(ui.${name} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;ORVANTEL_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/screenshots")
endforeach()

# Cutting documents into chunks that parse apart, against cmark-gfm's tree of the whole.
add_executable(markdown_chunks_test ${CMAKE_CURRENT_LIST_DIR}/markdown_chunks_test.cpp)
target_link_libraries(markdown_chunks_test PRIVATE orvantel_ui PkgConfig::CMARK_GFM Qt6::Test)
add_test(NAME ui.markdown_chunks COMMAND markdown_chunks_test)
