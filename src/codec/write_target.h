#pragma once

#include "codec/unique_fd.h"

#include <sys/stat.h>

#include <string>

namespace orvantel::codec {

// Where a write to a path lands, found the way the kernel would find it for this process: the
// folder is opened by the kernel, but the final component's symbolic links are followed here, one
// at a time, and only where the kernel itself would follow them under fs.protected_symlinks (read
// live from /proc/sys/fs). Every later step works relative to folder, so the entry that was
// checked is the entry that is written.
struct WriteTarget {
    UniqueFd folder;          // O_PATH descriptor of the folder that holds the entry
    std::string folderPath;   // for messages and for following relative links
    std::string name;         // the entry in folder: never empty, never containing '/'
    bool exists = false;      // the entry exists; info describes it (not a link, unless opaque)
    bool throughLink = false; // reached by following at least one symbolic link
    bool opaque = false;      // a /proc magic link (pipe:[...]): only the kernel can follow it
    struct stat info = {};
    struct stat folderInfo = {};
};

// 0 or an errno: EACCES where the kernel would refuse to follow a link, ELOOP after too many.
[[nodiscard]] int resolveWriteTarget(const std::string& path, WriteTarget& target);

// What the kernel's fs.protected_fifos and fs.protected_regular refuse to an O_CREAT open of an
// existing entry: one that another user owns, in a sticky folder others may write to, unless the
// folder's owner owns it too. Planted regular files are refused whatever the setting: in such a
// folder their owner would keep the entry, so replacing them cannot be what the user meant, and
// as root it would hand over the new content.
bool isPlantedInStickyFolder(const WriteTarget& target);

} // namespace orvantel::codec
