/*
 * Finds a needle regardless of case by repeated searches, which end at the first match of length
 * 0.
 */
#include "document/text_search.h"

namespace orvantel {

TextMatch TextSearch::next(QStringView haystack, qsizetype from) const {
    if (needle_.isEmpty() || from >= haystack.size())
        return {};
    const qsizetype at = haystack.indexOf(needle_, from, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    return {at, needle_.size()};
}

QList<TextMatch> TextSearch::all(QStringView haystack) const {
    QList<TextMatch> matches;
    qsizetype from = 0;
    for (;;) {
        const TextMatch match = next(haystack, from);
        if (match.length == 0)
            break;
        matches.append(match);
        // The needle "aa" in "aaaa" matches at 0 and 2, not at 1.
        from = match.position + match.length;
    }
    return matches;
}

} // namespace orvantel
