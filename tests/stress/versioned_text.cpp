#include "versioned_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace orvantel::stress {

namespace {

constexpr std::string_view headerPrefix = "version ";

// Words of every UTF-8 length, so that both the UTF-8 and the UTF-16 forms are exercised.
// clang-format 14 and 19 measure the width of characters beyond the BMP differently.
// clang-format off
constexpr std::string_view words[] = {
    "ledger", "harbour", "café", "naïve", "Straße", "日本語",  "текст", "ωμέγα",   "emoji😀", "🔒lock",
    "quartz", "zephyr",  "über", "ñandú", "漢字",   "données", "kryp",  "orchard", "velvet", "𝄞clef",
};
// clang-format on

} // namespace

std::string versionHeader(unsigned version) {
    // Ten zero-padded digits hold any 32-bit version and keep the header at 19 bytes: version 7
    // gives "version 0000000007" and a newline.
    char line[64];
    const int length = std::snprintf(line, sizeof line, "version %010u\n", version);
    return std::string(line, static_cast<std::size_t>(length));
}

namespace {

std::string footer(unsigned version) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "\nend of version %010u", version);
    return std::string(line, static_cast<std::size_t>(length));
}

// The shared body, built once per size: pseudo-random words in lines of varying length.
const std::string& body(std::size_t bytes) {
    // Only the latest size is cached and without locking. A call with another size rewrites the
    // text behind references returned earlier, so callers copy it at once.
    static std::size_t builtFor = 0;
    static std::string text;
    if (builtFor == bytes && !text.empty())
        return text;
    text.clear();
    text.reserve(bytes + 64);
    // The xorshift state must not start at zero, or it would stay zero.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::size_t lineLength = 0;
    while (text.size() < bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text += words[state % std::size(words)];
        lineLength += 1;
        // The top four bits add 0 to 15 to the limit, so a line breaks after 7 to 22 words; the
        // last may be shorter.
        text += lineLength > 6 + (state >> 60) ? '\n' : ' ';
        if (text.back() == '\n')
            lineLength = 0;
    }
    builtFor = bytes;
    return text;
}

} // namespace

std::string versionedText(unsigned version, std::size_t bytes) {
    const std::string& shared = body(bytes);
    std::string text = versionHeader(version);
    text.reserve(text.size() + shared.size() + 32);
    text += shared;
    text += footer(version);
    return text;
}

std::optional<unsigned> announcedVersion(std::string_view text) {
    if (!text.starts_with(headerPrefix))
        return std::nullopt;
    text.remove_prefix(headerPrefix.size());
    unsigned version = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + std::min<std::size_t>(text.size(), 10),
                                              version);
    // Exactly ten digits must be consumed: "version 42" stops after two and gives nothing, and
    // 9999999999 overflows a 32-bit unsigned and gives nothing too.
    if (error != std::errc() || end != text.data() + 10)
        return std::nullopt;
    return version;
}

} // namespace orvantel::stress
