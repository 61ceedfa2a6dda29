#pragma once

#include <cstdint>
#include <optional>

namespace orvantel {

// The address space this process may still take: its soft RLIMIT_AS less its VmSize. Nothing when
// no limit is set, where only the kernel's overcommit and the OOM killer decide.
std::optional<std::uint64_t> addressSpaceLeft();

// The address space opening and showing a document takes, per byte of its file: the file and the
// text it decrypts to while it is read, then the editor's document (UTF-16, blocks, layout), the
// state's copy and the allocator's slack. Measured with the real window on 20 and 80 MB texts
// (9.3 at 80 MB, base64 making four bytes of file of three of text), with room to spare.
inline constexpr std::uint64_t openCostPerFileByte = 11;

} // namespace orvantel
