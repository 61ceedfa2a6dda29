#pragma once

#include "memory_scan.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace orvantel::stress {

// The secrets of one run, drawn at random so that no copy exists in the program's image, kept in
// memory that the scan skips. password() and text() hand out the copies a user's typing would make.
class Secrets {
public:
    Secrets();

    QString password() const;
    QString text() const;
    std::string_view passwordUtf8() const { return passwordUtf8_; }
    std::string_view textUtf8() const { return textUtf8_; }

    struct Needle {
        const char* name;
        std::string_view bytes;
    };
    std::vector<Needle> needles() const;

    // Every copy of every needle in the process's memory outside the secrets' own region.
    std::vector<std::vector<MemoryHit>> scan() const;

    // One line per copy; under AddressSanitizer also where each was allocated and freed, on
    // standard error.
    std::string describe(const std::vector<std::vector<MemoryHit>>& hits) const;

private:
    ExcludedRegion region_{std::size_t{4} << 20};
    std::string_view passwordUtf8_, passwordUtf16_, phraseUtf8_, phraseUtf16_, textUtf8_, passwordReversed_;
};

bool nothingFound(const std::vector<std::vector<MemoryHit>>& hits);

// Whose buffer a copy lies in, judged under AddressSanitizer from the stack that freed it (or,
// while it lives, allocated it): the first frame past the allocator that is neither in QtCore's
// containers nor in the C and C++ runtimes. In this program's own code, the project held it; in
// QtGui, QtWidgets or another library, that library did. Without AddressSanitizer, or for memory
// outside the heap, there is no telling.
enum class Holder { project, library, unknown };
Holder holderOf(std::uintptr_t address);
const char* nameOf(Holder holder);

// Whether the copy at `address` lay in a temporary of one library function: a buffer that
// `function` (its mangled name, as the library exports it) allocated and freed itself, as far as
// the frames past QtCore's containers show. Only AddressSanitizer can tell; without it, false.
bool isTemporaryOf(std::uintptr_t address, std::string_view function);

} // namespace orvantel::stress
