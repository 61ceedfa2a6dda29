#pragma once

#include <QStringView>

#include <functional>

class QTextDocument;

namespace orvantel {

// The characters QTextDocument::toRawText() would return, handed to `run` in document order as
// views into the document's own storage, until `run` returns false: no copy of the text is made.
// The views are valid only during the call, and the document must not change meanwhile.
void forEachRawTextRun(const QTextDocument& document, const std::function<bool(QStringView)>& run);

} // namespace orvantel
