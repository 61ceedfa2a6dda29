/*
 * Copies the text in one pass from left to right, adding markers around each match; `copied` is
 * the end of the source text already in the result.
 */
#include "markdown/search_emphasis.h"

#include "document/text_search.h"

namespace orvantel {

QString emphasizeSearchMatches(const QString& text, const QString& search) {
    const TextSearch finder(search);
    if (finder.isEmpty())
        return text;
    const QStringView haystack(text);
    const QLatin1StringView marker("**");

    QString result;
    qsizetype copied = 0;
    for (TextMatch match = finder.next(haystack, 0); match.length > 0;
         match = finder.next(haystack, match.position + match.length)) {
        // A null result means no match yet; the 64 extra characters hold the markers of 16
        // matches, and more make the string grow.
        if (result.isNull())
            result.reserve(text.size() + 64);
        result.append(haystack.sliced(copied, match.position - copied));
        result.append(marker);
        result.append(haystack.sliced(match.position, match.length));
        result.append(marker);
        copied = match.position + match.length;
    }
    if (result.isNull())
        return text;
    result.append(haystack.sliced(copied));
    return result;
}

} // namespace orvantel
