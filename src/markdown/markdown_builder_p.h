#pragma once

// The builder behind renderMarkdown; nothing else uses it.

#include "document/text_search.h"
#include "markdown/heading_anchors.h"
#include "markdown/markdown_renderer.h"
#include "markdown/markdown_theme.h"

#include <cmark-gfm.h>

#include <QFontMetricsF>
#include <QHash>
#include <QPointer>
#include <QTextCursor>
#include <QTextFormat>
#include <QTextList>
#include <QTextTable>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Exported by the extensions library, but declared in none of its installed headers.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace orvantel::markdown_builder {

namespace metrics = markdown_metrics;
namespace prop = markdown_property;

// Replaces what QTextCursor::insertText would turn into block or frame boundaries: line breaks
// by `lineBreak`, paragraph separators and frame markers by the replacement character.
void sanitize(QString& text, QChar lineBreak);

// The text the builder inserts for the literal of a text, inline code or HTML node, or of a code
// block, into `text`; false for the nodes whose literal it does not insert. Safe on any thread.
bool prepareLiteral(cmark_node* node, QString& text);

// What prepareLiteral makes of `node`, made ahead by the parser where it could.
QString literalText(cmark_node* node);

// Builds a QTextDocument from cmark-gfm trees in one pass of cmark's iterator: no recursion, so
// any depth of nesting is safe, and structures deeper than markdown_metrics::maxNesting are drawn
// at that depth. The walk is in markdown_renderer.cpp, the rest in markdown_builder_*.cpp.
class DocumentBuilder {
public:
    DocumentBuilder(const MarkdownTheme& theme, const MarkdownRenderOptions& options)
        : theme_(theme), options_(options), search_(options.search),
          pointsPerPixel_(MarkdownTheme::pointsForPixels(1)) {}

    // Walks the trees that `nextTree` returns one after the other, until it returns null.
    MarkdownRendering build(const std::function<cmark_node*()>& nextTree);

