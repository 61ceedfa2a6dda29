#pragma once

#include <QPalette>

namespace orvantel {

// Light or dark, judged by the lightness of the palette's window colour (Qt 6.4 has no
// colour-scheme API). The one judgement for the preview's theme and the widgets' system colours.
bool usesDarkAppearance(const QPalette& palette);

} // namespace orvantel
