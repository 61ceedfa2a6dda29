/*
 * Fills a memory region that the scan skips with a random password and a text holding a random
 * phrase, then looks for further copies in the process and tells whose buffer each lay in. The
 * constructor lays the secrets out back to back and keeps only views into the region. The order of
 * needles() ties scan() to describe(): the nth list of hits belongs to the nth needle. Holders are
 * judged from AddressSanitizer's allocation and free stacks; without it they stay unknown.
 */
#include "hygiene_secrets.h"

#include <QByteArray>

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse the call.
#define ORVANTEL_ASAN 1
#endif
#ifdef ORVANTEL_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <dlfcn.h>

#ifdef ORVANTEL_ASAN
// Qt is built without frame pointers; only the slow unwinder follows a stack through it, which
// holderOf() needs. Options given in ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace orvantel::stress {

namespace {

// Draws the word in place, so no second copy arises, and moves `at` past it for the next writer. A
// short read aborts like an error.
std::string_view randomWord(char*& at, std::size_t length) {
    if (::getrandom(at, length, 0) != static_cast<ssize_t>(length))
        std::abort();
    // The unsigned cast keeps the remainder non-negative: byte 200 gives 18, hence 's', where a
    // signed char of -56 would give -4 and a character outside a-z.
    for (std::size_t i = 0; i < length; ++i)
        at[i] = static_cast<char>('a' + static_cast<unsigned char>(at[i]) % 26);
    const std::string_view word(at, length);
    at += length;
    return word;
}

std::string_view append(char*& at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    const std::string_view copy(at, bytes.size());
    at += bytes.size();
    return copy;
}

// Writes little-endian UTF-16, as QString holds it on such a machine: "ab" becomes 61 00 62 00.
// This is right for ASCII only, which randomWord() guarantees.
std::string_view utf16(char*& at, std::string_view ascii) {
    const char* start = at;
    for (char c : ascii) {
        *at++ = c;
        *at++ = '\0';
    }
    return {start, ascii.size() * 2};
}

} // namespace

Secrets::Secrets() {
    char* at = region_.data();
    passwordUtf8_ = randomWord(at, 40);
    phraseUtf8_ = randomWord(at, 16);
    // The needle is the phrase rather than the whole text, so a fragment of the text that contains
    // it still counts as a copy.
    const char* textStart = at;
    append(at, "Diary. The code word was ");
    append(at, phraseUtf8_);
    append(at, ", said twice to be sure: \xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80.\n");
    textUtf8_ = std::string_view(textStart, static_cast<std::size_t>(at - textStart));
    passwordUtf16_ = utf16(at, passwordUtf8_);
    phraseUtf16_ = utf16(at, phraseUtf8_);
    // The end of the reversed password: the strength rating matches words backwards too, and a
    // freed block keeps all but its first 16 bytes.
    const char* reversedStart = at;
    // For 40 bytes, i runs from 23 down to 0, which leaves out the first 16 bytes of the reversed
    // password. Testing before decrementing ends the loop at zero despite the unsigned type.
    for (std::size_t i = passwordUtf8_.size() - 16; i-- > 0;)
        *at++ = passwordUtf8_[i];
    passwordReversed_ = std::string_view(reversedStart, passwordUtf8_.size() - 16);
}

// The length must be passed: the view has no terminator, and the phrase follows directly in the
// region.
QString Secrets::password() const { return QString::fromUtf8(passwordUtf8_.data(), passwordUtf8_.size()); }
QString Secrets::text() const { return QString::fromUtf8(textUtf8_.data(), textUtf8_.size()); }

std::vector<Secrets::Needle> Secrets::needles() const {
    return {{"password (UTF-8)", passwordUtf8_},
            {"password (UTF-16)", passwordUtf16_},
            {"phrase of the text (UTF-8)", phraseUtf8_},
            {"phrase of the text (UTF-16)", phraseUtf16_},
            {"password reversed, from its 17th byte (UTF-8)", passwordReversed_}};
}

std::vector<std::vector<MemoryHit>> Secrets::scan() const {
    std::vector<std::string_view> bytes;
    // The needles are temporaries, but their views point into region_ and stay valid after this
    // loop.
    for (const Needle& needle : needles())
        bytes.push_back(needle.bytes);
    return findInOwnMemory(bytes, region_);
}

