#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>
#include <memory>

class QPlainTextEdit;

namespace orvantel {

class OpenedText;
struct LineBreaks;

// The one way a document's text enters the editor. The text view's document is filled a slice of
// lines at a time, a few milliseconds of them per turn of the event loop, so that the first screen
// shows at once and the window answers while a large text goes in. Until the fill is done the text
// it holds stays the truth for everything after the filled part: remainder() is the rest, which
// always follows the document's last character (the user's edits land in the filled part). A text
// just opened is taken in UTF-8 and each slice converted as it goes in, so that nothing of the text
// but the first slice is converted before the first screen shows; the rest is converted only when
// somebody reads it.
//
// Slices are kept out of the undo history, and the caret the user left at the end of the filled
// part stays where it was instead of moving along with the text that goes in after it.
class TextFill : public QObject {
    Q_OBJECT

public:
    explicit TextFill(QPlainTextEdit& view);
    ~TextFill() override;

    // Replaces the view's text with `text`, whose lines end as `breaks` says: the history, caret
    // and scroll position start afresh, the first slices go in now, the rest on later turns.
    void start(QString text, const LineBreaks& breaks);
    // The same for a text as it was opened, which the fill holds alone from now on.
    void start(std::shared_ptr<OpenedText> text, const LineBreaks& breaks);

    bool isFilling() const;
    // A slice is going into the document now: the change is no edit of the user's.
    bool isInserting() const { return inserting_; }
    // The text not in the document yet, handed to `piece` a few ten thousand characters at a time
    // until it returns false; and at most how many characters it has.
    void forEachRemainderPiece(const std::function<bool(QStringView)>& piece) const;
    qsizetype remainderLengthBound() const;
    // Fills the rest now.
    void finish();
    // Fills now until `enough` says so, or the text is in.
    void fillUntil(const std::function<bool()>& enough);

    // The most characters one slice holds, unless one line is longer: a line goes in whole.
    static constexpr qsizetype sliceCharacters = 16 * 1024;
    // How long the slices of one turn take at most, beyond the slice that crosses it.
    static constexpr qint64 turnNanoseconds = 4'000'000;
    // After the user's input (a key, the mouse, the wheel), how long the fill leaves the window to
    // answer it before the next slices.
    static constexpr int inputPauseMilliseconds = 30;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After each turn of slices, and once when the whole text is in.
    void advanced();
    void finished();

private:
    void fillForATurn();
    void insertSlice();
    qsizetype sliceEnd() const;
    qsizetype utf8SliceEnd() const;
    void forget();
    void begin(const LineBreaks& breaks);
    void estimateLinesToCome();

    QPlainTextEdit& view_;
    QString text_;
    qsizetype position_ = 0;
    std::shared_ptr<OpenedText> opened_; // the text in UTF-8 instead of text_
    qsizetype openedPosition_ = 0;       // the first byte of opened_ not in yet
    bool wipeBehind_ = false;            // the text is ours alone: what went in is overwritten as it goes
    bool inserting_ = false;
    bool marked_ = false;
    bool watchingInput_ = false;
    int usualBreak_ = 0;
    QTimer nextTurn_;
};

} // namespace orvantel
