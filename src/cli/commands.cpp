#include "cli/commands.h"

#include "cli/cli_failure.h"
#include "cli/document_rejection.h"
#include "cli/input_source.h"
#include "cli/output_over_input.h"
#include "cli/output_target.h"
#include "cli/password_source.h"
#include "cli/terminal_output.h"
#include "codec/document_codec.h"
#include "codec/utf8_validation.h"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace orvantel::cli {

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A decoded container whose sealed box has been decrypted in place: it holds the document's text
// and wipes it when it dies, on error paths too.
class OpenedDocument {
public:
    explicit OpenedDocument(codec::Bytes container) : container_(std::move(container)) {}
    OpenedDocument(const OpenedDocument&) = delete;
    OpenedDocument& operator=(const OpenedDocument&) = delete;
    ~OpenedDocument() { codec::wipe(container_.data(), container_.size()); }

    codec::Bytes& container() { return container_; }
    std::span<const std::uint8_t> text;

private:
    codec::Bytes container_;
};

// The document's text, or CliFailure with the codec's description when the file does not open.
// Decrypting in place spares a second buffer of the document's size and its fresh pages.
std::unique_ptr<OpenedDocument> openDocument(InputSource& input, const CommandLine& commandLine)
{
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::openExisting);

    const std::span<const std::uint8_t> fileBytes = input.load();
    codec::Result<codec::Bytes> container = codec::decodeEncryptedFile(fileBytes);
    if (!container)
        rejectDocument(input.name(), input.path(), container.error(), fileBytes);
    input.release();

    auto opened = std::make_unique<OpenedDocument>(std::move(container).value());
    codec::Result<std::span<std::uint8_t>> text = codec::decryptDocumentInPlace(opened->container(), asText(password));
    if (!text)
        throw CliFailure(ExitStatus::rejectedDocument, "cannot decrypt " + input.name() + ": " + text.error().description);
    opened->text = text.value();
    return opened;
}

} // namespace

void runEncrypt(const CommandLine& commandLine)
{
    InputSource input(commandLine.input);
    OutputTarget output(commandLine.output);
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::protectNew);

    const std::span<const std::uint8_t> text = input.load();
    // The editor and `kryp decrypt` refuse a document that is not UTF-8; encrypting one would
    // lock its content away for good.
    if (!codec::isValidUtf8(text))
        failUsage(input.name() + " is not UTF-8 text; only text documents can be encrypted");

    // Written as it is encrypted and encoded, a piece at a time: neither the container nor the
    // file ever exists whole in memory.
    const auto error = codec::encryptDocumentTo(asText(text), asText(password), [&output](std::span<const std::uint8_t> piece) {
        output.write(piece); // throws CliFailure when the write fails
        return true;
    });
    if (error)
        failUsage("cannot encrypt " + input.name() + ": " + error->description);
    output.commit();
    if (!commandLine.output)
        endLineOnTerminal(STDOUT_FILENO);
}

void runDecrypt(const CommandLine& commandLine)
{
    InputSource input(commandLine.input);
    refuseOutputOverInput(input, commandLine.output);
    OutputTarget output(commandLine.output);
    const auto opened = openDocument(input, commandLine);
    output.write(opened->text);
    output.commit();
}

void runCheck(const CommandLine& commandLine)
{
    InputSource input(commandLine.input);
    openDocument(input, commandLine);
}

} // namespace orvantel::cli