// `hits` must come from scan(), since it is indexed by needle without a check. No hits give an
// empty string.
std::string Secrets::describe(const std::vector<std::vector<MemoryHit>>& hits) const {
    std::string report;
    const std::vector<Needle> all = needles();
    for (std::size_t n = 0; n < all.size(); ++n) {
        for (const MemoryHit& hit : hits[n]) {
            report += std::string("\n  ") + all[n].name + " at 0x"
                      + QByteArray::number(qulonglong(hit.address), 16).toStdString() + ", held by "
                      + nameOf(holderOf(hit.address)) + ", in [" + hit.mapping + "]: " + hit.context;
#ifdef ORVANTEL_ASAN
            std::fprintf(stderr, "--- %s at %p:\n", all[n].name, reinterpret_cast<void*>(hit.address));
            __asan_describe_address(reinterpret_cast<void*>(hit.address));
#endif
        }
    }
    return report;
}

#ifdef ORVANTEL_ASAN
namespace {

struct Stack {
    void* frames[64];
    std::size_t size = 0;
};

// Size stays 0 for a block that has not been freed, which holderOf() uses to tell live blocks
// apart.
Stack freedStack(std::uintptr_t address) {
    Stack stack;
    int thread = 0;
    stack.size = __asan_get_free_stack(reinterpret_cast<void*>(address), stack.frames, std::size(stack.frames),
                                       &thread);
    return stack;
}

Stack allocatedStack(std::uintptr_t address) {
    Stack stack;
    int thread = 0;
    stack.size = __asan_get_alloc_stack(reinterpret_cast<void*>(address), stack.frames, std::size(stack.frames),
                                        &thread);
    return stack;
}

// The first frame that is neither the allocator's interceptor nor in QtCore's containers or the C
// and C++ runtimes: the code whose buffer it was. False if there is none.
bool ownerFrame(const Stack& stack, Dl_info& owner) {
    for (std::size_t i = 1; i < stack.size; ++i) { // frame 0 is the allocator's interceptor
        // A frame holds a return address, which may already belong to the next function when the
        // call was the last instruction; one byte back lies inside the call.
        Dl_info info{};
        if (::dladdr(static_cast<char*>(stack.frames[i]) - 1, &info) == 0 || !info.dli_fname)
            continue;
        const std::string_view object = info.dli_fname;
        if (object.find("libQt6Core") != std::string_view::npos || object.find("libc.so") != std::string_view::npos
            || object.find("libstdc++") != std::string_view::npos || object.find("ld-linux") != std::string_view::npos)
            continue;
        owner = info;
        return true;
    }
    return false;
}

} // namespace
#endif

Holder holderOf([[maybe_unused]] std::uintptr_t address) {
#ifdef ORVANTEL_ASAN
    Stack stack = freedStack(address);
    if (stack.size == 0)
        stack = allocatedStack(address);
    Dl_info self{}, owner{};
    if (::dladdr(reinterpret_cast<void*>(&holderOf), &self) == 0 || !ownerFrame(stack, owner))
        return Holder::unknown;
    // Compares load addresses, so code linked into the same module as holderOf() counts as the
    // project's.
    return owner.dli_fbase == self.dli_fbase ? Holder::project : Holder::library;
#else
    return Holder::unknown;
#endif
}

bool isTemporaryOf([[maybe_unused]] std::uintptr_t address, [[maybe_unused]] std::string_view function) {
#ifdef ORVANTEL_ASAN
    // A live block has no free stack and gives false, as does a frame whose symbol dladdr cannot
    // name.
    Dl_info freed{}, allocated{};
    return ownerFrame(freedStack(address), freed) && ownerFrame(allocatedStack(address), allocated) && freed.dli_sname
           && allocated.dli_sname && function == freed.dli_sname && function == allocated.dli_sname;
#else
    return false;
#endif
}

const char* nameOf(Holder holder) {
    switch (holder) {
    case Holder::project:
        return "the project";
    case Holder::library:
        return "Qt or another library";
    case Holder::unknown:
        break;
    }
    return "no telling";
}

// Also true for an empty outer list.
bool nothingFound(const std::vector<std::vector<MemoryHit>>& hits) {
    return std::all_of(hits.begin(), hits.end(), [](const auto& found) { return found.empty(); });
}

} // namespace orvantel::stress
