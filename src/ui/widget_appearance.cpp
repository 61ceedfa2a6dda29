/*
 * Picks each system colour by whether the palette counts as dark; the separator is white or black
 * at alpha 26, about a tenth opaque.
 */
#include "ui/widget_appearance.h"

namespace orvantel {

QColor systemYellow(const QPalette& palette) {
    return usesDarkAppearance(palette) ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
}

QColor systemRed(const QPalette& palette) {
    return usesDarkAppearance(palette) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QColor systemSeparator(const QPalette& palette) {
    return usesDarkAppearance(palette) ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26);
}

} // namespace orvantel
