#pragma once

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
