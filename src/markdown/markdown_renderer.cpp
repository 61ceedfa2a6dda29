#include "markdown/markdown_renderer.h"

#include "codec/utf16_to_utf8.h"
#include "markdown/heading_anchors.h"
#include "markdown/markdown_builder_p.h"
#include "markdown/markdown_chunked_parser.h"
#include "markdown/markdown_chunks.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace orvantel {
namespace markdown_builder {

MarkdownRendering DocumentBuilder::build(const std::function<cmark_node*()>& nextTree) {
    begin();
    walk(nextTree, {}, -1);
    return take();
}

void DocumentBuilder::begin() {
    result_.document = std::make_unique<QTextDocument>();
    doc_ = result_.document.get();
    setUpDocument();
    cursor_ = QTextCursor(doc_);
    formats_.push_back(baseFormat());
    cursor_.beginEditBlock();
    cursor_.setBlockCharFormat(currentFormat());
    cursor_.endEditBlock();
}

bool DocumentBuilder::walk(const std::function<cmark_node*()>& nextTree, const std::function<bool()>& wouldWait,
                           qint64 budgetNs, int maxCharacters) {
    if (done_)
        return true;
    QElapsedTimer clock;
    clock.start();
    cursor_.beginEditBlock();
    // The trees continue one another; their document nodes mean nothing to the walk.
    // A table part is laid out as a whole on every change to it, so a slice pauses only between
    // parts, never inside one.
    // Long literals (code blocks, long paragraphs) add much text in few events, and the text is
    // what the layout pays for, so the clock is also read after every 2048 characters; the clock
    // does not see that layout, which comes when the edit block ends, hence the character limit.
    int checkedAt = doc_->characterCount();
    const int startedAt = checkedAt;
    for (int events = 0, sinceCheck = 0;; ++events, ++sinceCheck) {
        const bool pausable = tables_ == 0 || partDone_;
        if (budgetNs >= 0 && events > 0 && pausable
            && (sinceCheck >= 32 || partDone_ || doc_->characterCount() - checkedAt >= 2048)) {
            sinceCheck = 0;
            checkedAt = doc_->characterCount();
            if (clock.nsecsElapsed() >= budgetNs || (maxCharacters > 0 && checkedAt - startedAt >= maxCharacters))
                break;
        }
        if (insertPendingPiece()) {
            if (pausedInParagraph_) {
                finish();
                done_ = true;
                break;
            }
            continue;
        }
        if (!iter_) {
            if (wouldWait && wouldWait())
                break;
            cmark_node* root = nextTree();
            if (!root) {
                finish();
                done_ = true;
                break;
            }
            iter_.reset(cmark_iter_new(root));
            treeLineOffset_ = lineOffset_ ? lineOffset_() : 0;
        }
        const cmark_event_type event = cmark_iter_next(iter_.get());
        if (event == CMARK_EVENT_DONE) {
            iter_.reset();
            continue;
        }
        cmark_node* node = cmark_iter_get_node(iter_.get());
        if (stopLine_ >= 0 && event == CMARK_EVENT_ENTER && reachesStopLine(node)) {
            finish();
            done_ = true;
            break;
        }
        handle(iter_.get(), event, node);
    }
    cursor_.endEditBlock();
    return done_;
}

// Whether `node` is the top-level block the walk stops before; one that starts beyond the stop
// line without it gives up the stop.
bool DocumentBuilder::reachesStopLine(cmark_node* node) {
    cmark_node* parent = cmark_node_parent(node);
    if (!parent || cmark_node_get_type(parent) != CMARK_NODE_DOCUMENT)
        return false;
    const int line = treeLineOffset_ + cmark_node_get_start_line(node) - 1;
    if (line < stopLine_)
        return false;
    if (line == stopLine_ && !continuesPreviousTree(node)) {
        stopOutcome_ = StopOutcome::Stopped;
        return true;
    }
    stopLine_ = -1;
    stopOutcome_ = StopOutcome::Missed;
    return false;
}

// The extensions' node types are numbers registered at run time, not constants a switch could
// name, so they are looked at first; the others are CommonMark's, each in one handler.
void DocumentBuilder::handle(cmark_iter* iter, cmark_event_type event, cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    const bool enter = event == CMARK_EVENT_ENTER;
    if (enter && type != CMARK_NODE_DOCUMENT && (type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) {
        const int line = treeLineOffset_ + cmark_node_get_start_line(node) - 1;
        std::vector<MarkdownSourceLine>& lines = result_.sourceLines;
        if (line >= 0 && (lines.empty() || line > lines.back().line))
            lines.push_back({line, cursor_.position()});
    }
    if (handleExtension(iter, type, enter, node))
        return;
    if (handleContainerBlock(type, enter, node) || handleLeafBlock(type, enter, node))
        return;
    if (!handleSpan(iter, type, enter, node))
        handleText(type, node);
}

} // namespace markdown_builder

int positionOfSourceLine(const std::vector<MarkdownSourceLine>& lines, int line) {
    if (lines.empty())
        return -1;
    auto after = std::upper_bound(lines.begin(), lines.end(), line,
                                  [](int wanted, const MarkdownSourceLine& at) { return wanted < at.line; });
    return (after == lines.begin() ? *after : *(after - 1)).position;
}

QTextBlock blockOfSourceLine(const QTextDocument& document, const std::vector<MarkdownSourceLine>& lines, int line) {
    const int position = positionOfSourceLine(lines, line);
    if (position < 0)
        return {};
    QTextBlock block = document.findBlock(position);
    // A position past the start of a block is its end, where the next one was begun; the blocks
    // that hold nothing (before frames) are skipped.
    if (position > block.position())
        block = block.next();
    while (block.isValid() && block.length() <= 1 && block.next().isValid())
        block = block.next();
    return block;
}

namespace {

// The bytes of QString::toUtf8() by the codec's conversion, which takes about two thirds of the
// time on text with non-ASCII letters; a whole document is converted before the first slice.
QByteArray utf8Of(const QString& text) {
    QByteArray utf8(qsizetype(codec::utf8Capacity(std::size_t(text.size()))), Qt::Uninitialized);
    const std::size_t size = codec::utf16ToUtf8(
        {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())},
        reinterpret_cast<std::uint8_t*>(utf8.data()));
    utf8.truncate(qsizetype(size));
    return utf8;
}

// A page other than the last has nothing below its last block: the next page's top margin is
// the space between the two. The last page's padding is the stack's (see MarkdownPages), so a
// page is never changed, and laid out again, when it turns out to be the last.
void dropBottomMargin(QTextDocument& page) {
    QTextFrameFormat format = page.rootFrame()->frameFormat();
    format.setBottomMargin(0);
    page.rootFrame()->setFrameFormat(format);
}

} // namespace

