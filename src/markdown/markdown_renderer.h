#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextFormat>
#include <QTextFrame>
#include <QTextLength>

#include <memory>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTextTable;
struct cmark_node;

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
constexpr int HeadingAnchor = Decoration + 6;                  // QString, of a heading's block
// On a block that goes on with the text of the block before it: a long paragraph is laid out in
// blocks of bounded length, joined without a line break in its plain text.
constexpr int ContinuesParagraph = QTextFormat::UserProperty + 0x4d10; // bool
} // namespace markdown_property

enum class FrameDecoration { None = 0, CodeBlock = 1, BlockQuote = 2, Rule = 3 };

struct MarkdownRenderOptions {
    qreal maxImageWidth = 0;      // wider images are scaled down to this width; 0: natural size
    qreal devicePixelRatio = 1.0; // for the task boxes drawn by the renderer
    // Matches of this text are emphasised in the rendered text (see searchMatchFormat), which
    // stays exactly the text rendered without a search; empty: none.
    QString search;
    QColor searchMark = QColor(0xFF, 0xCC, 0x00);
};

// Where a line of the source went: the first block that starts on `line` (0-based, in the whole
// source) or, for a line inside a block, the one it belongs to begins at about `position` of the
// document (just before it, where a frame opens around the block).
struct MarkdownSourceLine {
    int line = 0;
    int position = 0;
};

// The position of the block nearest to source line `line` in `lines` (ascending), or -1.
int positionOfSourceLine(const std::vector<MarkdownSourceLine>& lines, int line);
// The block of `document` with text that begins at or after that position; invalid without one.
QTextBlock blockOfSourceLine(const QTextDocument& document, const std::vector<MarkdownSourceLine>& lines, int line);

struct MarkdownRendering {
    std::unique_ptr<QTextDocument> document;
    QList<QPointer<QTextFrame>> decoratedFrames; // in document order
    qreal widestImage = 0;                       // natural width of the widest image shown, 0 without images
    std::vector<MarkdownSourceLine> sourceLines; // ascending lines, one for each block that starts one
};

// A part of a long table on an earlier page, whose columns rows further down turned out to need
// wider: apply() gives it the widths the table has now, and so lays that page out again.
struct TableRestyle {
    QPointer<QTextTable> part;
    QList<QTextLength> widths;
    void apply() const;
};

// Adds `restyle` to `restyles`, or gives the part's restyle waiting there its newer widths.
void addRestyle(QList<TableRestyle>& restyles, const TableRestyle& restyle);

// The plain text of `document` from `from` to `to` (the end when -1), as QTextDocument::toPlainText
// gives it, except that the blocks of one paragraph are joined without a line break.
QString renderedPlainText(const QTextDocument& document, int from = 0, int to = -1);

// Builds a detached QTextDocument from Markdown `source` (parsed as parseMarkdown does) with the
// whole theme applied. Nesting deeper than markdown_metrics::maxNesting is drawn at that depth.
// Images load only from absolute local paths (file URLs or paths starting with "/"); any other
// image shows its alternative text. Raw HTML is shown as literal text.
MarkdownRendering renderMarkdown(const QString& source, const MarkdownTheme& theme,
                                 const MarkdownRenderOptions& options = {});

namespace markdown_builder {
class DocumentBuilder;
}
class ChunkedMarkdownParser;

// The rendering that renderMarkdown makes, made a slice at a time for a view that shows the
// document while it grows: every step adds about a budget's worth inside one edit block, so a
// view lays out only that much, and parsing goes on in the background meanwhile. The finished
// document is the one renderMarkdown makes of the same source.
//
// With a page size, the rendering is instead a sequence of documents, its pages, shown one below
// the other: a page ends with the first parsed chunk that brings it to `pageCharacters` or more,
// so it holds whole top-level blocks, or whole rows of a table or items of a list that the next
// page goes on with; a long paragraph outside quotes and lists also ends a page once it is full
// and goes on on the next. The next one starts without a top margin. Qt rescans the frames of the
// whole document that an edit adds a frame to, so pages keep what one step costs bounded by the
// page instead of the document.
class IncrementalMarkdownRendering {
public:
    IncrementalMarkdownRendering(const QString& source, const MarkdownTheme& theme,
                                 const MarkdownRenderOptions& options = {}, qsizetype pageCharacters = 0);
    ~IncrementalMarkdownRendering();
    IncrementalMarkdownRendering(const IncrementalMarkdownRendering&) = delete;
    IncrementalMarkdownRendering& operator=(const IncrementalMarkdownRendering&) = delete;

