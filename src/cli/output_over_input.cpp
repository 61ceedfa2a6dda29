/*
 * Compares the identity of the opened input with that of the output; an input that is not a
 * regular file passes unchecked.
 */
#include "cli/output_over_input.h"

#include "cli/cli_failure.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvantel::cli {

void refuseOutputOverInput(const InputSource& input, const std::optional<std::string>& output) {
    struct stat in = {};
    if (::fstat(input.fd(), &in) != 0 || !S_ISREG(in.st_mode))
        return;
    struct stat out = {};
    // stat follows symbolic links, so a link to the input is caught; an output that does not exist
    // yet passes.
    const bool found = output ? ::stat(output->c_str(), &out) == 0 : ::fstat(STDOUT_FILENO, &out) == 0;
    if (found && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        failUsage("cannot decrypt " + input.name()
                  + " onto itself: " + (output ? "'" + *output + "'" : std::string("standard output"))
                  + " is the same file; the text would replace the encrypted document");
}

} // namespace orvantel::cli
