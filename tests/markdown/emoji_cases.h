#pragma once
// Emoji in the colour emoji font, shared by the editor's and the Markdown renderer's tests: a
// laid-out line of text and emoji, and the glyphs each piece of it is drawn with.
#include "markdown/emoji_runs.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTest>
#include <QTextLayout>

namespace orvantel::test {

// The pieces of `emojiLine`: the text before, and each emoji sequence, drawn as one glyph.
inline const QString emojiLine = QStringLiteral(
    u"smile 😀 family 👨‍👩‍👧 flag 🇩🇪 waving 👋🏽 end");

inline bool hasColourEmojiFont() { return QFontDatabase::families().contains(colourEmojiFamily); }

// Every emoji of the line is drawn from the colour emoji font as one glyph, and the words around
// them from the text font.
inline void verifyColourEmoji(const QTextLayout& layout, int offset) {
    const QString sequences[] = {QStringLiteral(u"😀"), QStringLiteral(u"👨‍👩‍👧"), QStringLiteral(u"🇩🇪"),
                                 QStringLiteral(u"👋🏽")};
    for (const QString& sequence : sequences) {
        const int at = int(emojiLine.indexOf(sequence));
        QVERIFY(at >= 0);
        const QList<QGlyphRun> runs = layout.glyphRuns(offset + at, int(sequence.size()));
        qsizetype glyphs = 0;
        QStringList drawnFrom;
        for (const QGlyphRun& run : runs)
            drawnFrom.append(QStringLiteral("%1 (%2)").arg(run.rawFont().familyName()).arg(run.glyphIndexes().size()));
        for (const QGlyphRun& run : runs) {
            QVERIFY2(run.rawFont().familyName() == colourEmojiFamily,
                     qPrintable(sequence + QStringLiteral(" drawn from ") + drawnFrom.join(u", ")));
            glyphs += run.glyphIndexes().size();
        }
        QVERIFY2(glyphs == 1, qPrintable(sequence + QStringLiteral(" is %1 glyphs").arg(glyphs)));
    }
    for (const QGlyphRun& run : layout.glyphRuns(offset, 5)) // "smile"
        QVERIFY(run.rawFont().familyName() != colourEmojiFamily);
}

} // namespace orvantel::test
