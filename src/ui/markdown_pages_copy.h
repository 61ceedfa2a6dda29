#pragma once

#include <QList>

class QMimeData;

namespace orvantel {

class MarkdownBrowser;

// The copy of what is selected on the pages of a long rendering, in their order: the plain text
// at once, as one document's copy holds it; the rich text (one HTML document) only when a paste
// asks for it, for it costs several times as much. Pages gone by then leave the plain text,
// escaped. Null when nothing is selected.
QMimeData* copyOfSelections(const QList<MarkdownBrowser*>& pages);

} // namespace orvantel
