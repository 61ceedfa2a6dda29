#include "cli/password_source.h"

#include "cli/cli_failure.h"
#include "cli/password_line.h"
#include "cli/terminal_password.h"
#include "cli/weak_password_warning.h"
#include "codec/unique_fd.h"
#include "codec/utf8_validation.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

namespace orvantel::cli {

namespace {

codec::SecureBytes fromLine(int fd, const std::string& name) {
    std::optional<codec::SecureBytes> line = readPasswordLine(fd, name);
    // An empty source usually means the program meant to supply the password failed.
    if (!line)
        failUsage("no password in " + name);
    return std::move(*line);
}

codec::SecureBytes fromTerminal(PasswordUse use) {
    codec::SecureBytes password = askPasswordOnTerminal("Password: ");
    if (use == PasswordUse::protectNew) {
        const codec::SecureBytes repeated = askPasswordOnTerminal("Repeat password: ");
        if (repeated != password)
            failUsage("passwords do not match");
    }
    return password;
}

// The editor takes a password as Unicode text and never accepts an empty one; a document locked
// with anything else could be opened by kryp alone.
void requireUsableForEditor(const codec::SecureBytes& password) {
    if (password.empty())
        failUsage("the password is empty");
    if (!codec::isValidUtf8(password))
        failUsage("the password is not UTF-8 text");
    if (std::find(password.begin(), password.end(), std::uint8_t{0}) != password.end())
        failUsage("the password holds a NUL byte, which the editor cannot type");
}

} // namespace

codec::SecureBytes obtainPassword(const PasswordSource& source, PasswordUse use) {
    codec::SecureBytes password;
    switch (source.kind) {
    case PasswordSource::Kind::terminal:
        password = fromTerminal(use);
        break;
    case PasswordSource::Kind::file: {
        const std::string name = "'" + source.file + "'";
        codec::UniqueFd file(::open(source.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.valid()) {
            const int error = errno;
            failSystem("cannot open password file " + name, error);
        }
        password = fromLine(file.get(), name);
        break;
    }
    case PasswordSource::Kind::descriptor:
        password = fromLine(source.descriptor, "file descriptor " + std::to_string(source.descriptor));
        break;
    }
    if (use == PasswordUse::protectNew) {
        requireUsableForEditor(password);
        // Someone typing a password gets the advice; a script passing one in does not.
        if (source.kind == PasswordSource::Kind::terminal)
            warnIfWeak(password);
    }
    return password;
}

} // namespace orvantel::cli