    // The same walk a slice at a time: begin() makes the empty document, and each walk() goes on
    // for about `budgetNs` nanoseconds (at least one node) inside one edit block, so that a view
    // showing the document lays out only what the slice added, and, unless `maxCharacters` is 0,
    // stops once it has added about that many characters. When `wouldWait` says the next
    // tree is not parsed yet, walk() returns instead of waiting. True once the document is done.
    void begin();
    // Tells, for each tree that `nextTree` returns, how many source lines come before it.
    void setLineOffsets(std::function<int()> lineOffset) { lineOffset_ = std::move(lineOffset); }
    bool walk(const std::function<cmark_node*()>& nextTree, const std::function<bool()>& wouldWait, qint64 budgetNs,
              int maxCharacters = 0);
    bool isDone() const { return done_; }
    bool isInLongParagraph() const { return cursor_.blockFormat().boolProperty(prop::ContinuesParagraph); }
    QTextDocument* document() const { return doc_; }
    const QList<QPointer<QTextFrame>>& decoratedFrames() const { return result_.decoratedFrames; }
    // How many of decoratedFrames() are complete: a quote still open keeps growing.
    int settledDecorations() const {
        return openQuoteDecoration_ >= 0 ? openQuoteDecoration_ : int(result_.decoratedFrames.size());
    }
    // Called on a new builder, just begun, of the page after this one when that page starts with a
    // tree going on with the table or list this page ended with: the new builder goes on with
    // it in its own document, holding nothing of this one's.
    void handOverTo(DocumentBuilder& next) const;
    // Called on a new builder, just begun, of the page after this one otherwise: its first block
    // gets the space it would have below this page's last block in one document, above the page,
    // for this page is shown without its bottom margin.
    void carrySpaceTo(DocumentBuilder& next) const;
    // With `pageFull` set, a long paragraph outside quotes and lists ends the page once it says
    // so; the walk then ends as if the document were done, and handOverParagraphTo() gives the
    // rest of the paragraph, and of the tree, to the builder of the next page, just begun.
    void setPageFull(std::function<bool()> pageFull) { pageFull_ = std::move(pageFull); }
    bool isPausedInParagraph() const { return pausedInParagraph_; }
    void handOverParagraphTo(DocumentBuilder& next);
    // The table parts of earlier pages to give new column widths (those of this page already
    // have them), and keeping those a page before this one left.
    QList<TableRestyle> takeRestyles() { return std::exchange(restyles_, {}); }
    void keepRestyles(const QList<TableRestyle>& restyles) { restyles_ = restyles + restyles_; }
    // Called on a new builder of the next page: heading anchors stay unique across pages.
    void takeAnchorsFrom(DocumentBuilder& previous) { anchors_ = std::move(previous.anchors_); }
    HeadingAnchors& anchors() { return anchors_; }
    // Called on a builder just begun whose trees start below a block of the document left out
    // of it: its first block gets the space that block most likely leaves, above the page.
    void startBelowBlock();
    // The walk ends, as at the end of the document, before a top-level block that starts on
    // source line `line` (0-based), where another rendering goes on. A top-level block that
    // starts after it without one on it means the other rendering did not start where a block
    // of this one does: the walk then goes on to the end, and stopOutcome() tells which it was.
    enum class StopOutcome { None, Stopped, Missed };
    void setStopLine(int line) { stopLine_ = line; }
    int stopLine() const { return stopLine_; }
    StopOutcome stopOutcome() const { return stopOutcome_; }
    // Whether the parts of a long table on this page, before the one just made, get new widths
    // in the background too, like those on earlier pages: a page may hold many wide parts.
    void setRestyleLater(bool later) { restyleLater_ = later; }
    MarkdownRendering take() { return std::move(result_); }
    std::unique_ptr<QTextDocument> takeDocument() { return std::move(result_.document); }
    qreal widestImage() const { return result_.widestImage; }
    const std::vector<MarkdownSourceLine>& sourceLines() const { return result_.sourceLines; }

private:
    enum class Kind { Quote, List, Item, Table, Other };

    // The columns of a table made of several QTextTables, which would each find widths of their
    // own: measured on every row as it is built, shared by all the parts, on every page.
    struct TableWidths {
        std::vector<qreal> natural; // per column: the widest cell laid out on one line
        std::vector<qreal> longestWord;
        qreal available = 0; // the width the table may take without scrolling, 0: any
        QList<QTextLength> applied;
        QList<QPointer<QTextTable>> parts;
    };

    struct Container {
        Kind kind = Kind::Other;
        bool opened = false;         // made a frame or a list level of its own
        QTextFrame* frame = nullptr; // quote
        int savedListLevel = 0;      // quote
        int savedList = -1;          // quote and list: innermost list outside
        // list
        QTextList* list = nullptr;
        QTextListFormat listFormat;
        bool tight = false;
        int joined = -1;      // too deep: the list whose blocks these items join
        bool ordered = false; // numbers are part of the text
        int nextNumber = 1;
        int blocksInList = 0; // items in `list`
        QChar numberSuffix = u'.';
        // item
        int owner = -1;
        bool itemPending = false;
        QTextBlockFormat::MarkerType marker = QTextBlockFormat::MarkerType::NoMarker;
        // table
        QTextTable* table = nullptr;
        int row = -1;
        int column = -1;
        int columns = 0;
        const uint8_t* alignments = nullptr;
        int rowBase = 0;  // rows of the tree before this QTextTable: a long table is several
        int rowsLeft = 0; // rows of the tree not in a QTextTable yet
        int rowsPerPart = 1;
        QTextTableFormat format;
        std::shared_ptr<TableWidths> widths; // for a table of several parts
    };

    qreal pt(qreal pixels) const { return pixels * pointsPerPixel_; }
    qreal indentPixels() const { return metrics::listIndent * metrics::bodySize; }

