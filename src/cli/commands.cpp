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
#include <exception>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace orvantel::cli {

namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The verdict on a file the codec refused: a file that is no document at all gets the hints of
// rejectDocument; a document that does not open names the reason.
[[noreturn]] void refuse(const InputSource& input, const codec::CodecError& error,
                         std::span<const std::uint8_t> fileBytes) {
    if (error == codec::base64DecodingFailedError())
        rejectDocument(input.name(), input.path(), error, fileBytes);
    throw CliFailure(ExitStatus::rejectedDocument, "cannot decrypt " + input.name() + ": " + reasonOf(error));
}

// The codec's sink for an OutputTarget. A sink stops the codec by returning false, never by
// throwing through it, so the CliFailure of a failed write is kept and thrown again once the codec
// has returned (rethrowFailure, before the codec's own sinkFailedError is looked at).
class OutputSink {
public:
    explicit OutputSink(OutputTarget& output)
        : sink_([this, &output](std::span<const std::uint8_t> piece) {
              try {
                  output.write(piece);
                  return true;
              } catch (...) {
                  failure_ = std::current_exception();
                  return false;
              }
          }) {}
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    const codec::FileSink& sink() const { return sink_; }
    void rethrowFailure() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
    codec::FileSink sink_;
};

// Decrypts the whole file, handing the text to output a piece at a time (or nowhere, for a check
// only); refuses it after the end when the tag or the UTF-8 does not hold. The file stays resident
// only a window at a time.
void decryptInPieces(InputSource& input, std::span<const std::uint8_t> fileBytes, const codec::SecureBytes& password,
                     const OutputSink* output) {
    static const codec::FileSink discard = [](std::span<const std::uint8_t>) { return true; };
    const auto error = codec::decryptEncryptedFileTo(fileBytes, asText(password), output ? output->sink() : discard,
                                                     [&input](std::size_t consumed) { input.dropConsumed(consumed); });
    if (output)
        output->rethrowFailure();
    if (error)
        refuse(input, *error, fileBytes);
}

// Pieces of the input for a streamed encryption: a few MiB, so the mapping's window moves on.
constexpr std::size_t encryptPiece = std::size_t{1} << 20;

// With --password-fd 0 and the document on standard input as well, the password is the first line
// and the document what follows it. Nothing after that line means standard input was asked to be
// both: a usage error, not a damaged document.
void requireDocumentAfterPassword(const CommandLine& commandLine, std::span<const std::uint8_t> fileBytes) {
    if (!commandLine.input && commandLine.password.kind == PasswordSource::Kind::descriptor
        && commandLine.password.descriptor == STDIN_FILENO && fileBytes.empty())
        failUsage(
            "standard input is both the password (--password-fd 0) and the document, and nothing follows the "
            "password's line; give the document as a file, or the password on a line before it");
}

} // namespace

void runEncrypt(const CommandLine& commandLine) {
    InputSource input(commandLine.input);
    OutputTarget output(commandLine.output, codec::AtomicFile::NewFileAccess::followUmask);
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::protectNew);

    const std::span<const std::uint8_t> text = input.loadForPasses();
    // The editor and `kryp decrypt` refuse a document that is not UTF-8; encrypting one would
    // lock its content away for good. Output that shows at once is written only once the whole
    // input is known to be text; a replaced file holds its bytes back until commit anyway.
    const bool checkFirst = !output.holdsBackUntilCommit();
    const auto notText = [&] { failUsage(input.name() + " is not UTF-8 text; only text documents can be encrypted"); };
    if (checkFirst) {
        codec::Utf8Stream utf8;
        for (std::size_t at = 0; at < text.size(); at += encryptPiece) {
            if (!utf8.feed(text.subspan(at, std::min(encryptPiece, text.size() - at))))
                notText();
            input.dropConsumed(std::min(text.size(), at + encryptPiece));
        }
        if (!utf8.finish())
            notText();
    }

    // Written as it is encrypted and encoded, a piece at a time: neither the container nor the
    // file ever exists whole in memory, nor the input beyond a window of it.
    const OutputSink sink(output);
    codec::DocumentEncryptor encryptor(asText(password), sink.sink());
    codec::Utf8Stream utf8;
    const auto failEncrypt = [&](const codec::CodecError& error) {
        sink.rethrowFailure();
        failUsage("cannot encrypt " + input.name() + ": " + reasonOf(error));
    };
    for (std::size_t at = 0; at < text.size(); at += encryptPiece) {
        const std::span<const std::uint8_t> piece = text.subspan(at, std::min(encryptPiece, text.size() - at));
        if (!checkFirst && !utf8.feed(piece))
            notText();
        if (const auto error = encryptor.write(piece))
            failEncrypt(*error);
        input.dropConsumed(at + piece.size());
    }
    if (!checkFirst && !utf8.finish())
        notText();
    if (const auto error = encryptor.finish())
        failEncrypt(*error);
    output.commit();
    if (!commandLine.output)
        endLineOnTerminal(STDOUT_FILENO);
}

void runDecrypt(const CommandLine& commandLine) {
    InputSource input(commandLine.input);
    refuseOutputOverInput(input, commandLine.output);
    // Plaintext: a new file is its owner's alone, whatever the umask.
    OutputTarget output(commandLine.output, codec::AtomicFile::NewFileAccess::ownerOnly);
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::openExisting);
    // A stream gets the text only after a first pass has checked the tag, so the second pass must
    // read the very bytes the first one checked, whoever else may write the file.
    const std::span<const std::uint8_t> fileBytes = output.holdsBackUntilCommit() ? input.loadForPasses()
                                                                                  : input.loadPrivateForPasses();
    requireDocumentAfterPassword(commandLine, fileBytes);
    const OutputSink sink(output);
    if (output.holdsBackUntilCommit()) {
        // Into the unnamed staging file as it is decrypted; linked under the name only once the
        // tag and the UTF-8 have held (a refusal throws, and the staging file goes with it).
        decryptInPieces(input, fileBytes, password, &sink);
    } else {
        // What a stream receives shows at once, so nothing goes there before the tag is checked:
        // one pass verifies, a second decrypts into it.
        decryptInPieces(input, fileBytes, password, nullptr);
        decryptInPieces(input, fileBytes, password, &sink);
    }
    output.commit();
}

void runCheck(const CommandLine& commandLine) {
    InputSource input(commandLine.input);
    const codec::SecureBytes password = obtainPassword(commandLine.password, PasswordUse::openExisting);
    const std::span<const std::uint8_t> fileBytes = input.loadForPasses();
    requireDocumentAfterPassword(commandLine, fileBytes);
    decryptInPieces(input, fileBytes, password, nullptr);
}

} // namespace orvantel::cli
