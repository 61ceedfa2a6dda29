#pragma once

#include <QList>
#include <QStringView>

namespace orvantel {

struct TextMatch {
    qsizetype position = 0; // UTF-16 offset
    qsizetype length = 0;   // UTF-16 units
    friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// The one case-insensitive literal find that both the editor's highlights and the preview's
// emphasis use, so the two always mark the same text. Matches are found from the start, do not
// overlap, and the needle is never read as a pattern.
class TextSearch {
public:
    explicit TextSearch(QStringView needle) : needle_(needle) {}

    // First match at or after `from`, or a match with length 0 when there is none.
    TextMatch next(QStringView haystack, qsizetype from) const;

    // Every match, in order.
    QList<TextMatch> all(QStringView haystack) const;

    bool isEmpty() const { return needle_.isEmpty(); }

private:
    QStringView needle_;
};

} // namespace orvantel