    void setUpDocument();
    void finish();
    void handle(cmark_iter* iter, cmark_event_type event, cmark_node* node);
    bool reachesStopLine(cmark_node* node);
    // What handle() dispatches to; each returns false for a node that is not of its kinds.
    bool handleExtension(cmark_iter* iter, cmark_node_type type, bool enter, cmark_node* node);
    bool handleContainerBlock(cmark_node_type type, bool enter, cmark_node* node);
    bool handleLeafBlock(cmark_node_type type, bool enter, cmark_node* node);
    bool handleSpan(cmark_iter* iter, cmark_node_type type, bool enter, cmark_node* node);
    void handleText(cmark_node_type type, cmark_node* node);

    // Blocks and spacing.
    qreal takeSpaceAbove(qreal ownSpace);
    void insertBlock(const QTextBlockFormat& block, const QTextCharFormat& chars);
    void startBlock(QTextBlockFormat block, const QTextCharFormat& chars);
    void endBlock(qreal spaceBelow);
    void makeItemBlock(Container& item, QTextBlockFormat block, const QTextCharFormat& chars);
    void beforeStructure();
    void startSectionIfFull();
    void resolvePendingItem();
    void collapseIfFresh();
    QTextFrame* enterFrame(const QTextFrameFormat& format);
    void leaveFrame(QTextFrame* frame, qreal spaceBelow);
    void insertRule(const QColor& colour, qreal thickness, qreal spaceAbove, qreal spaceBelow);

    // Block constructs.
    void enterQuote();
    void exitQuote(const Container& quote);
    void enterList(cmark_node* node);
    bool resumeList();
    void exitList(const Container& list);
    void enterItem(cmark_node* node);
    void exitItem(Container& item);
    void enterParagraph();
    void enterHeading(cmark_node* node);
    void exitHeading(cmark_node* node);
    void codeBlock(cmark_node* node);
    void htmlBlock(cmark_node* node);
    void enterTable(cmark_node* node);
    void exitTable();
    void enterRow();
    void exitRow();
    bool resumeTable(cmark_node* node, int rows);
    void insertTableRows(Container& table);
    void continueTable(Container& table);
    void measureRow(const Container& table);
    void settleWidths(const Container& table);
    const QFontMetricsF& metricsFor(const QTextFragment& fragment);
    void formatCell(const Container& table, int row, int column);
    bool enterCell(Container& table);

    // Inline content.
    const QTextCharFormat& currentFormat() const { return formats_.back(); }
    void pushFormat(const QTextCharFormat& format);
    // Pushes the current format with one property added (a header cell: the block format, bold).
    enum class Derived { Italic, Bold, StrikeOut, HeaderCell, Count };
    void pushDerived(Derived kind);
    void popFormat();
    void flushText();
    // Inserts `text` in `format`, its search matches emphasised; insertStyledText also puts its
    // emoji in the colour emoji font.
    void insertText(const QString& text, const QTextCharFormat& format);
    void insertStyledText(const QString& text, const QTextCharFormat& format);
    void insertRunningText(QStringView text, const QTextCharFormat& format);
    bool insertPendingPiece();
    void continueParagraph();
    QTextBlockFormat continuationFormat() const;
    void inlineCode(cmark_node* node);
    void enterLink(cmark_node* node);
    void enterImage(cmark_iter* iter, cmark_node* node);
    bool insertLocalImage(cmark_node* node);
    void insertTaskBox(bool checked);

    QTextCharFormat baseFormat() const;
    qreal advance(const QString& text, const QTextCharFormat& format);
    QTextCharFormat headingFormat(int level) const;
    QTextCharFormat codeFormat(qreal pixelSize) const;
    qreal pixelSizeOf(const QTextCharFormat& format) const {
        return format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() / pointsPerPixel_
                                                              : metrics::bodySize;
    }