    // The document (the page) being built. Its owner is whoever took it, or this rendering; the
    // rendering must be destroyed, or be done with the page, before the document is.
    QTextDocument* document() const;
    std::unique_ptr<QTextDocument> takeDocument();

    // Builds on for about `budgetNs` nanoseconds, or less when the parse has not caught up, or
    // up to the end of the page, or (unless `maxCharacters` is 0) until about that many
    // characters were added. True once the whole rendering is complete.
    bool step(qint64 budgetNs, int maxCharacters = 0);
    bool isDone() const;
    // Whether the page being built is complete while more is to come; startNextPage() then
    // begins the next one, which document() is from then on.
    bool isPageDone() const { return pageDone_; }
    // Whether the page done ends inside a table or list that the next page goes on with. Pages
    // have no bottom margin, and each later page starts with the space its first block has in
    // one document, so that pages shown one right below the other join as one document.
    bool pageContinues() const { return pageContinues_; }
    void startNextPage();
    // Whether the build is inside a paragraph long enough to go on in blocks of its own.
    bool isInLongParagraph() const;

    // The decorated frames of the page made so far, in document order; the first
    // settledDecorations() of them are complete and keep their positions.
    const QList<QPointer<QTextFrame>>& decoratedFrames() const;
    int settledDecorations() const;
    qreal widestImage() const; // of all pages
    // The parts of tables on earlier pages, and on paged renderings on this one too, to give new
    // column widths, since last asked.
    QList<TableRestyle> takeRestyles();
    // Where the source lines went on the page made so far.
    const std::vector<MarkdownSourceLine>& sourceLines() const;
    // The last source line (0-based, in the whole source) that a block built so far starts on.
    int lastLineBuilt() const { return lastLineBuilt_; }

    // The end of the document, rendered on its own so that it can be shown before this
    // rendering gets there: the rest of the source from a top-level block that starts on a line
    // of its own after a blank line, where the source could be cut for the parser (see
    // MarkdownCutFinder), the last such block at least `minimumBytes` before the end (or the
    // first after that when none is), looked for in the last `searchedBytes`. This rendering
    // then ends right above that block (see tailState()). Null when there is no such block, or
    // a tail was asked for already. Its pages come after those of this rendering.
    std::unique_ptr<IncrementalMarkdownRendering> startTail(qsizetype minimumBytes, qsizetype searchedBytes);
    enum class TailState {
        None,    // no tail asked for
        Pending, // this rendering has not reached the tail's first block yet
        Joins,   // this rendering is done, right above the tail's first block
        Missed,  // the tail does not start where a block of the whole document starts (the cut
                 // was inside a block after all): this rendering goes on to the end instead
    };
    TailState tailState() const { return tailState_; }
    // For a tail: the source line its first block starts on.
    int firstLine() const { return lineBase_; }
    // Called on a tail once `head`, the rendering before it, is done and joins it: the heading
    // anchors on `pages`, the tail's documents made so far, in order, and those still to come
    // are made unique across the whole document, counting those of the head first.
    void followOn(IncrementalMarkdownRendering& head, const QList<QTextDocument*>& pages);

private:
    IncrementalMarkdownRendering(QByteArray utf8, const MarkdownTheme& theme, const MarkdownRenderOptions& options,
                                 qsizetype pageCharacters, int lineBase);
    void releaseParser();
    void watchPageSize();

    const QByteArray utf8_;
    const std::unique_ptr<MarkdownTheme> theme_;
    const MarkdownRenderOptions options_;
    std::unique_ptr<ChunkedMarkdownParser> parser_;
    std::unique_ptr<markdown_builder::DocumentBuilder> builder_;
    std::unique_ptr<QTextDocument> owned_;
    const qsizetype pageCharacters_;
    cmark_node* nextPageTree_ = nullptr; // the parser's current tree, which starts the next page
    bool pageDone_ = false;
    bool pageContinues_ = false;
    qreal widestImageBefore_ = 0; // on the pages before this one
    const int lineBase_ = 0;      // source lines before this rendering's
    int lastLineBuilt_ = -1;
    TailState tailState_ = TailState::None;
};

} // namespace orvantel
