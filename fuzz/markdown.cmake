# The Markdown renderer's targets. Its sources are orvantel_markdown's own list, compiled into each
# target so that they carry the sanitizers and coverage; Qt and cmark-gfm are linked as they are.
get_target_property(markdown_sources orvantel_markdown SOURCES)
get_target_property(markdown_dir orvantel_markdown SOURCE_DIR)
list(FILTER markdown_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM markdown_sources PREPEND "${markdown_dir}/")
# What the renderer calls beneath it: the search behind the emphasis (orvantel_document) and the
# UTF-8 conversion of the text (orvantel_codec).
list(APPEND markdown_sources ${PROJECT_SOURCE_DIR}/src/document/text_search.cpp
  ${PROJECT_SOURCE_DIR}/src/codec/utf16_to_utf8.cpp ${PROJECT_SOURCE_DIR}/src/codec/utf16_to_utf8_avx2.cpp)

# renderMarkdown (cmark-gfm parsing, the QTextDocument builder, the emphasis of search matches)
# under libFuzzer, followed by a full layout of the result.
orvantel_add_fuzzer(markdown_renderer SOURCES ${markdown_sources} LIBRARIES Qt6::Gui PkgConfig::CMARK_GFM)

# Cutting Markdown into chunks: the chunks' trees against cmark-gfm's tree of the whole text.
orvantel_add_fuzzer(markdown_chunks SOURCES ${markdown_sources} LIBRARIES Qt6::Gui PkgConfig::CMARK_GFM)
