/*
 * Resizes the given font to controlFontPixels and keeps its other attributes.
 */
#include "ui/control_font.h"

namespace orvantel {

QFont controlFont(QFont base) {
    base.setPixelSize(controlFontPixels);
    return base;
}

} // namespace orvantel
