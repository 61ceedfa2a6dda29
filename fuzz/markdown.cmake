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

orvantel_add_fuzzer(markdown_renderer SOURCES ${markdown_fuzz_sources} LIBRARIES Qt6::Gui PkgConfig::CMARK_GFM)

# Cutting Markdown into chunks: the chunks' trees against cmark-gfm's tree of the whole text.
orvantel_add_fuzzer(markdown_chunks
  SOURCES
    ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunks.cpp
    ${PROJECT_SOURCE_DIR}/src/ui/markdown_chunked_parser.cpp
    ${PROJECT_SOURCE_DIR}/src/ui/markdown_parser.cpp
  LIBRARIES Qt6::Core PkgConfig::CMARK_GFM)
