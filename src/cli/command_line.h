#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvantel::cli {

enum class Command { encrypt, decrypt, check };

struct PasswordSource {
    enum class Kind { terminal, file, descriptor };
    Kind kind = Kind::terminal;
    std::string file;    // Kind::file
    int descriptor = -1; // Kind::descriptor
};

struct CommandLine {
    bool showHelp = false;
    bool showVersion = false;
    Command command = Command::encrypt;
    std::optional<std::string> input;  // absent: standard input
    std::optional<std::string> output; // absent: standard output
    PasswordSource password;
};

// Options may stand before or after the command; "--" ends them. "-" as IN or OUT means the
// standard stream. Throws CliFailure (usage) on anything it does not understand.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const usageText;

} // namespace orvantel::cli
