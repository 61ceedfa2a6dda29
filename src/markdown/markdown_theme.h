#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPalette;

namespace orvantel {

// The GitHub-like look of the Markdown preview: one colour per role in a light and a dark variant,
// the font families, and the metrics in device-independent pixels.
struct MarkdownTheme {
    bool dark = false;

    QColor text;
    QColor secondaryText;
    QColor tertiaryText;
    QColor background;
    QColor secondaryBackground;
    QColor link;
    QColor border;
    QColor divider;
    QColor taskCheckbox;
    QColor taskCheckboxBackground;

    QString fontFamily;      // the desktop's user-interface font
    QString monospaceFamily; // the desktop's fixed-pitch font

    // The body text: the user-interface family at markdown_metrics::bodySize pixels.
    QFont bodyFont() const;

    // Point sizes for QTextDocument that give `pixels` device-independent pixels on this screen.
    static qreal pointsForPixels(qreal pixels);

    static MarkdownTheme light();
    static MarkdownTheme darkTheme();

    // The variant that suits the palette: dark when its window colour is dark.
    static MarkdownTheme forPalette(const QPalette& palette);
    static bool isDarkPalette(const QPalette& palette);
};

namespace markdown_metrics {

constexpr qreal bodySize = 16;
constexpr qreal codeScale = 0.85;
constexpr qreal headingScale[6] = {2.0, 1.5, 1.25, 1.0, 0.875, 0.85};
constexpr qreal headingSpaceAbove = 24;
constexpr qreal headingSpaceBelow = 16;
constexpr qreal headingLineSpacing = 0.125; // em of the heading
constexpr qreal headingDividerGap = 0.3;    // em of the heading
constexpr qreal headingDividerThickness = 1;
constexpr qreal paragraphLineSpacing = 0.25; // em
constexpr qreal paragraphSpaceBelow = 16;
constexpr qreal quoteBarWidth = 0.2;          // em
constexpr qreal quotePadding = 1.0;           // em, left and right of the quoted content
constexpr qreal codeBlockLineSpacing = 0.225; // em of the code font
constexpr qreal codeBlockPadding = 16;
constexpr qreal codeBlockRadius = 6;
constexpr qreal blockSpaceBelow = 16;      // code blocks, quotes, lists and tables
constexpr qreal listItemSpaceAbove = 0.25; // em
constexpr qreal listIndent = 2.0;          // em per nesting level
constexpr qreal tableCellPaddingVertical = 6;
constexpr qreal tableCellPaddingHorizontal = 13;
constexpr qreal tableCellLineSpacing = 0.25;   // em
constexpr qreal thematicBreakThickness = 0.25; // em
constexpr qreal thematicBreakSpace = 24;
constexpr qreal taskBoxSize = 0.875; // em, the small symbol scale
constexpr qreal taskBoxGap = 0.4;    // em between the box and the item's text
constexpr qreal pagePadding = 16;
constexpr int maxNesting = 32; // deeper quotes and lists are drawn at this depth

} // namespace markdown_metrics

} // namespace orvantel
