#include "markdown/markdown_builder_p.h"

#include "markdown/markdown_chunked_parser.h"

#include <cmark-gfm-core-extensions.h>

#include <QTextBlock>
#include <QTextDocument>

#include <cstring>
#include <utility>

namespace orvantel::markdown_builder {
namespace {

constexpr int maxBlocksPerList = 50;
// Sections also bound the first layout pass: a view lays out whole frames at a time.
constexpr int maxFramesPerSection = 8;
constexpr int maxCharactersPerSection = 4000;
// Sections are grouped in chapters, so that no frame has more than a few hundred children: Qt
// places each new frame by a scan over its parent's children. The first chapters are small, so
// the first layout step, which lays out a whole chapter, stays small too.
constexpr int firstSectionsPerChapter = 1;
constexpr int maxSectionsPerChapter = 16;

// One shared object: QTextDocument finds a format it already holds fastest when it is the same.
const QTextBlockFormat& collapsedBlock() {
    static const QTextBlockFormat format = [] {
        QTextBlockFormat collapsed;
        collapsed.setLineHeight(0, QTextBlockFormat::FixedHeight);
        collapsed.setTopMargin(0);
        collapsed.setBottomMargin(0);
        return collapsed;
    }();
    return format;
}

} // namespace

void DocumentBuilder::setUpDocument() {
    doc_->setUndoRedoEnabled(false);
    doc_->setDocumentMargin(metrics::pagePadding);
    doc_->setIndentWidth(indentPixels());
    doc_->setDefaultFont(theme_.bodyFont());
    QTextOption option = doc_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LayoutDirectionAuto); // each block by its own text, whatever the widget's
    doc_->setDefaultTextOption(option);
}

void DocumentBuilder::finish() {
    flushText();
    listEndsDocument_ = lastList_ && cursor_.position() == lastListEnd_;
    collapseIfFresh();
    for (QTextFrame* frame : {section_, chapter_}) {
        if (!frame)
            continue;
        cursor_.setPosition(frame->lastPosition() + 1);
        fresh_ = true;
        collapseIfFresh();
    }
}

qreal DocumentBuilder::takeSpaceAbove(qreal ownSpace) {
    const qreal space = atContainerStart_ ? 0 : qMax(pendingSpace_, ownSpace);
    atContainerStart_ = false;
    pendingSpace_ = 0;
    if (std::exchange(spaceAtPageTop_, false)) {
        // The first item of a list handed over from the page above: the layout ignores the top
        // margin of a frame's first block, so the space goes above the whole page.
        QTextFrameFormat format = doc_->rootFrame()->frameFormat();
        format.setTopMargin(space);
        doc_->rootFrame()->setFrameFormat(format);
        return 0;
    }
    if (!previousFrame_)
        return space;
    // The layout ignores the top margin of the first block after a frame, so the space goes
    // below the frame instead.
    QTextFrameFormat format = previousFrame_->frameFormat();
    format.setBottomMargin(space);
    previousFrame_->setFrameFormat(format);
    previousFrame_ = nullptr;
    return 0;
}

void DocumentBuilder::insertBlock(const QTextBlockFormat& block, const QTextCharFormat& chars) {
    if (fresh_) {
        cursor_.setBlockFormat(block);
        cursor_.setBlockCharFormat(chars);
        fresh_ = false;
    } else {
        cursor_.insertBlock(block, chars);
    }
}

void DocumentBuilder::startBlock(QTextBlockFormat block, const QTextCharFormat& chars) {
    flushText();
    startSectionIfFull();
    if (!stack_.empty() && stack_.back().kind == Kind::Item && stack_.back().itemPending) {
        makeItemBlock(stack_.back(), block, chars);
        return;
    }
    const qreal space = takeSpaceAbove(block.topMargin());
    if (space != block.topMargin())
        block.setTopMargin(space);
    if (listLevel_ != 0)
        block.setIndent(listLevel_);
    insertBlock(block, chars);
}

void DocumentBuilder::endBlock(qreal spaceBelow) {
    flushText();
    pendingSpace_ = spaceBelow;
}

