/*
 * Turns a codec error and the refused file's bytes into the CliFailure the user sees. Errors other
 * than a base64 failure are reported straight away. A base64 failure is narrowed down from the
 * bytes, first by looking for characters foreign to base64, then for a single line break at the
 * end. The helpers serve that second look and the command printed with its hint.
 */
#include "cli/document_rejection.h"

#include "cli/cli_failure.h"
#include "codec/document_codec.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace orvantel::cli {

namespace {

bool isBase64Character(std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '+'
           || byte == '/' || byte == '=';
}

// The length of the line break at the end ("\n" or "\r\n"), 0 when there is none.
std::size_t trailingLineBreak(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.back() != '\n')
        return 0;
    // "QUJD\r\n" gives 2, leaving the four characters before it; only the last break counts, so
    // "QUJD\n\n" gives 1.
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' ? 2 : 1;
}

// The path as one shell word, so the hint can be pasted whatever the file is called.
std::string shellWord(std::string path) {
    if (path.starts_with('-'))
        path.insert(0, "./"); // not an option to truncate
    const bool plain = std::all_of(path.begin(), path.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("_-.,/+:@%").find(char(c)) != std::string_view::npos;
    });
    if (plain)
        return path;
    std::string quoted = "'";
    // Within single quotes only the quote itself is special, so it's becomes 'it'\''s': close,
    // escaped quote, reopen.
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string reasonOf(const codec::CodecError& error) {
    std::string reason = error.description;
    // "Bad data" becomes "bad data", while "AES failed" stays as it is because its second letter
    // is a capital too.
    if (reason.size() >= 2 && std::isupper(static_cast<unsigned char>(reason[0]))
        && !std::isupper(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

void rejectDocument(const std::string& name, const std::optional<std::string>& path, const codec::CodecError& error,
                    std::span<const std::uint8_t> fileBytes) {
    const std::string failed = "cannot decrypt " + name + ": ";
    if (error != codec::base64DecodingFailedError())
        throw CliFailure(ExitStatus::rejectedDocument, failed + reasonOf(error));

    const std::size_t lineBreak = trailingLineBreak(fileBytes);
    const auto line = fileBytes.first(fileBytes.size() - lineBreak);
    // An empty line passes this test, so an empty file ends at the last throw instead.
    if (!std::all_of(line.begin(), line.end(), isBase64Character))
        throw CliFailure(ExitStatus::rejectedDocument,
                         failed + "this is not an encrypted document (a .kryp file is one line of base64)");
    // Decoding again without the break proves that removing it cures the file before the hint says
    // so.
    if (lineBreak != 0 && !line.empty() && codec::decodeEncryptedFile(line)) {
        const std::string command = "truncate -s -" + std::to_string(lineBreak) + " "
                                    + (path ? shellWord(*path) : "FILE");
        throw CliFailure(ExitStatus::rejectedDocument, failed + reasonOf(error),
                         name + " ends with a line break, which a .kryp document never has; remove it (" + command
                             + ") or save the document again from the editor");
    }
    throw CliFailure(ExitStatus::rejectedDocument, failed + reasonOf(error));
}

} // namespace orvantel::cli
