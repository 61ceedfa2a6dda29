#pragma once

#include "document/text_search.h"
#include "ui/editor_text_binding.h"

#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QMimeData;
class QTextBlock;
class QTextDocument;

namespace orvantel {

class TextFill;

// What ends a line of the text. The text view keeps each of them as a block boundary and nothing
// else, so the one each line had is kept in its block's user state (the number below); a line
// without one, typed or pasted since, ends with the text's most used line ending.
enum class LineBreak : int { lf, crlf, cr, paragraphSeparator, beginningOfFrame, endOfFrame };

struct LineBreaks {
    LineBreak usual = LineBreak::lf; // most used of "\n", "\r\n" and "\r"; "\n" when there are none
    bool marked = false;             // some block carries a break of its own
};

// Carries the user's edits from the text view back into the document text. One exists per
// editor; it is made before the text view and lives as long as it.
class EditorTextSync : public QObject {
    Q_OBJECT

public:
    EditorTextSync(EditorTextBinding text, QObject* owner);
    EditorTextSync() = delete;

    // Sent after every change the user makes. Hands the text view's text to the binding; any
    // sender but a text view is ignored.
    void textDidChange(QObject* sender);

    const EditorTextBinding& text() const { return text_; }

    // The assignment of the document text that the text view holds, once it holds one.
    std::optional<quint64> knownRevision() const { return knownRevision_; }
    void setKnownRevision(quint64 revision) { knownRevision_ = revision; }

    // Lets the document state keep the text before the text view's document goes away.
    void releaseTextSource();

    // Takes over the text of `revision`, which `fill` now puts into the text view: the document
    // state lets go of its own copy and reads the text from the view and the fill's remainder.
    void takeOverText(QPlainTextEdit& textView, TextFill& fill, quint64 revision);

    // How the text view's text ends its lines, so that an edit rewrites no line ending.
    void setLineBreaks(LineBreaks breaks) { lineBreaks_ = breaks; }
    LineBreaks lineBreaks() const { return lineBreaks_; }

private:
    std::pair<std::function<QString()>, TextPieces> sourcesOf(QPlainTextEdit& textView) const;

    EditorTextBinding text_;
    QPointer<TextFill> fill_;
    std::optional<quint64> knownRevision_;
    LineBreaks lineBreaks_;
};

// The whole text of a plain-text document, every other character as typed, each line ending as
// `breaks` says. With the default every break is one "\n", so positions in the text are positions
// in the document.
QString documentText(const QTextDocument& document, LineBreaks breaks = {});

// documentText() handed to `piece` a few ten thousand characters at a time, until it returns
// false: never the whole text at once.
void documentTextPieces(const QTextDocument& document, LineBreaks breaks,
                        const std::function<bool(QStringView)>& piece);

// How `text` breaks its lines: its most used line ending, and whether any other occurs.
LineBreaks lineBreaksOf(QStringView text);

// Marks each block from `first` on, the k-th ending where `text` has its k-th line break, with that
// break where it is not `breaks.usual` (and clears the mark where it is).
void markLineBreaks(QTextBlock first, QStringView text, LineBreaks breaks);

// Marks each block of `document`, just given `text` by setPlainText(), with the break that ends
// its line in `text` where that is not the text's most used one, and says how the text breaks.
LineBreaks markLineBreaks(QTextDocument& document, QStringView text);

// The plain-text editing surface: shows the document text, writes every edit straight back and
// paints the system yellow behind every case-insensitive occurrence of the search string.
//
// Highlights are extra selections, display only, recomputed on every update for the blocks on
// screen and again whenever scrolling or resizing brings other blocks into view: the whole-text
// scan from the start marks the same ranges there, and what is off screen is never drawn. That
// keeps a keystroke as cheap at 10 MB as at 10 KB, where highlighting all matches would not.
class EditorView : public QPlainTextEdit {
    Q_OBJECT

public:
    EditorView(EditorTextBinding text, qreal fontSize, QWidget* parent = nullptr);
    ~EditorView() override;

    // The update step: takes the document text when it is not the text this view last handed
    // over, then highlights `searchString` (empty: no highlights).
    void updateView(const QString& searchString);

    const QString& searchString() const { return searchString_; }

    // The ranges highlighted now, in document positions, in order.
    QList<TextMatch> highlightedRanges() const;

    EditorTextSync* textSync() const { return textSync_; }

    // The text is still going in (see TextFill).
    bool isFilling() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct BlockRange {
        int first = -1;
        int last = -1;
        friend bool operator==(const BlockRange&, const BlockRange&) = default;
    };

    BlockRange visibleBlocks() const;
    bool selectsTheRest() const;
    void editCoveringTheRest();
    void highlightMatches();
    void followViewport();
    void keepLineBreaks(int position, int charsRemoved, int charsAdded);

    EditorTextSync* textSync_;
    TextFill* fill_;
    QString searchString_;
    BlockRange highlightedBlocks_;
    int blockCount_ = 1;
    bool highlighting_ = false;
};

} // namespace orvantel
