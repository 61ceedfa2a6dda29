#pragma once

#include <QPlainTextDocumentLayout>

class QTextBlock;
class QTextDocument;

namespace orvantel {

// The plain-text layout of the editor's document: the one QPlainTextEdit uses, without the widest
// line. Qt's layout keeps the width of the widest block for a horizontal scroll bar and measures
// every block of the document again whenever that block gets narrower, which in a wrapped text of
// 100 MB is a pause of a tenth of a second on one keystroke in a few. The editor wraps at the
// widget's width and never scrolls sideways, so this layout lays out only the blocks that change
// or come into view and reports the wrap width as the document's width.
//
// QPlainTextEdit still drives it as its own (it must be a QPlainTextDocumentLayout): it sets the
// wrap width, asks for block rectangles and paints the laid-out blocks itself.
class WrappingTextLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    explicit WrappingTextLayout(QTextDocument* document);

    QSizeF documentSize() const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The width lines wrap at: the viewport's, as QPlainTextEdit last set it; 0 before it has.
    qreal wrapWidth() const;

    // How many lines of text are still to come after the document's end (an estimate, while the
    // text goes in). They count as lines of the last block, so that the view's scroll range, which
    // QPlainTextEdit takes from the document's line count, covers the whole text; the block is
    // still drawn with its own lines only.
    void setLinesToCome(int lines);
    int linesToCome() const { return linesToCome_; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void layBlockOut(const QTextBlock& block);
    void announceSize();
    int ownLineCount(const QTextBlock& block) const;
    void carryLinesToCome();

    int blockCount_ = 1;
    int linesToCome_ = 0;
    int carrierLines_ = 0; // the line count the last block was given with the lines to come
    bool announcingSize_ = false;
    bool settlingFormats_ = false;
};

} // namespace orvantel
