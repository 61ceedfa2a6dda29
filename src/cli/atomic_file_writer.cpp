#include "cli/atomic_file_writer.h"

#include "cli/cli_failure.h"
#include "cli/interrupt_cleanup.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvantel::cli {

AtomicFileWriter::AtomicFileWriter(const std::string& target, codec::AtomicFile::NewFileAccess access)
    : shownName_("'" + target + "'") {
    if (const int error = codec::refusedReplacement(target.c_str()); error != 0)
        failSystem("cannot replace " + shownName_, error);
    if (const int error = file_.open(target, access); error != 0)
        failAt(error);
    // Registered for the whole run: only on filesystems without unnamed files does the staging
    // file have a name before commit, and the handler removes it only while it names this file.
    registerStagingFile(&file_);
}

AtomicFileWriter::~AtomicFileWriter() { registerStagingFile(nullptr); }

void AtomicFileWriter::failAt(int error) {
    registerStagingFile(nullptr);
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

void AtomicFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (const int error = file_.write(bytes); error != 0)
        failAt(error);
}

bool AtomicFileWriter::stagingHasName() const { return file_.stagingHasName(); }

void AtomicFileWriter::commit() {
    const int error = file_.commit();
    registerStagingFile(nullptr);
    if (error != 0)
        failAt(error);
}

} // namespace orvantel::cli
