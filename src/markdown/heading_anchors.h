#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

class QTextDocument;

namespace orvantel {

// The anchors that headings get, as GitHub gives them, so that a link to "#building-nodejs" in a
// document's table of contents finds its heading: the heading's text lower-cased, every
// character but letters, digits, marks, '-' and '_' dropped, each space made '-'; a repeated
// anchor gets "-1", "-2", ... in the order of the headings.
class HeadingAnchors {
public:
    // The anchor of the next heading with `text`, unique among those made here.
    QString add(QStringView text);

private:
    QHash<QString, int> used_;
};

// The position of the block of the heading whose anchor is `anchor` in `document` (the anchor
// as written, or lower-cased), or -1.
int headingAnchorPosition(const QTextDocument& document, const QString& anchor);

} // namespace orvantel
