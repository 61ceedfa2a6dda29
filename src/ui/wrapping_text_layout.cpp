#include "ui/wrapping_text_layout.h"

#include "markdown/emoji_runs.h"
#include "ui/raw_text_runs.h"

#include <QFontMetrics>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <climits>
#include <cmath>

namespace orvantel {

WrappingTextLayout::WrappingTextLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

qreal WrappingTextLayout::wrapWidth() const {
    // Qt's frame rectangle is as wide as the larger of the wrap width and its widest line; the
    // widest line is measured only by Qt's own block layout, which never runs here, and each new
    // wrap width resets it.
    return QPlainTextDocumentLayout::frameBoundingRect(nullptr).width();
}

int WrappingTextLayout::ownLineCount(const QTextBlock& block) const {
    if (!block.isVisible())
        return 0;
    const QTextLayout* layout = block.layout();
    return layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
}

void WrappingTextLayout::setLinesToCome(int lines) {
    lines = qMax(0, lines);
    if (lines == linesToCome_)
        return;
    linesToCome_ = lines;
    const int linesBefore = document()->lineCount();
    carryLinesToCome();
    if (document()->lineCount() != linesBefore)
        announceSize();
}

void WrappingTextLayout::carryLinesToCome() {
    QTextBlock last = document()->lastBlock();
    if (!last.isValid())
        return;
    const int lines = ownLineCount(last) + (last.isVisible() ? linesToCome_ : 0);
    last.setLineCount(lines);
    carrierLines_ = linesToCome_ > 0 ? lines : 0;
}

QSizeF WrappingTextLayout::documentSize() const {
    // Like Qt's plain-text layout, the height is in lines.
    return {wrapWidth(), qreal(document()->lineCount())};
}

QRectF WrappingTextLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid())
        return {};
    QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0)
        const_cast<WrappingTextLayout*>(this)->layBlockOut(block);
    if (!block.isVisible())
        return {};
    QRectF rect(QPointF(0, 0), layout->boundingRect().bottomRight());
    if (layout->lineCount() == 1)
        rect.setWidth(qMax(rect.width(), layout->lineAt(0).naturalTextWidth()));
    const qreal margin = document()->documentMargin();
    rect.adjust(0, 0, margin, block.next().isValid() ? 0 : margin);
    return rect;
}

void WrappingTextLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (settlingFormats_)
        return; // the block being laid out told of its own new formats: nothing more to do
    QTextDocument* doc = document();
    const int newBlockCount = doc->blockCount();
    const QTextBlock changeStart = doc->findBlock(from);
    const QTextBlock changeEnd = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));

    bool visibilityChanged = false;
    if (changeStart == changeEnd && newBlockCount == blockCount_) {
        // A keystroke: only this block is laid out again, and repainted alone while its height stays.
        if (changeStart.isValid() && changeStart.length()) {
            const qreal oldHeight = blockBoundingRect(changeStart).height();
            layBlockOut(changeStart);
            if (blockBoundingRect(changeStart).height() == oldHeight) {
                emit updateBlock(changeStart);
                return;
            }
        }
    } else {
        // Blocks are laid out when they are first shown; until then each counts as one line.
        const QTextBlock last = doc->lastBlock();
        for (QTextBlock block = changeStart; block.isValid(); block = block.next()) {
            // The block that was last, and carried the lines to come, is last no more.
            if (carrierLines_ > 0 && block != last && block.lineCount() == carrierLines_)
                block.setLineCount(ownLineCount(block));
            block.clearLayout();
            if (block.isVisible() ? block.lineCount() == 0 : block.lineCount() > 0) {
                visibilityChanged = true;
                block.setLineCount(block.isVisible() ? 1 : 0);
            }
            if (block == changeEnd)
                break;
        }
    }

    if (linesToCome_ > 0 || carrierLines_ > 0)
        carryLinesToCome();
    if (newBlockCount != blockCount_ || visibilityChanged) {
        const int added = newBlockCount - blockCount_;
        blockCount_ = newBlockCount;
        announceSize();
        if (added == 1 && changeEnd.blockNumber() == newBlockCount - 1) {
            // A line added at the end: nothing above it moved.
            for (QTextBlock block = changeStart; block.isValid(); block = block.next()) {
                emit updateBlock(block);
                if (block == changeEnd)
                    break;
            }
            return;
        }
    }
    emit update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
}

namespace {

// Emoji in the colour emoji font, which the text font would otherwise draw in black and white or
// in pieces. Read from the document's own storage, so that no copy of the text is made.
QList<QTextLayout::FormatRange> emojiFormats(const QTextBlock& block) {
    QList<QTextLayout::FormatRange> formats;
    forEachBlockTextRun(block, [&formats](qsizetype offset, QStringView text) {
        for (const EmojiRun& run : emojiRuns(text)) {
            QTextCharFormat emoji;
            emoji.setFontFamilies(QStringList{colourEmojiFamily});
            formats.append({int(offset + run.start), int(run.length), emoji});
        }
    });
    return formats;
}

} // namespace

void WrappingTextLayout::layBlockOut(const QTextBlock& block) {
    QTextDocument* doc = document();
    const qreal margin = doc->documentMargin();
    QTextOption option = doc->defaultTextOption();
    // Each paragraph in the direction of its first strong character, and aligned to its leading
    // edge (Arabic and Hebrew ones on the right), as Qt's rich-text layout does; the line layout
    // itself would order a right-to-left text but leave it on the left.
    const Qt::LayoutDirection direction = block.textDirection();
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, option.alignment()));
    QTextLayout* layout = block.layout();
    layout->setTextOption(option);
    if (QList<QTextLayout::FormatRange> formats = emojiFormats(block); formats != layout->formats()) {
        layout->setFormats(formats);
        // Qt keeps a format change as a pending change of the block, which it merges into the
        // next edit's range: every slice the fill appends would then reach back to this block,
        // and the fill's every turn walk all the blocks in between. Told of at once instead.
        const QScopedValueRollback<bool> settling(settlingFormats_, true);
        doc->markContentsDirty(block.position(), block.length());
    }

    qreal extraMargin = 0;
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extraMargin = QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));
    qreal available = wrapWidth();
    if (available <= 0)
        available = qreal(INT_MAX); // not shown yet: no wrapping
    available -= 2 * margin + extraMargin;

    qreal height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(available);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
    }
    layout->endLayout();

    const int linesBefore = doc->lineCount();
    const bool carries = linesToCome_ > 0 && block == doc->lastBlock();
    const int lines = block.isVisible() ? layout->lineCount() + (carries ? linesToCome_ : 0) : 0;
    const_cast<QTextBlock&>(block).setLineCount(lines);
    if (carries)
        carrierLines_ = lines;
    if (doc->lineCount() != linesBefore)
        announceSize();
}

void WrappingTextLayout::announceSize() {
    // The view answers by measuring the blocks at the bottom, which may lay some of them out;
    // one answer covers those.
    if (announcingSize_)
        return;
    const QScopedValueRollback<bool> announcing(announcingSize_, true);
    emit documentSizeChanged(documentSize());
}

} // namespace orvantel
