# Building the Markdown preview of a 1 MB GFM document, against QTextBrowser::setHtml on cmark-gfm's
# HTML for the same text, in the same run.
if(ORVANTEL_GUI)
  add_executable(markdown_benchmark ${CMAKE_CURRENT_LIST_DIR}/markdown_benchmark.cpp)
  target_link_libraries(markdown_benchmark PRIVATE orvantel_ui PkgConfig::CMARK_GFM)
endif()
