/*
 * Cuts text at search matches and derives a match's format from the text around it; the pieces
 * joined in order give back the text unchanged.
 */
#include "markdown/search_emphasis.h"

#include <QFont>

namespace orvantel {

void forEachSearchRun(QStringView text, const TextSearch& search,
                      const std::function<void(QStringView piece, bool match)>& run) {
    // End of what was handed out so far: for "b" in "abcb" it goes 0, 2, 4, which leaves no tail.
    qsizetype copied = 0;
    if (!search.isEmpty()) {
        for (TextMatch match = search.next(text, 0); match.length > 0;
             match = search.next(text, match.position + match.length)) {
            if (match.position > copied)
                run(text.sliced(copied, match.position - copied), false);
            run(text.sliced(match.position, match.length), true);
            copied = match.position + match.length;
        }
    }
    // Empty text still gets one call, with an empty piece.
    if (copied < text.size() || text.isEmpty())
        run(text.sliced(copied), false);
}

QTextCharFormat searchMatchFormat(const QTextCharFormat& around, const QColor& mark) {
    // Starting from a copy keeps the surrounding size, family and other properties.
    QTextCharFormat format = around;
    const bool strong = around.hasProperty(QTextFormat::FontWeight) && around.fontWeight() >= QFont::DemiBold;
    if (strong || around.fontFixedPitch()) {
        format.setBackground(mark);
        format.setForeground(QColor(Qt::black)); // readable on the mark in the dark theme too
    } else {
        format.setFontWeight(QFont::DemiBold);
    }
    return format;
}

} // namespace orvantel