void DocumentBuilder::makeItemBlock(Container& item, QTextBlockFormat block, const QTextCharFormat& chars) {
    Container& owner = stack_[item.owner];
    Container& list = owner.joined >= 0 ? stack_[owner.joined] : owner;
    item.itemPending = false;
    const qreal space = takeSpaceAbove(qMax(block.topMargin(), metrics::listItemSpaceAbove * metrics::bodySize));
    if (space != block.topMargin())
        block.setTopMargin(space);

    QString number;
    if (item.marker != QTextBlockFormat::MarkerType::NoMarker) {
        block.setMarker(item.marker);
        block.setProperty(QTextFormat::ListStyle, int(QTextListFormat::ListStyleUndefined));
        const qreal hang = (metrics::taskBoxSize + metrics::taskBoxGap) * metrics::bodySize;
        block.setTextIndent(-hang);
    } else if (list.ordered) {
        // Qt 6.4 numbers every list from 1 and the lists are split (below), so the numbers are
        // part of the text, hanging where Qt would draw them.
        number = QString::number(list.nextNumber) + list.numberSuffix + QLatin1Char(' ');
        block.setProperty(QTextFormat::ListStyle, int(QTextListFormat::ListStyleUndefined));
        block.setTextIndent(-advance(number, chars));
    }
    ++list.nextNumber;

    // Each block added to a QTextList touches all of its blocks, so long lists are made of
    // several QTextLists of the same format, which look like one.
    if (list.blocksInList >= maxBlocksPerList) {
        list.list = nullptr;
        list.blocksInList = 0;
    }
    if (list.list)
        block.setObjectIndex(list.list->objectIndex());
    insertBlock(block, chars);
    if (!list.list)
        list.list = cursor_.createList(list.listFormat);
    ++list.blocksInList;

    if (item.marker != QTextBlockFormat::MarkerType::NoMarker)
        insertTaskBox(item.marker == QTextBlockFormat::MarkerType::Checked);
    else if (!number.isEmpty())
        cursor_.insertText(number, chars);
}

// Called before a frame or table: an item that has no block yet gets its marker line, and an
// unused empty block is kept from taking up a line.
void DocumentBuilder::beforeStructure() {
    flushText();
    startSectionIfFull();
    resolvePendingItem();
    collapseIfFresh();
}

// Qt inserts each new frame with a scan over its siblings and lays out frames side by side far
// more slowly than frames inside frames; so the content outside quotes and tables is held in
// invisible section frames, each with a bounded number of frames and characters.
void DocumentBuilder::startSectionIfFull() {
    if (quoteFrames_ > 0 || tables_ > 0)
        return;
    if (section_ && framesInSection_ < maxFramesPerSection
        && cursor_.position() - section_->firstPosition() < maxCharactersPerSection)
        return;
    const qreal pending = pendingSpace_;
    const bool atStart = atContainerStart_;
    if (section_)
        leaveFrame(section_, pending); // the next element's space goes below the old section
    collapseIfFresh();
    QTextFrame* old = previousFrame_;
    QTextFrameFormat format;
    format.setBorder(0);
    format.setPadding(0);
    format.setMargin(0);
    if (!chapter_ || sectionsInChapter_ >= sectionsPerChapter_) {
        if (chapter_) {
            cursor_.setPosition(chapter_->lastPosition() + 1);
            fresh_ = true;
            collapseIfFresh();
            sectionsPerChapter_ = qMin(2 * sectionsPerChapter_, maxSectionsPerChapter);
        } else {
            sectionsPerChapter_ = firstSectionsPerChapter;
        }
        chapter_ = cursor_.insertFrame(format);
        sectionsInChapter_ = 0;
        fresh_ = true;
        collapseIfFresh();
    }
    ++sectionsInChapter_;
    section_ = cursor_.insertFrame(format);
    framesInSection_ = 0;
    fresh_ = true;
    atContainerStart_ = atStart;
    pendingSpace_ = pending;
    previousFrame_ = old;
}

// An item whose first content is not a line of text gets its marker on a line of its own.
void DocumentBuilder::resolvePendingItem() {
    flushText();
    if (stack_.empty() || stack_.back().kind != Kind::Item || !stack_.back().itemPending)
        return;
    makeItemBlock(stack_.back(), paragraphFormat_, formats_.front());
    endBlock(0);
}

void DocumentBuilder::collapseIfFresh() {
    if (!fresh_)
        return;
    cursor_.setBlockFormat(collapsedBlock());
    cursor_.setBlockCharFormat(formats_.front());
    fresh_ = false;
}

QTextFrame* DocumentBuilder::enterFrame(const QTextFrameFormat& format) {
    QTextFrame* frame = cursor_.insertFrame(format);
    if (quoteFrames_ == 0)
        ++framesInSection_;
    if (format.hasProperty(prop::Decoration))
        result_.decoratedFrames.append(frame);
    fresh_ = true;
    atContainerStart_ = true;
    pendingSpace_ = 0;
    previousFrame_ = nullptr;
    return frame;
}

