#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

class QPlainTextEdit;

namespace orvantel {

struct LineBreaks;

// The one way a document's text enters the editor. The text view's document is filled a slice of
// lines at a time, a few milliseconds of them per turn of the event loop, so that the first screen
// shows at once and the window answers while a large text goes in. Until the fill is done the text
// it holds stays the truth for everything after the filled part: remainder() is the rest, which
// always follows the document's last character (the user's edits land in the filled part).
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

    bool isFilling() const { return position_ < text_.size(); }
    // A slice is going into the document now: the change is no edit of the user's.
    bool isInserting() const { return inserting_; }
    // The text not in the document yet.
    QStringView remainder() const { return QStringView(text_).sliced(position_); }
    // Fills the rest now.
    void finish();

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
    void forget();

    QPlainTextEdit& view_;
    QString text_;
    qsizetype position_ = 0;
    bool wipeBehind_ = false; // the text is ours alone: what went in is overwritten as it goes
    bool inserting_ = false;
    bool marked_ = false;
    bool watchingInput_ = false;
    int usualBreak_ = 0;
    QTimer nextTurn_;
};

} // namespace orvantel
