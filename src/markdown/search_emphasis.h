#pragma once

#include "document/text_search.h"

#include <QColor>
#include <QStringView>
#include <QTextCharFormat>

#include <functional>

namespace orvantel {

// Hands `text` to `run` cut at the matches of `search`, in order: each piece with whether it is
// a match. Matches are found as the editor's highlights are: case-insensitive, literal, from the
// start, not overlapping. Without a match (or with an empty search) the whole text is one piece.
void forEachSearchRun(QStringView text, const TextSearch& search,
                      const std::function<void(QStringView piece, bool match)>& run);

// The format of a match inside text of `around`: strong emphasis where that shows; in text that
// is strong already (headings, bold text, header cells) and in code, where it would not or would
// change how the code reads, the `mark` colour behind it instead.
QTextCharFormat searchMatchFormat(const QTextCharFormat& around, const QColor& mark);

} // namespace orvantel
