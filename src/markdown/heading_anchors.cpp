/*
 * Turns heading texts into link anchors, and finds a heading again by comparing a link's target
 * with the anchor stored as a property on each heading block.
 */
#include "markdown/heading_anchors.h"

#include "markdown/markdown_renderer.h"

#include <QTextBlock>
#include <QTextDocument>

namespace orvantel {

QString HeadingAnchors::add(QStringView text) {
    const QString lower = text.toString().toLower();
    QString base;
    base.reserve(lower.size());
    // Goes by whole code points, so a letter outside the BMP is tested and kept as one.
    for (const char32_t c : lower.toUcs4()) {
        if (c == U' ' || c == U'-') {
            base += QLatin1Char('-');
        } else if (c == U'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            base += QChar::fromUcs4(c);
        }
    }
    QString anchor = base;
    // The count is the last suffix tried for this base; after "A" and "A-1", a second "A" finds
    // "a-1" taken and gets "a-2".
    if (auto known = used_.find(base); known != used_.end()) {
        do
            anchor = base + QLatin1Char('-') + QString::number(++*known);
        while (used_.contains(anchor));
    }
    used_.insert(anchor, 0);
    return anchor;
}

int headingAnchorPosition(const QTextDocument& document, const QString& anchor) {
    if (anchor.isEmpty())
        return -1;
    const QString lower = anchor.toLower();
    int folded = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.headingLevel() == 0)
            continue;
        const QString own = format.stringProperty(markdown_property::HeadingAnchor);
        if (own == anchor)
            return block.position();
        // Only remembered, since an exact match further down still wins.
        if (folded < 0 && own == lower)
            folded = block.position();
    }
    return folded;
}

} // namespace orvantel
