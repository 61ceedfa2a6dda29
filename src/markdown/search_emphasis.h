#pragma once

#include <QString>

namespace orvantel {

// The Markdown source with every match of `search` wrapped in strong-emphasis markers: "**", the
// match as written in `text` (its own letter case), "**". Matches are found as the editor's
// highlights are: case-insensitive, literal, from the start, not overlapping. An empty search
// returns the text unchanged.
QString emphasizeSearchMatches(const QString& text, const QString& search);

} // namespace orvantel
