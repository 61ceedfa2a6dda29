#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace orvantel {

// The colour emoji font both views ask for on emoji (Debian's fonts-noto-color-emoji). Qt 6 picks
// a font per character from the text font first, and text fonts such as DejaVu Sans draw some
// emoji in black and white and know no sequences; a run in this font shows them in colour, a ZWJ
// sequence or a flag as one glyph. Where the font is missing, Qt falls back as for any character.
inline const QString colourEmojiFamily = QStringLiteral("Noto Color Emoji");

struct EmojiRun {
    qsizetype start = 0;  // in UTF-16 code units
    qsizetype length = 0; // a whole sequence: joiners, variation selectors, skin tones, tags
};

// The emoji runs of `text`, in order: pictographs from U+1F000 to U+1FAFF (faces, people, flags),
// each with what joins it (U+200D and a pictograph, presentation selectors, skin tones, tags).
QList<EmojiRun> emojiRuns(QStringView text);

} // namespace orvantel
