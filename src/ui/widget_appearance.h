#pragma once

#include "markdown/palette_appearance.h"

#include <QColor>
#include <QPalette>

namespace orvantel {

// The system yellow behind search matches: #FFCC00 in light, #FFD60A in dark.
QColor systemYellow(const QPalette& palette);

// The system red of error texts.
QColor systemRed(const QPalette& palette);

// The system separator colour, before any extra opacity.
QColor systemSeparator(const QPalette& palette);

} // namespace orvantel
