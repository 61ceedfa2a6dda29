#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTextFormat>
#include <QTextFrame>

#include <memory>

class QTextDocument;

namespace orvantel {

struct MarkdownTheme;

// Frames whose look QTextDocument cannot draw by itself (rounded code backgrounds, the quote bar)
// carry these properties; the preview's browser paints them underneath the text.
namespace markdown_property {
constexpr int Decoration = QTextFormat::UserProperty + 0x4d00; // FrameDecoration
constexpr int DecorationColor = Decoration + 1;                // QColor
constexpr int DecorationRadius = Decoration + 2;               // qreal, corner radius
constexpr int DecorationOutset = Decoration + 3;               // qreal, background beyond the text
constexpr int DecorationBarWidth = Decoration + 4;             // qreal, quote bar width
constexpr int DecorationBarOffset = Decoration + 5;            // qreal, text left minus bar left
} // namespace markdown_property

enum class FrameDecoration { None = 0, CodeBlock = 1, BlockQuote = 2, Rule = 3 };

struct MarkdownRenderOptions {
    qreal maxImageWidth = 0;      // wider images are scaled down to this width; 0: natural size
    qreal devicePixelRatio = 1.0; // for the task boxes drawn by the renderer
};

struct MarkdownRendering {
    std::unique_ptr<QTextDocument> document;
    QList<QPointer<QTextFrame>> decoratedFrames; // in document order
    qreal widestImage = 0; // natural width of the widest image shown, 0 without images
};

// Builds a detached QTextDocument from Markdown `source` (parsed as parseMarkdown does) with the
// whole theme applied. Nesting deeper than markdown_metrics::maxNesting is drawn at that depth.
// Images load only from absolute local paths (file URLs or paths starting with "/"); any other
// image shows its alternative text. Raw HTML is shown as literal text.
MarkdownRendering renderMarkdown(const QString& source, const MarkdownTheme& theme,
                                 const MarkdownRenderOptions& options = {});

} // namespace orvantel
