#pragma once

#include <QStringView>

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

// The address space the Markdown preview of `text` may take at its peak: a few ten bytes for each
// character (the source in UTF-8, its syntax tree, the rendered document's text and formats), and
// a block or a table cell of its own with layout for each line and each "|". Measured with the real
// preview at 1 and 10 MB (see the memory table of markdown_responsiveness_benchmark), with room
// to spare: where Qt's layout runs out of memory the process cannot recover, so a preview that
// would not fit is refused before it starts.
std::uint64_t previewCost(QStringView text);

// The address space the editor takes to insert `text` (a paste, a drop): its characters in the
// document and in the undo stack, and a block with its layout for each line. Measured with a
// QPlainTextEdit at 10 MB (16 bytes a character for prose, 240 for one-letter lines), with room
// to spare.
std::uint64_t editorInsertCost(QStringView text);

} // namespace orvantel