void DocumentBuilder::leaveFrame(QTextFrame* frame, qreal spaceBelow) {
    flushText();
    collapseIfFresh();
    cursor_.setPosition(frame->lastPosition() + 1);
    fresh_ = true;
    atContainerStart_ = false;
    pendingSpace_ = spaceBelow;
    previousFrame_ = frame;
}

void DocumentBuilder::insertRule(const QColor& colour, qreal thickness, qreal spaceAbove, qreal spaceBelow) {
    beforeStructure();
    // An empty frame whose padding makes its height; the browser paints the line.
    QTextFrameFormat format;
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(thickness / 2);
    format.setTopMargin(takeSpaceAbove(spaceAbove));
    format.setLeftMargin(listLevel_ * indentPixels());
    format.setProperty(prop::Decoration, int(FrameDecoration::Rule));
    format.setProperty(prop::DecorationColor, colour);
    format.setProperty(prop::DecorationOutset, thickness / 2);
    QTextFrame* frame = enterFrame(format);
    leaveFrame(frame, spaceBelow);
}

void DocumentBuilder::enterQuote() {
    Container quote;
    quote.kind = Kind::Quote;
    if (depth_ < metrics::maxNesting) {
        beforeStructure();
        const qreal em = metrics::bodySize;
        QTextFrameFormat format;
        format.setBorder(0);
        format.setPadding(0);
        format.setMargin(0);
        format.setTopMargin(takeSpaceAbove(0));
        format.setLeftMargin(listLevel_ * indentPixels() + (metrics::quoteBarWidth + metrics::quotePadding) * em);
        format.setRightMargin(metrics::quotePadding * em);
        format.setProperty(prop::Decoration, int(FrameDecoration::BlockQuote));
        format.setProperty(prop::DecorationColor, theme_.border);
        format.setProperty(prop::DecorationBarWidth, metrics::quoteBarWidth * em);
        format.setProperty(prop::DecorationBarOffset, (metrics::quoteBarWidth + metrics::quotePadding) * em);
        format.setProperty(prop::DecorationRadius, metrics::quoteBarWidth * em / 2);
        if (quoteFrames_ == 0)
            openQuoteDecoration_ = int(result_.decoratedFrames.size());
        quote.frame = enterFrame(format);
        ++quoteFrames_;
        quote.opened = true;
        quote.savedListLevel = listLevel_;
        quote.savedList = innermostList_;
        listLevel_ = 0;
        innermostList_ = -1;
        ++depth_;
    }
    // Quotes are blocks, so only the format of the blocks themselves is on the stack here.
    ++quoteDepth_;
    formats_.front().setForeground(theme_.secondaryText);
    stack_.push_back(quote);
}

void DocumentBuilder::exitQuote(const Container& quote) {
    flushText();
    if (--quoteDepth_ == 0)
        formats_.front().clearForeground();
    if (!quote.opened) {
        pendingSpace_ = qMax(pendingSpace_, metrics::blockSpaceBelow);
        return;
    }
    leaveFrame(quote.frame, metrics::blockSpaceBelow);
    if (--quoteFrames_ == 0)
        openQuoteDecoration_ = -1;
    listLevel_ = quote.savedListLevel;
    innermostList_ = quote.savedList;
    --depth_;
}

void DocumentBuilder::enterList(cmark_node* node) {
    resolvePendingItem();
    if (continuesPreviousTree(node) && resumeList())
        return;
    Container list;
    list.kind = Kind::List;
    list.tight = cmark_node_get_list_tight(node) != 0;
    list.savedList = innermostList_;
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    const int start = cmark_node_get_list_start(node);

    if (depth_ >= metrics::maxNesting && innermostList_ >= 0) {
        // Too deep: the items join the innermost list.
        const Container& outer = stack_[innermostList_];
        list.joined = outer.joined >= 0 ? outer.joined : innermostList_;
    } else {
        list.opened = true;
        ++listLevel_;
        ++depth_;
        QTextListFormat format;
        format.setIndent(listLevel_);
        if (ordered) {
            format.setStyle(QTextListFormat::ListDecimal);
            list.numberSuffix = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? u')' : u'.';
            format.setNumberSuffix(QString(list.numberSuffix));
            list.ordered = true;
            list.nextNumber = start;
        } else {
            format.setStyle(listLevel_ == 1   ? QTextListFormat::ListDisc
                            : listLevel_ == 2 ? QTextListFormat::ListCircle
                                              : QTextListFormat::ListSquare);
        }
        list.listFormat = format;
    }
    stack_.push_back(list);
    innermostList_ = int(stack_.size()) - 1;
}

