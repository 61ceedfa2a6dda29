# renderMarkdown (cmark-gfm parsing, the QTextDocument builder) and emphasizeSearchMatches under
# libFuzzer, followed by a full layout of the result. The renderer's sources are compiled into the
# target so that they carry the sanitizers and coverage; Qt and cmark-gfm are linked as they are.
set(markdown_fuzz_sources
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_builder_blocks.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_builder_inlines.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_builder_tables.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunked_parser.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunks.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_image_source.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_parser.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_renderer.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_task_box.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_theme.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/search_emphasis.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/widget_appearance.cpp
  ${PROJECT_SOURCE_DIR}/src/document/text_search.cpp)

add_executable(markdown_renderer_fuzzer ${CMAKE_CURRENT_LIST_DIR}/markdown_renderer_fuzzer.cpp
  ${markdown_fuzz_sources})
set_target_properties(markdown_renderer_fuzzer PROPERTIES AUTOMOC OFF)
target_include_directories(markdown_renderer_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(markdown_renderer_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS} -fno-sanitize-recover=undefined)
target_link_options(markdown_renderer_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS})
target_link_libraries(markdown_renderer_fuzzer PRIVATE Qt6::Gui PkgConfig::CMARK_GFM)

# Cutting Markdown into chunks: the chunks' trees against cmark-gfm's tree of the whole text.
add_executable(markdown_chunks_fuzzer ${CMAKE_CURRENT_LIST_DIR}/markdown_chunks_fuzzer.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunks.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunked_parser.cpp
  ${PROJECT_SOURCE_DIR}/src/ui/markdown_parser.cpp)
set_target_properties(markdown_chunks_fuzzer PROPERTIES AUTOMOC OFF)
target_include_directories(markdown_chunks_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(markdown_chunks_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS} -fno-sanitize-recover=undefined)
target_link_options(markdown_chunks_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS})
target_link_libraries(markdown_chunks_fuzzer PRIVATE Qt6::Core PkgConfig::CMARK_GFM)
