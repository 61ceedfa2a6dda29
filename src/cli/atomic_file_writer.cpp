#include "cli/atomic_file_writer.h"

#include "cli/cli_failure.h"
#include "cli/interrupt_cleanup.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvantel::cli {

AtomicFileWriter::AtomicFileWriter(const std::string& target) : shownName_("'" + target + "'")
{
    if (const int error = file_.open(target); error != 0)
        failAt(error);
    // Registered for the whole run: the name may exist from the start (filesystems without unnamed
    // files) or only during commit, and it never names anything but a staging file of this target.
    registerTemporaryFile(file_.stagingPath().c_str());
}

AtomicFileWriter::~AtomicFileWriter()
{
    registerTemporaryFile(nullptr);
}

void AtomicFileWriter::failAt(int error)
{
    registerTemporaryFile(nullptr);
    switch (file_.failedStep()) {
    case codec::AtomicFile::Step::permissions:
        failSystem("cannot set the permissions of " + shownName_, error);
    case codec::AtomicFile::Step::replace:
        failSystem("cannot replace " + shownName_, error);
    case codec::AtomicFile::Step::syncFolder:
        failSystem("cannot sync the folder of " + shownName_, error);
    default:
        failSystem("cannot write " + shownName_, error);
    }
}

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes)
{
    if (const int error = file_.write(bytes); error != 0)
        failAt(error);
}

bool AtomicFileWriter::stagingHasName() const
{
    struct stat info {};
    return ::lstat(file_.stagingPath().c_str(), &info) == 0 || errno != ENOENT;
}

void AtomicFileWriter::commit()
{
    const int error = file_.commit();
    registerTemporaryFile(nullptr);
    if (error != 0)
        failAt(error);
}

} // namespace orvantel::cli
