#include "markdown/emoji_runs.h"

namespace orvantel {
namespace {

constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t emojiPresentation = 0xFE0F;

bool isPictograph(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF); }

// What continues a sequence: presentation selectors, skin tones and tags.
bool modifies(char32_t c) {
    return c == emojiPresentation || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

struct CodePoint {
    char32_t value = 0;
    qsizetype size = 0;
};

CodePoint at(QStringView text, qsizetype i) {
    if (i >= text.size())
        return {};
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace

QList<EmojiRun> emojiRuns(QStringView text) {
    QList<EmojiRun> runs;
    qsizetype i = 0;
    while (i < text.size()) {
        const CodePoint first = at(text, i);
        // Older symbols (U+2764 with U+FE0F, keycaps) stay with the text font: Qt takes their
        // characters one by one from whichever font has them, so a colour font gains nothing.
        const bool starts = first.value >= 0x1F000 && first.value <= 0x1FAFF;
        if (!starts) {
            i += first.size;
            continue;
        }
        qsizetype end = i + first.size;
        for (;;) {
            const CodePoint c = at(text, end);
            if (c.size == 0)
                break;
            const bool flagPair = end == i + first.size && first.value >= 0x1F1E6 && first.value <= 0x1F1FF
                                  && c.value >= 0x1F1E6 && c.value <= 0x1F1FF;
            if (modifies(c.value) || flagPair) {
                end += c.size;
            } else if (c.value == zeroWidthJoiner && isPictograph(at(text, end + c.size).value)) {
                end += c.size + at(text, end + c.size).size;
            } else {
                break;
            }
        }
        runs.append({i, end - i});
        i = end;
    }
    return runs;
}

} // namespace orvantel
