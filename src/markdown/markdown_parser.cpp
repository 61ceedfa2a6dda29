#include "markdown/markdown_parser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <mutex>

namespace orvantel {
namespace {

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
using Parser = std::unique_ptr<cmark_parser, ParserDeleter>;

constexpr std::array<const char*, 5> extensionNames = {"autolink", "strikethrough", "tagfilter", "tasklist", "table"};

// The registry is process-wide, so the core extensions are registered once and looked up once.
const std::array<cmark_syntax_extension*, 5>& extensions() {
    static const std::array<cmark_syntax_extension*, 5> found = [] {
        cmark_gfm_core_extensions_ensure_registered();
        std::array<cmark_syntax_extension*, 5> list{};
        for (std::size_t i = 0; i < extensionNames.size(); ++i)
            list[i] = cmark_find_syntax_extension(extensionNames[i]);
        return list;
    }();
    return found;
}

} // namespace

void MarkdownNodeDeleter::operator()(cmark_node* node) const { cmark_node_free(node); }

MarkdownTree parseMarkdown(QByteArrayView utf8) {
    // While it parses inlines, cmark-gfm adds the extensions' special characters to a table that
    // all parsers share, and takes them out again at the end: parses must never overlap.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    Parser parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (cmark_syntax_extension* extension : extensions()) {
        if (extension)
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), utf8.data(), static_cast<size_t>(utf8.size()));
    return MarkdownTree(cmark_parser_finish(parser.get()));
}

} // namespace orvantel
