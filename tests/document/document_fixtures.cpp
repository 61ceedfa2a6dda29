/*
 * Makes encrypted documents through the codec, reads them back the same way, and provides the
 * file, standard output and file size helpers the tests build on. Text and passwords go to the
 * codec as UTF-8 views over local byte arrays. Opening a document for a session writes the file
 * first, then takes the usual route of request, password and drained queue. Helpers that change
 * process-wide state save it on construction and restore it on destruction.
 */
#include "document_fixtures.h"

#include "kryp_bytes.h"

#include "codec/base64.h"
#include "codec/document_codec.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orvantel::test {

namespace {

// Borrows the array's storage without copying, so the array must outlive the span and stay
// unmodified.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

template <typename Container>
QByteArray toByteArray(const Container& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fixture failed: %s\n", what);
    std::abort();
}

} // namespace

QByteArray encryptedFileBytes(const QString& text, const QString& password) {
    const QByteArray textUtf8 = text.toUtf8();
    const QByteArray passwordUtf8 = password.toUtf8();
    return QByteArray::fromStdString(encryptedFile(std::string_view(textUtf8.constData(), textUtf8.size()),
                                                   std::string_view(passwordUtf8.constData(), passwordUtf8.size())));
}

std::optional<QString> decryptedFileText(const QString& path, const QString& password) {
    const QByteArray bytes = readFile(path);
    auto container = codec::decodeEncryptedFile(bytesOf(bytes));
    if (!container)
        return std::nullopt;
    const QByteArray passwordUtf8 = password.toUtf8();
    auto text = codec::decryptDocument(container.value(),
                                       std::string_view(passwordUtf8.constData(), passwordUtf8.size()));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(toByteArray(text.value()));
}

std::optional<FilePayload> payloadOf(const QByteArray& fileBytes) {
    const auto payload = codec::decodeBase64(std::string_view(fileBytes.constData(), fileBytes.size()));
    if (!payload)
        return std::nullopt;
    auto container = codec::decodeEncryptedFile(bytesOf(fileBytes));
    if (!container)
        return std::nullopt;
    // The file counts as compressed when its base64 payload differs from the decoded container:
    // 944 ASCII characters make a 1024-byte container stored as it is, 945 make one of 1025 that
    // is compressed.
    return FilePayload{toByteArray(container.value()), *payload != container.value()};
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("writeFile");
}

QUrl DocumentSession::openDocument(const QString& name, const QString& text, const QString& password) {
    writeFile(path(name), encryptedFileBytes(text, password));
    requestOpen(url(name));
    state.confirmPassword(password);
    // Confirming only takes the prompt down; the text and file arrive a turn later and the title
    // after that, so the log can be emptied only once the queue is drained.
    drain();
    log.take();
    return url(name);
}

StdoutCapture::StdoutCapture() : path_(dir_.filePath(QStringLiteral("stdout"))) {
    // Text buffered earlier must reach the real output before the descriptor is switched, or it
    // would land in the capture.
    std::fflush(stdout);
    savedStdout_ = ::dup(STDOUT_FILENO);
    const int file = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (savedStdout_ < 0 || file < 0 || ::dup2(file, STDOUT_FILENO) < 0)
        fail("redirecting standard output");
    ::close(file);
}

StdoutCapture::~StdoutCapture() {
    // Whatever is still buffered belongs to the capture, so it is flushed before the descriptor is
    // put back.
    std::fflush(stdout);
    ::dup2(savedStdout_, STDOUT_FILENO);
    ::close(savedStdout_);
}

QByteArray StdoutCapture::captured() const { return readFile(path_); }

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
        fail("getrlimit");
    rlimit limited = saved_;
    // Only the soft limit drops; the hard limit stays, so the destructor may raise the soft one
    // again without privileges.
    limited.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        fail("setrlimit");
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Comes after the limit is restored, so no write meets the lowered limit with the signal's
    // earlier handling back in place.
    std::signal(SIGXFSZ, savedHandler_);
}

} // namespace orvantel::test
