#include "ui/utf8_line_breaks.h"

#include <cstring>
#include <iterator>

namespace orvantel {

namespace {

using Bytes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t bytesPerStep = sizeof(Bytes);

Bytes all(std::uint8_t b) { return Bytes{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b}; }

bool any(Bytes hits) {
    std::uint64_t lanes[2];
    std::memcpy(lanes, &hits, sizeof lanes);
    return (lanes[0] | lanes[1]) != 0;
}

// The break that starts at `at`, with its length, or none: "\n", "\r" ("\r\n" as one), and the
// three-byte U+2029 (E2 80 A9), U+FDD0 (EF B7 90) and U+FDD1 (EF B7 91).
struct Found {
    LineBreak kind = LineBreak::lf;
    int length = 0;
};

Found breakAt(std::span<const std::uint8_t> text, std::size_t at) {
    const std::uint8_t c = text[at];
    const std::size_t left = text.size() - at;
    if (c == '\n')
        return {LineBreak::lf, 1};
    if (c == '\r')
        return left > 1 && text[at + 1] == '\n' ? Found{LineBreak::crlf, 2} : Found{LineBreak::cr, 1};
    if (left < 3)
        return {};
    if (c == 0xE2 && text[at + 1] == 0x80 && text[at + 2] == 0xA9)
        return {LineBreak::paragraphSeparator, 3};
    if (c == 0xEF && text[at + 1] == 0xB7 && (text[at + 2] == 0x90 || text[at + 2] == 0x91))
        return {text[at + 2] == 0x90 ? LineBreak::beginningOfFrame : LineBreak::endOfFrame, 3};
    return {};
}

// Whether `text` holds a block boundary other than "\n": one pass, sixteen bytes a step, since an
// opened text goes through it before its first screen shows. Only the lead bytes of the other
// breaks are looked for; a step that holds one is looked at byte by byte.
bool holdsOtherBreaks(std::span<const std::uint8_t> text) {
    const Bytes cr = all('\r'), e2 = all(0xE2), ef = all(0xEF);
    std::size_t at = 0;
    for (; at + bytesPerStep <= text.size(); at += bytesPerStep) {
        Bytes step;
        std::memcpy(&step, text.data() + at, sizeof step);
        if (!any((step == cr) | (step == e2) | (step == ef)))
            continue;
        for (std::size_t i = at; i != at + bytesPerStep; ++i)
            if (text[i] != '\n' && breakAt(text, i).length != 0)
                return true;
    }
    for (; at < text.size(); ++at)
        if (text[at] != '\n' && breakAt(text, at).length != 0)
            return true;
    return false;
}

} // namespace

LineBreaks lineBreaksOfUtf8(std::span<const std::uint8_t> text) {
    if (!holdsOtherBreaks(text))
        return {};
    LineBreakCounts counts = {};
    for (std::size_t at = 0; at < text.size();) {
        const std::uint8_t c = text[at];
        if (c > '\r' && c < 0xE2) { // most bytes, at a glance
            ++at;
            continue;
        }
        const Found found = breakAt(text, at);
        if (found.length == 0) {
            ++at;
            continue;
        }
        ++counts[int(found.kind)];
        at += std::size_t(found.length);
    }
    return lineBreaksFromCounts(counts);
}

int utf8BreakEndingAt(std::span<const std::uint8_t> text, std::size_t at) {
    if (at == 0 || at > text.size())
        return 0;
    const std::uint8_t last = text[at - 1];
    if (last == '\n')
        return at >= 2 && text[at - 2] == '\r' ? 2 : 1;
    if (last == '\r')
        return at < text.size() && text[at] == '\n' ? 0 : 1;
    if (at >= 3 && breakAt(text, at - 3).length == 3)
        return 3;
    return 0;
}

} // namespace orvantel
