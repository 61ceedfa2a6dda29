/*
 * Builds the light and dark themes and turns pixel sizes into point sizes. A palette selects one
 * of two factories, and both finish by reading the font families from the running application, so
 * a QGuiApplication has to exist first. The body font combines the stored family with a size
 * computed at each call, so a theme itself holds no screen resolution.
 */
#include "markdown/markdown_theme.h"

#include "markdown/palette_appearance.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace orvantel {
namespace {

void setFonts(MarkdownTheme& theme) {
    theme.fontFamily = QGuiApplication::font().family();
    theme.monospaceFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace

// QTextDocument turns point sizes into pixels at this resolution when it has no paint device.
qreal MarkdownTheme::pointsForPixels(qreal pixels) {
    // Stays in use only when the 96 dpi attribute is off and there is no primary screen.
    qreal dpi = 100;
    if (QGuiApplication::testAttribute(Qt::AA_Use96Dpi))
        dpi = 96;
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = qRound(screen->logicalDotsPerInchY());
    // A point is 1/72 inch: at 96 dpi, 16 pixels become 16 * 72 / 96 = 12 points.
    return pixels * 72.0 / dpi;
}

QFont MarkdownTheme::bodyFont() const {
    QFont font(fontFamily);
    font.setPointSizeF(pointsForPixels(markdown_metrics::bodySize));
    return font;
}

MarkdownTheme MarkdownTheme::light() {
    MarkdownTheme theme;
    theme.dark = false;
    theme.text = QColor(0x06, 0x06, 0x06);
    theme.secondaryText = QColor(0x6B, 0x6E, 0x7B);
    theme.tertiaryText = QColor(0x6B, 0x6E, 0x7B);
    theme.background = QColor(0xFF, 0xFF, 0xFF);
    theme.secondaryBackground = QColor(0xF7, 0xF7, 0xF9);
    theme.link = QColor(0x2C, 0x65, 0xCF);
    theme.border = QColor(0xE4, 0xE4, 0xE8);
    theme.divider = QColor(0xD0, 0xD0, 0xD3);
    theme.taskCheckbox = QColor(0xB9, 0xB9, 0xBB);
    theme.taskCheckboxBackground = QColor(0xEE, 0xEE, 0xEF);
    setFonts(theme);
    return theme;
}

MarkdownTheme MarkdownTheme::darkTheme() {
    MarkdownTheme theme;
    theme.dark = true;
    theme.text = QColor(0xFB, 0xFB, 0xFC);
    theme.secondaryText = QColor(0x92, 0x94, 0xA0);
    theme.tertiaryText = QColor(0x6D, 0x70, 0x7D);
    theme.background = QColor(0x18, 0x19, 0x1D);
    theme.secondaryBackground = QColor(0x25, 0x26, 0x2A);
    theme.link = QColor(0x4C, 0x8E, 0xF8);
    theme.border = QColor(0x42, 0x44, 0x4E);
    theme.divider = QColor(0x33, 0x34, 0x38);
    // Both checkbox colours equal those in light(), so changing them there alone makes the two
    // variants differ.
    theme.taskCheckbox = QColor(0xB9, 0xB9, 0xBB);
    theme.taskCheckboxBackground = QColor(0xEE, 0xEE, 0xEF);
    setFonts(theme);
    return theme;
}

bool MarkdownTheme::isDarkPalette(const QPalette& palette) { return usesDarkAppearance(palette); }

MarkdownTheme MarkdownTheme::forPalette(const QPalette& palette) {
    return isDarkPalette(palette) ? darkTheme() : light();
}

} // namespace orvantel
