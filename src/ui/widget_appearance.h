#pragma once

#include <QColor>
#include <QPalette>

namespace orvantel {

// Light or dark, judged by the lightness of the palette's window colour (Qt 6.4 has no
// colour-scheme API).
bool usesDarkAppearance(const QPalette& palette);

// The system yellow behind search matches: #FFCC00 in light, #FFD60A in dark.
QColor systemYellow(const QPalette& palette);

// The system red of error texts.
QColor systemRed(const QPalette& palette);

// The system separator colour, before any extra opacity.
QColor systemSeparator(const QPalette& palette);

} // namespace orvantel