void DocumentBuilder::exitList(const Container& list) {
    flushText();
    innermostList_ = list.savedList;
    if (!list.opened)
        return;
    --listLevel_;
    --depth_;
    if (stack_.empty()) {
        lastList_ = list;
        lastListSpace_ = pendingSpace_;
        lastListEnd_ = cursor_.position();
    }
    if (innermostList_ < 0)
        pendingSpace_ = qMax(pendingSpace_, metrics::blockSpaceBelow);
    // What follows a nested list in an item of a loose list is a paragraph of that item, apart
    // from the list as paragraphs are.
    if (!stack_.empty() && stack_.back().kind == Kind::Item && stack_.back().owner >= 0
        && !stack_[stack_.back().owner].tight)
        pendingSpace_ = qMax(pendingSpace_, metrics::paragraphSpaceBelow);
}

// The items of a list of the next tree go on with the top-level list that ended last, when
// nothing has come after it: as if it had not ended.
bool DocumentBuilder::resumeList() {
    if (!lastList_ || !stack_.empty() || cursor_.position() != lastListEnd_)
        return false;
    stack_.push_back(*std::exchange(lastList_, std::nullopt));
    ++listLevel_;
    ++depth_;
    innermostList_ = int(stack_.size()) - 1;
    pendingSpace_ = lastListSpace_;
    // On a page of its own, the next item keeps the space above it that it has in one document:
    // the page above is shown without its bottom margin.
    if (cursor_.position() == handedOverAt_) {
        atContainerStart_ = false;
        spaceAtPageTop_ = true;
    }
    return true;
}

void DocumentBuilder::carrySpaceTo(DocumentBuilder& next) const {
    next.pendingSpace_ = pendingSpace_;
    next.atContainerStart_ = false;
    next.spaceAtPageTop_ = true;
}

void DocumentBuilder::startBelowBlock() {
    pendingSpace_ = metrics::paragraphSpaceBelow; // what paragraphs, lists, code, tables leave
    atContainerStart_ = false;
    spaceAtPageTop_ = true;
}

void DocumentBuilder::handOverTo(DocumentBuilder& next) const {
    next.handedOverAt_ = next.cursor_.position();
    if (lastTable_ && lastTable_->table && previousFrame_ == lastTable_->table) {
        Container table = *lastTable_;
        table.rowBase += table.table->rows();
        table.table = nullptr;
        table.format.setHeaderRowCount(0);
        table.format.setTopMargin(-table.format.border());
        next.lastTable_ = table;
    }
    if (listEndsDocument_) {
        Container list = *lastList_;
        list.list = nullptr; // the next item starts a QTextList of the same format
        list.blocksInList = 0;
        next.lastList_ = list;
        next.lastListSpace_ = lastListSpace_;
        next.lastListEnd_ = next.handedOverAt_;
    }
}

void DocumentBuilder::enterItem(cmark_node* node) {
    flushText();
    Container item;
    item.kind = Kind::Item;
    item.owner = int(stack_.size()) - 1;
    item.itemPending = true;
    const char* type = cmark_node_get_type_string(node);
    if (type && std::strcmp(type, "tasklist") == 0) {
        item.marker = cmark_gfm_extensions_get_tasklist_item_checked(node) ? QTextBlockFormat::MarkerType::Checked
                                                                           : QTextBlockFormat::MarkerType::Unchecked;
    }
    stack_.push_back(item);
}

void DocumentBuilder::exitItem(Container& item) {
    if (!item.itemPending)
        return;
    startBlock(paragraphFormat_, formats_.front());
    endBlock(0);
}

void DocumentBuilder::enterParagraph() { startBlock(paragraphFormat_, formats_.front()); }

void DocumentBuilder::enterHeading(cmark_node* node) {
    const int level = qBound(1, cmark_node_get_heading_level(node), 6);
    const QTextCharFormat chars = headingFormat(level);
    QTextBlockFormat block;
    block.setHeadingLevel(level);
    block.setTopMargin(metrics::headingSpaceAbove);
    block.setLineHeight(metrics::headingLineSpacing * pixelSizeOf(chars), QTextBlockFormat::LineDistanceHeight);
    startBlock(block, chars);
    pushFormat(chars);
}

