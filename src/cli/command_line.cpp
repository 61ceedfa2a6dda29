/*
 * Turns the argument list into a CommandLine in two steps, and holds the help text. A first pass
 * over the arguments applies options to the result at once and sets the other words aside as
 * operands; when it has ended, the operands are read as a command and an optional input. A request
 * for help or the version skips the second step. Both steps share the state of one Parser, which
 * lives for a single parse, and whatever breaks a rule leaves through failUsage.
 */
#include "cli/command_line.h"

#include "cli/cli_failure.h"

#include <charconv>
#include <string_view>

namespace orvantel::cli {

const char* const usageText =
    "Usage: kryp encrypt [-o OUT] [IN]\n"
    "       kryp decrypt [-o OUT] [IN]\n"
    "       kryp check [IN]\n"
    "\n"
    "Encrypts UTF-8 text into an Orvantel document (.kryp), decrypts one, or checks\n"
    "that a password opens one. IN absent or \"-\" reads standard input; without -o\n"
    "the result goes to standard output, exactly as stored.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT          write the result to OUT, replacing it atomically\n"
    "      --password-file FILE  read the password from the first line of FILE\n"
    "      --password-fd N       read the password from the first line of descriptor N\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "Without --password-file or --password-fd the password is asked on the terminal,\n"
    "twice for encrypt. It is never taken from an argument or the environment.\n"
    "\n"
    "Exit status: 0 success, 1 wrong password or damaged file, 2 usage or I/O error.\n";

namespace {

int parseDescriptor(std::string_view text) {
    int value = -1;
    // from_chars stops at the first character that is no digit and takes no leading space or plus
    // sign, so the text is a number only when end reaches its end: "3x" stops at the x and is
    // refused. A number too large for int comes back as an error, and "-1" parses but fails the
    // sign test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        failUsage("--password-fd needs a file descriptor number, not '" + std::string(text) + "'");
    return value;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    CommandLine run() {
        bool optionsEnded = false;
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            const std::string& argument = arguments_[index_];
            // The first "--" met here is dropped and later ones are operands. A lone "-" is too
            // short to be an option and becomes an operand as well.
            if (!optionsEnded && argument == "--")
                optionsEnded = true;
            else if (!optionsEnded && argument.size() > 1 && argument[0] == '-')
                option(argument);
            else
                operands_.push_back(argument);
        }
        // No command is needed here, so the operands stay unread; a bad option has already failed
        // above.
        if (result_.showHelp || result_.showVersion)
            return result_;
        interpretOperands();
        return result_;
    }

private:
    void option(const std::string& argument) {
        std::string_view name = argument;
        // Absent when no value is attached, which differs from an attached empty one: "--output="
        // gives an empty string.
        std::optional<std::string> inlineValue;
        if (argument.starts_with("--")) {
            if (const auto equals = argument.find('='); equals != std::string::npos) {
                name = std::string_view(argument).substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            // All that follows the letter is its value, so "-hV" is -h with the value "V" and is
            // refused, not read as two options.
            name = std::string_view(argument).substr(0, 2); // -oOUT
            inlineValue = argument.substr(2);
        }

        if (name == "-h" || name == "--help" || name == "-V" || name == "--version") {
            if (inlineValue)
                failUsage("option '" + std::string(name) + "' takes no value");
            (name == "-h" || name == "--help" ? result_.showHelp : result_.showVersion) = true;
        } else if (name == "-o" || name == "--output") {
            if (result_.output)
                failUsage("-o given more than once");
            result_.output = value(name, inlineValue);
        } else if (name == "--password-file") {
            choosePasswordSource(PasswordSource::Kind::file);
            result_.password.file = value(name, inlineValue);
        } else if (name == "--password-fd") {
            choosePasswordSource(PasswordSource::Kind::descriptor);
            result_.password.descriptor = parseDescriptor(value(name, inlineValue));
        } else {
            failUsage("unknown option '" + argument + "' (see kryp --help)");
        }
    }

    std::string value(std::string_view name, const std::optional<std::string>& inlineValue) {
        if (inlineValue)
            return *inlineValue;
        if (index_ + 1 >= arguments_.size())
            failUsage("option '" + std::string(name) + "' needs a value");
        // Moves the index past the value so that run() does not read it again; the value is taken
        // as it stands, even when it begins with a dash.
        return arguments_[++index_];
    }

    void choosePasswordSource(PasswordSource::Kind kind) {
        if (passwordSourceChosen_)
            failUsage("give only one of --password-file and --password-fd, once");
        passwordSourceChosen_ = true;
        result_.password.kind = kind;
    }

    void interpretOperands() {
        if (operands_.empty())
            failUsage("no command given (see kryp --help)");
        const std::string& command = operands_.front();
        if (command == "encrypt")
            result_.command = Command::encrypt;
        else if (command == "decrypt")
            result_.command = Command::decrypt;
        else if (command == "check")
            result_.command = Command::check;
        else
            failUsage("unknown command '" + command + "' (see kryp --help)");

        if (operands_.size() > 2)
            failUsage("only one input file may be given");
        if (operands_.size() == 2 && operands_[1] != "-")
            result_.input = operands_[1];
        // Tested before "-" is reduced to absent below, so check refuses "-o -" too.
        if (result_.command == Command::check && result_.output)
            failUsage("check writes no output; -o does not apply");
        // Done only after all options are read, so that "-o - -o out" still counts as given twice.
        if (result_.output && *result_.output == "-")
            result_.output.reset();
    }

    const std::vector<std::string>& arguments_;
    std::size_t index_ = 0;
    std::vector<std::string> operands_;
    bool passwordSourceChosen_ = false;
    CommandLine result_;
};

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) { return Parser(arguments).run(); }

} // namespace orvantel::cli
