#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvantel::stress {

// Memory that the scan never reports: it holds the very bytes searched for. Mapped apart from the
// heap, so no copy of a secret lands in it by accident, and unmapped (after wiping) when dropped.
class ExcludedRegion {
public:
    explicit ExcludedRegion(std::size_t bytes);
    ~ExcludedRegion();
    ExcludedRegion(const ExcludedRegion&) = delete;
    ExcludedRegion& operator=(const ExcludedRegion&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool contains(std::uintptr_t address) const;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

struct MemoryHit {
    std::uintptr_t address = 0;
    std::string mapping; // the line of /proc/self/maps it lies in
    std::string context; // the bytes around it, printable ASCII or '.'
};

// Every occurrence of each needle in the process's own resident, readable memory, read through
// /proc/self/mem so that no unreadable page is touched and sanitizers see no access. Mappings
// larger than 64 GiB are sanitizer reservations, not data, and are skipped.
std::vector<std::vector<MemoryHit>> findInOwnMemory(const std::vector<std::string_view>& needles,
                                                    const ExcludedRegion& excluded);

} // namespace orvantel::stress