void DocumentBuilder::exitHeading(cmark_node* node) {
    const int level = qBound(1, cmark_node_get_heading_level(node), 6);
    const qreal size = pixelSizeOf(currentFormat());
    popFormat();
    QTextBlockFormat anchored;
    anchored.setProperty(prop::HeadingAnchor, anchors_.add(cursor_.block().text()));
    cursor_.mergeBlockFormat(anchored);
    if (level > 2) {
        endBlock(metrics::headingSpaceBelow);
        return;
    }
    endBlock(metrics::headingDividerGap * size);
    insertRule(theme_.divider, metrics::headingDividerThickness, 0, metrics::headingSpaceBelow);
}

void DocumentBuilder::codeBlock(cmark_node* node) {
    beforeStructure();
    const qreal codeSize = metrics::codeScale * metrics::bodySize;
    QTextFrameFormat frame;
    frame.setBorder(0);
    frame.setMargin(0);
    frame.setPadding(metrics::codeBlockPadding);
    frame.setTopMargin(takeSpaceAbove(0));
    frame.setLeftMargin(listLevel_ * indentPixels());
    frame.setProperty(prop::Decoration, int(FrameDecoration::CodeBlock));
    frame.setProperty(prop::DecorationColor, theme_.secondaryBackground);
    frame.setProperty(prop::DecorationRadius, metrics::codeBlockRadius);
    frame.setProperty(prop::DecorationOutset, metrics::codeBlockPadding);
    QTextFrame* inserted = enterFrame(frame);

    QTextBlockFormat block;
    block.setNonBreakableLines(true);
    block.setLineHeight(metrics::codeBlockLineSpacing * codeSize, QTextBlockFormat::LineDistanceHeight);
    QTextCharFormat chars = codeFormat(codeSize);
    chars.clearBackground();
    if (formats_.front().hasProperty(QTextFormat::ForegroundBrush))
        chars.setForeground(formats_.front().foreground());
    insertBlock(block, chars);

    const QString text = literalText(node);
    if (!text.isEmpty())
        insertText(text, chars);
    leaveFrame(inserted, metrics::blockSpaceBelow);
}

void DocumentBuilder::htmlBlock(cmark_node* node) {
    QString text = literalText(node);
    if (text.isEmpty())
        return; // nothing but comments
    startBlock(paragraphFormat_, formats_.front());
    pendingText_ = std::move(text);
    endBlock(metrics::paragraphSpaceBelow);
}

// Quotes, lists and their items: the blocks that hold other blocks.
bool DocumentBuilder::handleContainerBlock(cmark_node_type type, bool enter, cmark_node* node) {
    switch (type) {
    case CMARK_NODE_BLOCK_QUOTE:
        if (enter) {
            enterQuote();
        } else {
            const Container quote = stack_.back();
            stack_.pop_back();
            exitQuote(quote);
        }
        return true;
    case CMARK_NODE_LIST:
        if (enter) {
            enterList(node);
        } else {
            const Container list = stack_.back();
            stack_.pop_back();
            exitList(list);
        }
        return true;
    case CMARK_NODE_ITEM:
        if (enter) {
            enterItem(node);
        } else {
            Container item = stack_.back();
            exitItem(item);
            stack_.pop_back();
        }
        return true;
    default:
        return false;
    }
}

// Paragraphs, headings, code and HTML blocks and thematic breaks: the blocks that hold text.
bool DocumentBuilder::handleLeafBlock(cmark_node_type type, bool enter, cmark_node* node) {
    switch (type) {
    case CMARK_NODE_PARAGRAPH:
        if (enter) {
            enterParagraph();
        } else {
            const bool tightItem = !stack_.empty() && stack_.back().kind == Kind::Item
                                   && stack_[stack_.back().owner].tight;
            endBlock(tightItem ? 0 : metrics::paragraphSpaceBelow);
        }
        return true;
    case CMARK_NODE_HEADING:
        if (enter)
            enterHeading(node);
        else
            exitHeading(node);
        return true;
    case CMARK_NODE_CODE_BLOCK:
        codeBlock(node);
        return true;
    case CMARK_NODE_HTML_BLOCK:
        htmlBlock(node);
        return true;
    case CMARK_NODE_THEMATIC_BREAK:
        insertRule(theme_.border, metrics::thematicBreakThickness * metrics::bodySize, metrics::thematicBreakSpace,
                   metrics::thematicBreakSpace);
        return true;
    default:
        return false;
    }
}

} // namespace orvantel::markdown_builder
