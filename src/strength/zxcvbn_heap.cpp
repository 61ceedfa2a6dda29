#include "strength/zxcvbn_heap.h"

#include "codec/secure_buffer.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace orvantel::strength {

namespace {

// Each block starts with its size, so that free knows how much to wipe; the offset keeps malloc's
// alignment.
constexpr std::size_t header = alignof(std::max_align_t);
static_assert(header >= sizeof(std::size_t));

std::atomic<std::size_t> blocksWiped{0};

void* wipingMalloc(std::size_t size) {
    if (size > SIZE_MAX - header) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(header + size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + header;
}

void* wipingCalloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > (SIZE_MAX - header) / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = wipingMalloc(count * size);
    if (block != nullptr)
        std::memset(block, 0, count * size);
    return block;
}

void wipingFree(void* pointer) {
    if (pointer == nullptr)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    codec::wipe(block, header + size);
    std::free(block);
    blocksWiped.fetch_add(1, std::memory_order_relaxed);
}

struct Slot {
    void** address;
    void* target;
};

// Other ways into the heap, whose blocks would then meet our free (or ours theirs): with any of
// them imported nothing is redirected.
bool otherAllocatorCall(std::string_view name) {
    for (std::string_view other : {"realloc", "reallocarray", "strdup", "strndup", "posix_memalign", "aligned_alloc",
                                   "memalign", "valloc", "pvalloc", "malloc_usable_size"})
        if (name == other)
            return true;
    return false;
}

std::size_t symbolIndex(ElfW(Xword) relocationInfo) {
#if __ELF_NATIVE_CLASS == 64
    return ELF64_R_SYM(relocationInfo);
#else
    return ELF32_R_SYM(relocationInfo);
#endif
}

template <typename Relocation>
bool collect(const Relocation* first, std::size_t bytes, ElfW(Addr) base, const ElfW(Sym) * symbols, const char* names,
             std::vector<Slot>& slots) {
    for (std::size_t i = 0; i < bytes / sizeof(Relocation); ++i) {
        const std::size_t index = symbolIndex(first[i].r_info);
        if (index == 0)
            continue;
        const std::string_view name = names + symbols[index].st_name;
        void* target = name == "malloc"   ? reinterpret_cast<void*>(&wipingMalloc)
                       : name == "calloc" ? reinterpret_cast<void*>(&wipingCalloc)
                       : name == "free"   ? reinterpret_cast<void*>(&wipingFree)
                                          : nullptr;
        if (otherAllocatorCall(name))
            return false;
        if (target != nullptr)
            slots.push_back({reinterpret_cast<void**>(base + first[i].r_offset), target});
    }
    return true;
}

// Rewrites the loaded zxcvbn's import slots for malloc, calloc and free. They lie in the part that
// the dynamic linker makes read-only once it has filled them (RELRO); that part is opened for the
// write and closed again.
int redirectZxcvbn(dl_phdr_info* info, std::size_t, void* data) {
    auto& redirected = *static_cast<bool*>(data);
    const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::string_view file = path.substr(path.rfind('/') + 1);
    if (!file.starts_with("libzxcvbn.so"))
        return 0;
    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn)* dynamic = nullptr;
    ElfW(Addr) relroStart = 0, relroEnd = 0;
    std::vector<std::pair<ElfW(Addr), ElfW(Addr)>> writable; // the data segments
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + segment.p_vaddr);
        else if (segment.p_type == PT_GNU_RELRO) {
            relroStart = base + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        } else if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0)
            writable.push_back({base + segment.p_vaddr, base + segment.p_vaddr + segment.p_memsz});
    }
    if (dynamic == nullptr)
        return 1;
    // glibc relocates these addresses in place where the dynamic section is writable, not where
    // it is read-only.
    const auto at = [base](ElfW(Addr) value) { return value < base ? value + base : value; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    ElfW(Addr) plt = 0, rela = 0, rel = 0;
    std::size_t pltBytes = 0, relaBytes = 0, relBytes = 0;
    ElfW(Sxword) pltKind = DT_RELA;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(at(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            plt = at(entry->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            pltBytes = entry->d_un.d_val;
            break;
        case DT_PLTREL:
            pltKind = static_cast<ElfW(Sxword)>(entry->d_un.d_val);
            break;
        case DT_RELA:
            rela = at(entry->d_un.d_ptr);
            break;
        case DT_RELASZ:
            relaBytes = entry->d_un.d_val;
            break;
        case DT_REL:
            rel = at(entry->d_un.d_ptr);
            break;
        case DT_RELSZ:
            relBytes = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (symbols == nullptr || names == nullptr)
        return 1;
    std::vector<Slot> slots;
    bool safe = true;
    if (plt != 0 && pltKind == DT_RELA)
        safe = safe && collect(reinterpret_cast<const ElfW(Rela)*>(plt), pltBytes, base, symbols, names, slots);
    if (plt != 0 && pltKind == DT_REL)
        safe = safe && collect(reinterpret_cast<const ElfW(Rel)*>(plt), pltBytes, base, symbols, names, slots);
    if (rela != 0)
        safe = safe && collect(reinterpret_cast<const ElfW(Rela)*>(rela), relaBytes, base, symbols, names, slots);
    if (rel != 0)
        safe = safe && collect(reinterpret_cast<const ElfW(Rel)*>(rel), relBytes, base, symbols, names, slots);
    if (!safe || slots.empty())
        return 1;
    // Import slots lie in a data segment; anything else is a layout this does not know.
    for (const Slot& slot : slots) {
        const auto address = reinterpret_cast<ElfW(Addr)>(slot.address);
        if (std::none_of(writable.begin(), writable.end(), [address](const auto& range) {
                return address >= range.first && address + sizeof(void*) <= range.second;
            }))
            return 1;
    }
    // All slots or none: our free must never meet a block of the C library's malloc. The dynamic
    // linker has made the whole pages of RELRO read-only, and only those.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t lockedStart = relroStart & ~(page - 1), lockedEnd = relroEnd & ~(page - 1);
    std::vector<void*> opened;
    const auto closeAgain = [&] {
        for (void* start : opened)
            (void)::mprotect(start, page, PROT_READ); // a page left writable would harm nothing
    };
    for (const Slot& slot : slots) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(slot.address) & ~(page - 1);
        void* pageStart = reinterpret_cast<void*>(start);
        if (start < lockedStart || start + page > lockedEnd
            || std::find(opened.begin(), opened.end(), pageStart) != opened.end())
            continue;
        if (::mprotect(pageStart, page, PROT_READ | PROT_WRITE) != 0) {
            closeAgain();
            return 1;
        }
        opened.push_back(pageStart);
    }
    for (const Slot& slot : slots)
        *slot.address = slot.target;
    closeAgain();
    redirected = true;
    return 1;
}

} // namespace

bool wipeZxcvbnHeap() {
    static std::once_flag once;
    static bool redirected = false;
    std::call_once(once, [] { ::dl_iterate_phdr(&redirectZxcvbn, &redirected); });
    return redirected;
}

std::size_t zxcvbnBlocksWiped() { return blocksWiped.load(std::memory_order_relaxed); }

} // namespace orvantel::strength
