#include "ui/search_highlights.h"

#include "document/secret_string.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace orvantel {

bool spansLines(QStringView needle) { return needle.contains(u'\n'); }

QList<TextMatch> matchesInBlock(const QTextBlock& block, const TextSearch& search) {
    QString text = block.text();
    QList<TextMatch> matches = search.all(text);
    wipeString(text); // a copy of document text, made afresh for every visible block
    const qsizetype offset = block.position();
    for (TextMatch& match : matches)
        match.position += offset;
    return matches;
}

QList<QTextEdit::ExtraSelection> highlightSelections(QTextDocument* document, const QList<TextMatch>& matches,
                                                     const QColor& background) {
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(matches.size());
    QTextCharFormat format;
    format.setBackground(background);
    // Light text on the bright yellow of the dark palette would be unreadable.
    format.setForeground(QColor(Qt::black));
    for (const TextMatch& match : matches) {
        QTextCursor cursor(document);
        cursor.setPosition(int(match.position));
        cursor.setPosition(int(match.position + match.length), QTextCursor::KeepAnchor);
        selections.append({cursor, format});
    }
    return selections;
}

} // namespace orvantel
