#include "ui/raw_text_runs.h"

#include "document/secret_string.h"

#include <QAbstractUndoItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// The same readers and insertion through Qt's public API, for a Qt whose private text storage
// raw_text_runs_private.cpp does not know: the same results, at the cost of a copy of what is read.

namespace orvantel {

void forEachRawTextRun(const QTextDocument& document, const std::function<bool(QStringView)>& run) {
    QString text = document.toRawText();
    if (!text.isEmpty())
        run(text);
    wipeString(text); // the document's text, copied: it goes no further than this call
}

void forEachBlockTextRun(const QTextBlock& block, const std::function<void(qsizetype, QStringView)>& run) {
    if (!block.isValid())
        return;
    QString text = block.text();
    if (!text.isEmpty())
        run(0, text);
    wipeString(text);
}

namespace {

// Qt runs an undo step with the document's history switched off, so an insertion made by a step
// of our own while it is being undone joins no history. The step is dropped from the redo side
// at once, and the history the user made stays as it was.
class InsertionOutsideHistory : public QAbstractUndoItem {
public:
    InsertionOutsideHistory(QTextCursor& cursor, const QString& text) : cursor_(cursor), text_(text) {}

    void undo() override {
        if (!done_)
            cursor_.insertText(text_);
        done_ = true;
    }
    void redo() override {}

    bool done() const { return done_; }

private:
    QTextCursor& cursor_;
    const QString& text_;
    bool done_ = false;
};

} // namespace

void insertOutsideHistory(QTextCursor& cursor, const QString& text) {
    QTextDocument* document = cursor.document();
    if (!document->isUndoRedoEnabled()) {
        cursor.insertText(text);
        return;
    }
    // Appending a step drops what the user could redo, as any edit does.
    auto* step = new InsertionOutsideHistory(cursor, text);
    document->appendUndoItem(step); // the document owns it from here
    document->undo();
    const bool inserted = step->done();
    document->clearUndoRedoStacks(QTextDocument::RedoStack); // deletes the step
    if (!inserted) // a Qt that runs undo steps otherwise: the text goes in all the same
        cursor.insertText(text);
}

} // namespace orvantel
