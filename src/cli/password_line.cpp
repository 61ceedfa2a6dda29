/*
 * Collects one line in a wiped buffer, also wiping the stack copy of each byte it stores.
 */
#include "cli/password_line.h"

#include "cli/cli_failure.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace orvantel::cli {

std::optional<codec::SecureBytes> readPasswordLine(int fd, const std::string& name) {
    codec::SecureBytes line;
    // Tells an empty line, which is returned as an empty password, from a source that ended at
    // once.
    bool sawAnything = false;
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            failSystem("cannot read the password from " + name, error);
        }
        if (count == 0)
            break;
        sawAnything = true;
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            break;
        }
        // Tested after the line break, so exactly 65536 bytes followed by "\n" still pass; a "\r"
        // counts towards the limit.
        if (line.size() == maxPasswordLine) {
            codec::wipe(&byte, sizeof byte);
            failUsage("the password line in " + name + " is longer than 64 KiB; a password is one short line");
        }
        line.push_back(byte);
        codec::wipe(&byte, sizeof byte);
    }
    if (!sawAnything)
        return std::nullopt;
    return line;
}

} // namespace orvantel::cli
