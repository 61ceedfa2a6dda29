/*
 * Searches the process's own memory for given byte strings and reports where copies of them lie.
 * The memory map is parsed into readable mappings, those are narrowed to runs of resident pages,
 * and the runs are read in overlapping chunks that are searched for one needle after another. The
 * tail of the excluded region serves as the read buffer. Hits inside that region are dropped,
 * which covers both needles kept there and whatever the buffer has just read. Other threads are
 * not paused, so memory can change while the scan runs.
 */
#include "memory_scan.h"

#include "codec/secure_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvantel::stress {

namespace {

constexpr std::size_t chunkBytes = std::size_t{1} << 20;
constexpr std::uint64_t largestScanned = std::uint64_t{64} << 30;

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string line;
};

std::vector<Mapping> readableMappings() {
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.empty() || permissions[0] != 'r' || line.find("[vvar]") != std::string::npos
            || line.find("[vsyscall]") != std::string::npos)
            continue;
        const auto dash = range.find('-');
        // Addresses are hexadecimal without a prefix and the end is exclusive: "1000-3000 r--p"
        // gives 0x1000 and 0x3000, 8192 bytes.
        Mapping mapping{std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16), line};
        if (mapping.end - mapping.start <= largestScanned)
            mappings.push_back(mapping);
    }
    return mappings;
}

// Resident pages only: pages never touched hold zeros, and reading them would populate them.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> residentRanges(const Mapping& mapping) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    std::vector<unsigned char> resident;
    // One window of 1 GiB at a time bounds the residency vector: with 4 KiB pages it has 262144
    // entries. The window is a whole number of pages, so base stays page-aligned, as mincore
    // requires.
    constexpr std::size_t window = std::size_t{1} << 30;
    for (std::uintptr_t base = mapping.start; base < mapping.end; base += window) {
        const std::size_t length = std::min<std::size_t>(window, mapping.end - base);
        resident.assign((length + page - 1) / page, 0);
        if (::mincore(reinterpret_cast<void*>(base), length, resident.data()) != 0) {
            ranges.emplace_back(base, base + length); // cannot tell: read it all
            continue;
        }
        for (std::size_t i = 0; i < resident.size(); ++i) {
            // Only the lowest bit of each entry tells residency; the others are reserved.
            if (!(resident[i] & 1))
                continue;
            const std::uintptr_t from = base + i * page;
            // Adjacent pages are merged, also across windows, because a needle that straddles two
            // ranges would be missed. Resident pages 0, 1 and 3 give two ranges: pages 0 to 1, and
            // page 3.
            if (!ranges.empty() && ranges.back().second == from)
                ranges.back().second = from + page;
            else
                ranges.emplace_back(from, from + page);
        }
    }
    return ranges;
}

std::string printable(const char* bytes, std::size_t size) {
    std::string text(bytes, size);
    // Bytes above 0x7F become '.' whether char is signed (they are then below 0x20) or unsigned
    // (above 0x7E).
    for (char& c : text)
        if (c < 0x20 || c > 0x7E)
            c = '.';
    return text;
}

} // namespace

ExcludedRegion::ExcludedRegion(std::size_t bytes) : size_(bytes) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("mmap failed");
    data_ = static_cast<char*>(mapped);
}

ExcludedRegion::~ExcludedRegion() {
    // Wiping has to come before munmap, after which the address range may no longer be touched.
    codec::wipe(data_, size_);
    ::munmap(data_, size_);
}

bool ExcludedRegion::contains(std::uintptr_t address) const {
    const auto start = reinterpret_cast<std::uintptr_t>(data_);
    return address >= start && address < start + size_;
}

// The result runs parallel to the needles: hits[n] belongs to needles[n] and is empty when nothing
// was found. A needle whose own bytes lie outside the excluded region is itself reported.
std::vector<std::vector<MemoryHit>> findInOwnMemory(const std::vector<std::string_view>& needles,
                                                    const ExcludedRegion& excluded) {
    std::size_t longest = 0;
    for (std::string_view needle : needles)
        longest = std::max(longest, needle.size());
    // The chunk buffer lives in the excluded region too: it will hold what it found.
    if (excluded.size() < 2 * chunkBytes + longest)
        throw std::runtime_error("excluded region too small for the scan buffer");
    // The scan overwrites this tail although the region is passed as const. The size check leaves
    // at least chunkBytes in front of it for the caller's bytes.
    char* buffer = excluded.data() + excluded.size() - (chunkBytes + longest);

    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        throw std::runtime_error("cannot open /proc/self/mem");
    std::vector<std::vector<MemoryHit>> hits(needles.size());
    for (const Mapping& mapping : readableMappings()) {
        for (const auto& [from, to] : residentRanges(mapping)) {
            // Chunks overlap by the longest needle, so a copy across a chunk border is found once.
            for (std::uintptr_t at = from; at < to; at += chunkBytes) {
                const std::size_t wanted = std::min<std::size_t>(chunkBytes + longest, to - at);
                // The file offset in /proc/self/mem is the virtual address itself. A failed read
                // skips this chunk alone, for instance when the mapping has gone since the map was
                // read.
                const ssize_t got = ::pread(memory, buffer, wanted, static_cast<off_t>(at));
                if (got <= 0)
                    continue;
                const std::string_view chunk(buffer, static_cast<std::size_t>(got));
                for (std::size_t n = 0; n < needles.size(); ++n) {
                    const std::string_view needle = needles[n];
                    for (std::size_t found = chunk.find(needle); found != std::string_view::npos;
                         found = chunk.find(needle, found + 1)) {
                        const std::uintptr_t address = at + found;
                        if (found >= chunkBytes && at + chunkBytes < to)
                            break; // the next chunk reports it
                        if (excluded.contains(address))
                            continue;
                        const std::size_t before = std::min<std::size_t>(found, 24);
                        // With a 16-byte needle at offset 10 of a full chunk, before is 10 and
                        // after is 40, so the context has 50 characters.
                        const std::size_t after = std::min<std::size_t>(chunk.size() - found, needle.size() + 24);
                        hits[n].push_back(
                            {address, mapping.line, printable(chunk.data() + found - before, before + after)});
                    }
                }
            }
        }
    }
    ::close(memory);
    // The buffer still holds the last memory read, so it is cleared before the caller gets the
    // region back.
    codec::wipe(buffer, chunkBytes + longest);
    return hits;
}

} // namespace orvantel::stress
