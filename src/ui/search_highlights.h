#pragma once

#include "document/text_search.h"

#include <QColor>
#include <QList>
#include <QTextEdit>

class QTextBlock;
class QTextDocument;

namespace orvantel {

// True when `needle` holds a line break and so can match across the blocks of a document.
bool spansLines(QStringView needle);

// The matches inside one block, as document positions. A needle without a line break cannot
// cross a block boundary, and the whole-text scan from the start begins afresh at each block, so
// these are exactly the whole-text matches that fall in this block.
QList<TextMatch> matchesInBlock(const QTextBlock& block, const TextSearch& search);

// Display-only background selections for `matches`; they never enter the document or its undo
// history.
QList<QTextEdit::ExtraSelection> highlightSelections(QTextDocument* document, const QList<TextMatch>& matches,
                                                     const QColor& background);

} // namespace orvantel
