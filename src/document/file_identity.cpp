/*
 * Turns stat() results into comparable values, so that two taken at different times tell whether a
 * path still holds the same unchanged file.
 */
#include "document/file_identity.h"

#include "document/local_path.h"

#include <QFile>

namespace orvantel {

FileIdentity FileIdentity::of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    // timespec has no operator== of its own, so its seconds and nanoseconds are compared one by
    // one.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec
           && a.modified.tv_nsec == b.modified.tv_nsec;
}

std::optional<FileIdentity> identifyFile(const QString& path) {
    struct stat status = {};
    if (::stat(localPathBytes(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity::of(status);
}

} // namespace orvantel
