/*
 * Works out, in bytes of address space, what is left to the process and what a text would take.
 * Both estimates scan the text once, without copying it, and charge a fixed amount per UTF-16 unit
 * plus a much larger one per break.
 */
#include "document/memory_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace orvantel {

std::optional<std::uint64_t> addressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // Stays 0 when the status file cannot be read, so the whole limit then counts as left.
    std::uint64_t used = 0;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned long long kib = 0;
            if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) {
                used = kib * 1024;
                break;
            }
        }
        std::fclose(status);
    }
    // Usage can exceed a limit lowered later; the unsigned subtraction would then wrap to a huge
    // number.
    return used >= limit.rlim_cur ? 0 : limit.rlim_cur - used;
}

namespace {

constexpr std::uint64_t previewCostPerCharacter = 48;
constexpr std::uint64_t previewCostPerLineOrCell = 600;
constexpr std::uint64_t editorCostPerCharacter = 24;
constexpr std::uint64_t editorCostPerLine = 600;

template <typename Counts>
std::uint64_t countOf(QStringView text, Counts counts) {
    const char16_t* begin = text.utf16();
    return std::uint64_t(std::count_if(begin, begin + text.size(), counts));
}

} // namespace

std::uint64_t previewCost(QStringView text) {
    const std::uint64_t breaks = countOf(text, [](char16_t c) { return c == u'\n' || c == u'|'; });
    // For "a|b" and a newline: 4 units and 2 breaks, 4 * 48 + 2 * 600 = 1392 bytes.
    return std::uint64_t(text.size()) * previewCostPerCharacter + breaks * previewCostPerLineOrCell;
}

std::uint64_t editorInsertCost(QStringView text) {
    // Any of "\n", "\r", U+2028 and U+2029 may end a block.
    const std::uint64_t breaks = countOf(
        text, [](char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; });
    // A "\r\n" pair counts as two breaks, which only raises the estimate.
    return std::uint64_t(text.size()) * editorCostPerCharacter + breaks * editorCostPerLine;
}

} // namespace orvantel