QString renderedPlainText(const QTextDocument& document, int from, int to) {
    const int end = document.characterCount() - 1;
    to = to < 0 ? end : qMin(to, end);
    from = qBound(0, from, to);
    QTextCursor range(const_cast<QTextDocument*>(&document));
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // A range that crosses into a frame takes in all of the frame.
    from = range.selectionStart();
    to = range.selectionEnd();
    // The raw text, one character per position, block separators included.
    QString text = range.selectedText();
    // Between two blocks of a paragraph there may be the ends and starts of the invisible frames
    // that hold sections, and empty blocks between those: all of it goes.
    for (QTextBlock block = document.findBlock(to); block.isValid() && block.position() > from;
         block = block.previous()) {
        if (!block.blockFormat().boolProperty(markdown_property::ContinuesParagraph))
            continue;
        QTextBlock before = block.previous();
        while (before.isValid() && before.length() <= 1 && before.position() > from)
            before = before.previous();
        const int start = qMax(from, before.isValid() ? before.position() + before.length() - 1 : from);
        text.remove(start - from, block.position() - start);
        block = before.isValid() ? before.next() : block;
    }
    for (QChar& c : text) {
        switch (c.unicode()) {
        case 0xfdd0:
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

MarkdownRendering renderMarkdown(const QString& source, const MarkdownTheme& theme,
                                 const MarkdownRenderOptions& options) {
    const QByteArray utf8 = utf8Of(source);
    ChunkedMarkdownParser parser(utf8, MarkdownChunkSizes(), ChunkedMarkdownParser::Threading::Automatic,
                                 &markdown_builder::prepareLiteral);
    markdown_builder::DocumentBuilder builder(theme, options);
    builder.setLineOffsets([&parser] { return parser.lineOffset(); });
    return builder.build([&parser] { return parser.next(); });
}

IncrementalMarkdownRendering::IncrementalMarkdownRendering(const QString& source, const MarkdownTheme& theme,
                                                           const MarkdownRenderOptions& options,
                                                           qsizetype pageCharacters)
    : IncrementalMarkdownRendering(utf8Of(source), theme, options, pageCharacters, 0) {}

IncrementalMarkdownRendering::IncrementalMarkdownRendering(QByteArray utf8, const MarkdownTheme& theme,
                                                           const MarkdownRenderOptions& options,
                                                           qsizetype pageCharacters, int lineBase)
    : utf8_(std::move(utf8)), theme_(std::make_unique<MarkdownTheme>(theme)), options_(options),
      parser_(std::make_unique<ChunkedMarkdownParser>(utf8_, MarkdownChunkSizes(),
                                                      ChunkedMarkdownParser::Threading::Background,
                                                      &markdown_builder::prepareLiteral)),
      builder_(std::make_unique<markdown_builder::DocumentBuilder>(*theme_, options_)), pageCharacters_(pageCharacters),
      lineBase_(lineBase) {
    builder_->begin();
    builder_->setLineOffsets([this] { return lineBase_ + (parser_ ? parser_->lineOffset() : 0); });
    watchPageSize();
    if (pageCharacters_ > 0)
        dropBottomMargin(*builder_->document());
    owned_ = builder_->takeDocument();
}

// The builder goes first: its cursor belongs to the document, and its walk to the parser's tree.
IncrementalMarkdownRendering::~IncrementalMarkdownRendering() {
    builder_.reset();
    releaseParser();
}

// Ending the parser joins its worker, which may first have to finish parsing or freeing a long
// chunk. That wait happens on a thread of its own, which keeps the text alive until then.
void IncrementalMarkdownRendering::releaseParser() {
    if (!parser_ || !parser_->usesWorker()) {
        parser_.reset();
        return;
    }
    try {
        std::thread([parser = std::move(parser_), text = utf8_]() mutable { parser.reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lambda, and the parser with it, ended here; utf8_ outlived it.
    }
}

QTextDocument* IncrementalMarkdownRendering::document() const { return builder_->document(); }

std::unique_ptr<QTextDocument> IncrementalMarkdownRendering::takeDocument() { return std::move(owned_); }

bool IncrementalMarkdownRendering::step(qint64 budgetNs, int maxCharacters) {
    if (pageDone_)
        return false;
    ChunkedMarkdownParser* parser = parser_.get();
    // A full page ends before the next tree; asking the parser for it first tells whether there
    // is one, and that tree, still valid until the parser is asked again, starts the next page.
    const auto nextTree = [this, parser]() -> cmark_node* {
        cmark_node* tree = std::exchange(nextPageTree_, nullptr);
        if (!tree)
            tree = parser->next();
        // A page is not begun only to end before the tail's first block at once.
        const int stopLine = builder_->stopLine();
        cmark_node* first = tree && stopLine >= 0 ? cmark_node_first_child(tree) : nullptr;
        const bool stopsAtOnce = first
                                 && lineBase_ + parser->lineOffset() + cmark_node_get_start_line(first) - 1 == stopLine;
        if (tree && !stopsAtOnce && pageCharacters_ > 0 && builder_->document()->characterCount() >= pageCharacters_) {
            nextPageTree_ = tree;
            pageDone_ = true;
            pageContinues_ = continuesPreviousTree(cmark_node_first_child(tree));
            return nullptr;
        }
        return tree;
    };
    const bool done = builder_->walk(
        nextTree, [this, parser] { return !nextPageTree_ && parser->wouldWait(); }, budgetNs, maxCharacters);
    if (builder_->isPausedInParagraph())
        pageDone_ = true;
    if (!builder_->sourceLines().empty())
        lastLineBuilt_ = builder_->sourceLines().back().line;
    switch (builder_->stopOutcome()) {
    case markdown_builder::DocumentBuilder::StopOutcome::Stopped:
        tailState_ = TailState::Joins;
        break;
    case markdown_builder::DocumentBuilder::StopOutcome::Missed:
        tailState_ = TailState::Missed;
        break;
    case markdown_builder::DocumentBuilder::StopOutcome::None:
        break;
    }
    if (done && !pageDone_)
        releaseParser(); // its trees are no longer needed
    return isDone();
}

void IncrementalMarkdownRendering::startNextPage() {
    if (!pageDone_)
        return;
    const QList<TableRestyle> restyles = builder_->takeRestyles();
    widestImageBefore_ = widestImage();
    auto next = std::make_unique<markdown_builder::DocumentBuilder>(*theme_, options_);
    next->begin();
    // A paragraph, table or list that the page ends inside goes on in the next page's document.
    if (builder_->isPausedInParagraph())
        builder_->handOverParagraphTo(*next);
    else if (pageContinues_)
        builder_->handOverTo(*next);
    else
        builder_->carrySpaceTo(*next);
    next->takeAnchorsFrom(*builder_);
    next->setLineOffsets([this] { return lineBase_ + (parser_ ? parser_->lineOffset() : 0); });
    next->setStopLine(builder_->stopLine());
    builder_ = std::move(next);
    watchPageSize();
    builder_->keepRestyles(restyles);
    owned_ = builder_->takeDocument();
    // The space between this page and the one above comes with its first block.
    QTextFrame* root = owned_->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setTopMargin(0);
    format.setBottomMargin(0);
    root->setFrameFormat(format);
    pageDone_ = false;
    pageContinues_ = false;
}

void IncrementalMarkdownRendering::watchPageSize() {
    if (pageCharacters_ <= 0)
        return;
    builder_->setPageFull([this] { return builder_->document()->characterCount() >= pageCharacters_; });
    builder_->setRestyleLater(true);
}

namespace {

// Where the tail that startTail() describes begins in `utf8`, or -1.
qsizetype tailCut(QByteArrayView utf8, qsizetype minimumBytes, qsizetype searchedBytes) {
    if (utf8.size() <= minimumBytes)
        return -1;
    // Every cut from there on: the finder follows the fences and comments from the start.
    MarkdownCutFinder finder(utf8, qMax<qsizetype>(1, utf8.size() - searchedBytes), 1);
    qsizetype found = -1;
    for (qsizetype cut = finder.next(); cut >= 0; cut = finder.next()) {
        // Only a cut that needs no look at the chunk before it: a table or list may go on there.
        if (finder.tableRowsBeforeCut() > 0 || finder.mayContinueList())
            continue;
        if (utf8.size() - cut < minimumBytes) {
            if (found < 0)
                found = cut;
            break;
        }
        found = cut;
    }
    return found;
}

void renumberHeadings(QTextDocument& document, HeadingAnchors& anchors) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(markdown_property::HeadingAnchor))
            continue;
        const QString anchor = anchors.add(block.text());
        if (format.stringProperty(markdown_property::HeadingAnchor) == anchor)
            continue;
        format.setProperty(markdown_property::HeadingAnchor, anchor);
        QTextCursor(block).setBlockFormat(format);
    }
}

} // namespace

std::unique_ptr<IncrementalMarkdownRendering> IncrementalMarkdownRendering::startTail(qsizetype minimumBytes,
                                                                                      qsizetype searchedBytes) {
    if (tailState_ != TailState::None || isDone())
        return nullptr;
    const qsizetype cut = tailCut(utf8_, minimumBytes, searchedBytes);
    if (cut < 0)
        return nullptr;
    const int line = int(std::count(utf8_.begin(), utf8_.begin() + cut, '\n'));
    if (line <= lastLineBuilt_)
        return nullptr; // built already
    std::unique_ptr<IncrementalMarkdownRendering> tail(
        new IncrementalMarkdownRendering(utf8_.sliced(cut), *theme_, options_, pageCharacters_, line));
    // Shown below a page of this rendering, like a later page of its own.
    tail->builder_->startBelowBlock();
    QTextFrame* root = tail->owned_->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setTopMargin(0);
    root->setFrameFormat(format);
    builder_->setStopLine(line);
    tailState_ = TailState::Pending;
    return tail;
}

void IncrementalMarkdownRendering::followOn(IncrementalMarkdownRendering& head, const QList<QTextDocument*>& pages) {
    HeadingAnchors anchors = std::move(head.builder_->anchors());
    for (QTextDocument* page : pages) {
        if (page)
            renumberHeadings(*page, anchors);
    }
    builder_->anchors() = std::move(anchors);
}

bool IncrementalMarkdownRendering::isInLongParagraph() const { return builder_->isInLongParagraph(); }

bool IncrementalMarkdownRendering::isDone() const { return builder_->isDone() && !pageDone_; }

const QList<QPointer<QTextFrame>>& IncrementalMarkdownRendering::decoratedFrames() const {
    return builder_->decoratedFrames();
}

int IncrementalMarkdownRendering::settledDecorations() const { return builder_->settledDecorations(); }

QList<TableRestyle> IncrementalMarkdownRendering::takeRestyles() { return builder_->takeRestyles(); }
const std::vector<MarkdownSourceLine>& IncrementalMarkdownRendering::sourceLines() const {
    return builder_->sourceLines();
}

qreal IncrementalMarkdownRendering::widestImage() const { return qMax(widestImageBefore_, builder_->widestImage()); }

} // namespace orvantel
