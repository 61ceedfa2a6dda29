/*
 * Judges by HSL lightness; exactly 0.5 still counts as light.
 */
#include "markdown/palette_appearance.h"

namespace orvantel {

bool usesDarkAppearance(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

} // namespace orvantel