    const MarkdownTheme& theme_;
    const MarkdownRenderOptions& options_;
    const TextSearch search_; // over options_.search
    const qreal pointsPerPixel_;

    MarkdownRendering result_;
    QTextDocument* doc_ = nullptr;
    QTextCursor cursor_;
    bool fresh_ = true; // the cursor's block is empty and unused
    bool atContainerStart_ = true;
    qreal pendingSpace_ = 0; // space below the previous block, merged with the next one's
    int listLevel_ = 0;      // list levels open inside the innermost frame
    int innermostList_ = -1; // index in stack_ of the innermost list of this frame
    int depth_ = 0;          // quote frames and list levels open
    int quoteDepth_ = 0;     // quotes open, with or without a frame
    std::vector<Container> stack_;
    std::vector<QTextCharFormat> formats_;
    QString pendingText_;
    qsizetype pendingFrom_ = 0; // of pendingText_, what is inserted already
    std::function<bool()> pageFull_;
    bool pausedInParagraph_ = false;
    QString handedText_; // the rest of the paragraph's text, for the next page
    QTextBlockFormat handedBlock_;
    QTextCharFormat handedChars_;
    bool boxesAdded_ = false;
    HeadingAnchors anchors_;
    QTextFrame* previousFrame_ = nullptr; // the frame just left, while nothing follows it yet
    const QTextBlockFormat paragraphFormat_ = [] {
        QTextBlockFormat format;
        format.setLineHeight(metrics::paragraphLineSpacing * metrics::bodySize, QTextBlockFormat::LineDistanceHeight);
        return format;
    }();
    std::optional<QFontMetricsF> bodyMetrics_;
    std::optional<QTextCharFormat> bodyCode_; // inline code in body text
    QHash<QString, qreal> bodyAdvances_;      // widths of list numbers
    // Formats derived from the block format (outside and inside quotes), made once: reusing one
    // format object spares QTextDocument rebuilding and rehashing an equal one for every run.
    std::optional<QTextCharFormat> derived_[2][int(Derived::Count)];
    std::optional<QTextBlockFormat> cellBlocks_[3]; // left, centred, right
    std::optional<QTextTableCellFormat> shadedCell_;
    QHash<int, QFontMetricsF> fragmentMetrics_; // by character format index, for measuring cells
    QList<TableRestyle> restyles_;
    bool restyleLater_ = false;
    QTextFrame* section_ = nullptr; // the current section, see startSectionIfFull
    int framesInSection_ = 0;
    QTextFrame* chapter_ = nullptr; // the root frame's child holding the current section
    int sectionsInChapter_ = 0;
    int sectionsPerChapter_ = 0;
    int quoteFrames_ = 0;          // quote frames open
    int tables_ = 0;               // tables open
    int openQuoteDecoration_ = -1; // index in decoratedFrames of the outermost open quote
    // The walk in progress.
    struct IteratorDeleter {
        void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
    };
    std::unique_ptr<cmark_iter, IteratorDeleter> iter_;
    std::function<int()> lineOffset_;
    int treeLineOffset_ = 0; // of the tree being walked
    bool done_ = false;
    bool partDone_ = false; // the last row of a table part has just ended
    // The table whose last part was inserted last, for a table of the next tree that continues it.
    std::optional<Container> lastTable_;
    // The top-level list that ended last, and the space below its last block, likewise.
    std::optional<Container> lastList_;
    qreal lastListSpace_ = 0;
    int lastListEnd_ = -1;          // the cursor's position after it
    bool listEndsDocument_ = false; // at finish(): lastList_ is the last thing in the document
    // Where the cursor was when handOverTo() gave this builder a table or list to go on with,
    // whose QTextTable or QTextList then belongs to the page above.
    int handedOverAt_ = -1;
    bool spaceAtPageTop_ = false; // the next space above goes above the page
    int stopLine_ = -1;
    StopOutcome stopOutcome_ = StopOutcome::None;
};

} // namespace orvantel::markdown_builder
