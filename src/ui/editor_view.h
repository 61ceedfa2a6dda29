#pragma once

#include "document/text_search.h"
#include "ui/editor_text_binding.h"
#include "ui/editor_text_sync.h"
#include "ui/text_document_reader.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <vector>

class QMimeData;

namespace orvantel {

class TextFill;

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

    // The line-break marks of the blocks from `first` on, in order, for the undo stack to set
    // once the change that undo or redo is making has been announced (see keepLineBreaks).
    struct BlockMarks {
        int first = -1;
        std::vector<int> states;
    };
    void restoreMarksAfterChange(const BlockMarks& marks);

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
    void scrollIntoTheRest();
    void keepLineBreaks(int position, int charsRemoved, int charsAdded);
    bool mayJoinMarkedLines(int key) const;
    void editKeepingMarks(const std::function<void()>& edit);

    EditorTextSync* textSync_;
    TextFill* fill_;
    QString searchString_;
    BlockRange highlightedBlocks_;
    int blockCount_ = 1;
    BlockMarks marksToRestore_;
    bool highlighting_ = false;
};

} // namespace orvantel
