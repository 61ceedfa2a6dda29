#pragma once

#include <QString>

#include <ctime>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace orvantel {

// What a file was when the editor last read or wrote it. Another program that replaces the file
// changes its inode; one that rewrites it in place changes its size or its modification time,
// which is compared to the nanosecond.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& status);
    friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

// The identity of the file at `path` now, following symbolic links; nothing when there is none.
std::optional<FileIdentity> identifyFile(const QString& path);

} // namespace orvantel
