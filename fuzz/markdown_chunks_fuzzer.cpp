// Any bytes, cut into chunks wherever a cut is allowed (tables after any row), must parse to
// exactly the tree that cmark-gfm makes of the whole text, once the blocks that continue the
// chunk before are joined to it. A difference aborts.
#include "markdown/markdown_chunked_parser.h"
#include "markdown/markdown_parser.h"

#include <cmark-gfm.h>

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray xmlOf(cmark_node* root) {
    char* xml = cmark_render_xml(root, CMARK_OPT_DEFAULT);
    const QByteArray result(xml);
    std::free(xml);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const orvantel::MarkdownTree whole = orvantel::parseMarkdown(text);

    orvantel::MarkdownTree joined = orvantel::parseMarkdown("");
    {
        orvantel::ChunkedMarkdownParser parser(text, {1, 1, 1}, orvantel::ChunkedMarkdownParser::Threading::SameThread);
        while (cmark_node* root = parser.next()) {
            // A table that continues the one before gives it its rows.
            cmark_node* first = cmark_node_first_child(root);
            if (first && orvantel::continuesPreviousTree(first)) {
                cmark_node* previous = cmark_node_last_child(joined.get());
                if (!previous || cmark_node_get_type(previous) != cmark_node_get_type(first)) {
                    std::fprintf(stderr, "a continued block follows no block of its kind\n");
                    std::abort();
                }
                while (cmark_node* row = cmark_node_first_child(first))
                    cmark_node_append_child(previous, row);
                cmark_node_free(first);
            }
            while (cmark_node* child = cmark_node_first_child(root))
                cmark_node_append_child(joined.get(), child);
        }
    }
    if (xmlOf(whole.get()) != xmlOf(joined.get())) {
        std::fprintf(stderr, "chunks parse differently from the whole text\n");
        std::abort();
    }
    return 0;
}
