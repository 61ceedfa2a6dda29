#include "cli/commands.h"

#include "cli/cli_failure.h"
#include "cli/input_source.h"
#include "cli/output_target.h"
#include "cli/password_source.h"
#include "codec/document_codec.h"
#include "codec/utf8_validation.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace orvantel::cli {

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Frees a buffer as soon as it is no longer needed, so large documents are not held twice.
template <typename Buffer>
void release(Buffer& buffer)
{
    Buffer().swap(buffer);
}

[[noreturn]] void rejectDocument(const codec::CodecError& error)
{
    throw CliFailure(ExitStatus::rejectedDocument, error.description);
}

// The document's text, or CliFailure with the codec's description when the file does not open.
codec::SecureBytes openDocument(InputSource& input, const CommandLine& commandLine)
{
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::openExisting);

    codec::Result<codec::Bytes> container = codec::decodeEncryptedFile(input.load());
    input.release();
    if (!container)
        rejectDocument(container.error());

    codec::Result<codec::SecureBytes> text = codec::decryptDocument(container.value(), asText(password));
    release(container.value());
    if (!text)
        rejectDocument(text.error());
    return std::move(text).value();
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

    codec::Result<codec::Bytes> container = codec::encryptDocument(asText(text), asText(password));
    input.release();
    if (!container)
        failUsage("cannot encrypt: " + container.error().description);

    codec::Result<codec::Bytes> fileBytes = codec::encodeEncryptedFile(container.value());
    release(container.value());
    if (!fileBytes)
        failUsage("cannot encrypt: " + fileBytes.error().description);

    output.write(fileBytes.value());
    output.commit();
}

void runDecrypt(const CommandLine& commandLine)
{
    InputSource input(commandLine.input);
    OutputTarget output(commandLine.output);
    const codec::SecureBytes text = openDocument(input, commandLine);
    output.write(text);
    output.commit();
}

void runCheck(const CommandLine& commandLine)
{
    InputSource input(commandLine.input);
    openDocument(input, commandLine);
}

} // namespace orvantel::cli
