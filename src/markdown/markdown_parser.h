#pragma once

#include <QByteArrayView>

#include <memory>

struct cmark_node;

namespace orvantel {

struct MarkdownNodeDeleter {
    void operator()(cmark_node* node) const;
};

// A parsed cmark-gfm document; freeing it frees the whole tree.
using MarkdownTree = std::unique_ptr<cmark_node, MarkdownNodeDeleter>;

// Parses UTF-8 Markdown with cmark-gfm: default options, and the GitHub extensions "autolink",
// "strikethrough", "tagfilter", "tasklist" and "table" attached. Any input parses.
MarkdownTree parseMarkdown(QByteArrayView utf8);

} // namespace orvantel
