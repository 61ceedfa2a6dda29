#pragma once

#include <QString>
#include <QStringView>

#include <functional>

class QTextBlock;
class QTextDocument;

namespace orvantel {

// The characters QTextDocument::toRawText() would return, handed to `run` in document order as
// views into the document's own storage, until `run` returns false: no copy of the text is made.
// The views are valid only during the call, and the document must not change meanwhile.
void forEachRawTextRun(const QTextDocument& document, const std::function<bool(QStringView)>& run);

// The same for the characters of one block (without its separator), each run with its offset in
// the block.
void forEachBlockTextRun(const QTextBlock& block, const std::function<void(qsizetype, QStringView)>& run);

} // namespace orvantel

class QTextCursor;

namespace orvantel {

// cursor.insertText(text), kept out of the document's undo history while the history the user
// made stays as it is: QTextDocument::setUndoRedoEnabled(false) would clear that history and
// compact the whole storage, on every call.
void insertOutsideHistory(QTextCursor& cursor, const QString& text);

} // namespace orvantel
