#include "document/encrypted_document_file.h"

#include "codec/atomic_file.h"
#include "codec/background_encryptor.h"
#include "codec/document_codec.h"
#include "codec/unique_fd.h"
#include "codec/utf16_to_utf8.h"
#include "document/local_path.h"
#include "document/opened_text.h"
#include "document/secret_string.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvantel {

namespace {

QString describe(const codec::CodecError& error) { return QString::fromStdString(error.description); }

// Descriptions a user can act on: "No such file or directory", "File too large".
QString describeSystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Holds a container decoded into a buffer of its own; it holds the text once decrypted in place,
// and is wiped before it is freed, however the open ends.
struct WipedContainer {
    codec::Bytes bytes;
    ~WipedContainer() { codec::wipe(bytes.data(), bytes.size()); }
};

// A document whose container did not fit beside the file in the text's buffer (one compressed by
// another encoder): decoded into a buffer of its own, the text then copied into one of its size.
std::optional<OpenedText> openFromSeparateContainer(std::span<const std::uint8_t> fileBytes, const QString& password) {
    codec::Result<codec::Bytes> decoded = codec::decodeEncryptedFile(fileBytes);
    if (!decoded)
        return std::nullopt;
    WipedContainer container{std::move(decoded).value()};
    codec::Result<std::span<std::uint8_t>> plaintext = [&] {
        const SecretUtf8 passwordUtf8(password);
        return codec::decryptDocumentInPlace(container.bytes, passwordUtf8.view());
    }();
    if (!plaintext)
        return std::nullopt;
    const std::span<const std::uint8_t> utf8 = plaintext.value();
    OpenedText text(utf8.size());
    std::copy(utf8.begin(), utf8.end(), text.buffer().begin());
    text.setText(text.buffer().first(utf8.size()));
    return text;
}

// Opens `path` for reading only if it is a regular file. The open never waits: a FIFO without a
// writer or a device would otherwise hold the window for as long as it pleases.
bool openRegularFile(const QString& path, QFile& file, struct stat& status) {
    const int fd = ::open(localPathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Reads the whole file a window at a time and stops at the first byte that shows it is no
// document, so that refusing a huge file costs neither memory of its size nor more reading than
// that byte; a document is then read again, from the page cache. Leaves the file at its start.
bool couldBeDocument(QFile& file, qint64 fileSize) {
    constexpr qint64 window = qint64{1} << 20;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(window, fileSize)));
    for (qint64 at = 0; at < fileSize;) {
        const qint64 got = file.read(reinterpret_cast<char*>(piece.data()), std::min(window, fileSize - at));
        if (got <= 0
            || !codec::couldBeEncryptedFilePiece(std::span(piece.data(), static_cast<std::size_t>(got)),
                                                 static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(fileSize)))
            return false;
        at += got;
    }
    return file.seek(0);
}

} // namespace

DocumentFileKind examineDocumentFile(const QUrl& url) {
    const QByteArray path = localPathBytes(url.toLocalFile());
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0)
        return DocumentFileKind::unreadable;
    if (!S_ISREG(status.st_mode))
        return DocumentFileKind::notRegularFile;
    const codec::UniqueFd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return DocumentFileKind::unreadable;
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) // replaced meanwhile
        return DocumentFileKind::notRegularFile;
    std::uint8_t start[codec::documentSignatureLength];
    std::size_t got = 0;
    while (got < sizeof start) {
        const ssize_t count = ::read(fd.get(), start + got, sizeof start - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return DocumentFileKind::unreadable;
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    return codec::beginsLikeEncryptedFile(std::span(start, got), static_cast<std::uint64_t>(status.st_size))
               ? DocumentFileKind::document
               : DocumentFileKind::notDocument;
}

// Every step of an open happens inside the buffer that is to hold the text, so that no page is
// touched for the first time that the text does not need anyway (first-touch page faults cost more
// than the decoding itself). The buffer is laid out as codec::inPlaceLayout says; the text stays
// where it was decrypted, in UTF-8, and the pages around it are given back.
std::optional<OpenedText> openEncryptedDocument(const QUrl& url, const QString& password, FileIdentity* identity,
                                                bool* outOfMemory) try {
    QFile file;
    struct stat status = {};
    if (!openRegularFile(url.toLocalFile(), file, status))
        return std::nullopt;
    const qint64 fileSize = file.size();
    if (fileSize <= 0) // no document is empty
        return std::nullopt;
    if (!couldBeDocument(file, fileSize))
        return std::nullopt;
    const auto size = static_cast<std::size_t>(fileSize);
    const codec::InPlaceLayout layout = codec::inPlaceLayout(size);
    OpenedText text(layout.bufferSize);
    std::uint8_t* const bytes = text.buffer().data();
    if (file.read(reinterpret_cast<char*>(bytes), fileSize) != fileSize || file.read(1).size() != 0)
        return std::nullopt; // short, or grew meanwhile
    file.close();

    const std::span<const std::uint8_t> fileBytes(bytes, size);
    const codec::DecodeIntoResult decoded = codec::decodeEncryptedFileInto(
        fileBytes, text.buffer().subspan(layout.containerAt, layout.containerRoom));
    switch (decoded.outcome) {
    case codec::DecodeIntoResult::Outcome::doesNotFit:
        return openFromSeparateContainer(fileBytes, password);
    case codec::DecodeIntoResult::Outcome::refused:
        return std::nullopt;
    case codec::DecodeIntoResult::Outcome::decoded:
        break;
    }
    codec::Result<std::span<std::uint8_t>> plaintext = [&] {
        const SecretUtf8 passwordUtf8(password);
        return codec::decryptDocumentInPlace(decoded.container, passwordUtf8.view());
    }();
    if (!plaintext) // the codec has wiped what it decrypted
        return std::nullopt;
    text.setText(plaintext.value());
    if (identity)
        *identity = FileIdentity::of(status);
    return text;
} catch (const std::bad_alloc&) {
    if (outOfMemory)
        *outOfMemory = true;
    return std::nullopt; // a file too large for the memory left; every buffer it took is freed
}

std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password, FileIdentity* identity,
                                             bool* outOfMemory) try {
    const std::optional<OpenedText> opened = openEncryptedDocument(url, password, identity, outOfMemory);
    if (!opened)
        return std::nullopt;
    return opened->toString();
} catch (const std::bad_alloc&) {
    if (outOfMemory)
        *outOfMemory = true;
    return std::nullopt;
}

namespace {

// Turns the pieces of a text into UTF-8 and hands it on a few ten thousand characters at a time,
// through one buffer that is reused and wiped at the end. A high surrogate that ends a piece waits
// for the unit after it, which may complete the pair, so the bytes are those of the whole text's
// toUtf8(), lone surrogates as '?'.
class Utf8Runs {
public:
    explicit Utf8Runs(std::function<bool(std::span<const std::uint8_t>)> out)
        : out_(std::move(out)), bytes_(runBytes) {}
    ~Utf8Runs() { codec::wipe(bytes_.data(), bytes_.size()); }

    bool add(QStringView piece) {
        if (held_ && !piece.isEmpty()) {
            const QChar pair[] = {*held_, piece.front()};
            const bool paired = piece.front().isLowSurrogate();
            held_.reset();
            if (!convert(QStringView(pair, paired ? 2 : 1)))
                return false;
            if (paired)
                piece = piece.sliced(1);
        }
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            held_ = piece.back();
            piece.chop(1);
        }
        while (!piece.isEmpty()) {
            qsizetype taken = std::min(piece.size(), runLength);
            if (taken < piece.size() && piece[taken - 1].isHighSurrogate())
                ++taken; // keeps the pair together
            if (!convert(piece.first(taken)))
                return false;
            piece = piece.sliced(taken);
        }
        return true;
    }

    bool flush() {
        if (held_) {
            const QChar alone = *held_;
            held_.reset();
            if (!convert(QStringView(&alone, 1)))
                return false;
        }
        return handOn();
    }

private:
    static constexpr qsizetype runLength = 64 * 1024;
    // A UTF-16 unit becomes at most 3 bytes; one more unit keeps a pair together.
    static constexpr std::size_t runBytes = 2 * codec::utf8Capacity(runLength + 1);

    bool convert(QStringView text) {
        if (used_ + codec::utf8Capacity(std::size_t(text.size())) > bytes_.size() && !handOn())
            return false;
        used_ += codec::utf16ToUtf8(
            std::span(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())),
            bytes_.data() + used_);
        return true;
    }

    bool handOn() {
        const bool written = used_ == 0 || out_(std::span(bytes_.data(), used_));
        used_ = 0;
        return written;
    }

    std::function<bool(std::span<const std::uint8_t>)> out_;
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
    std::optional<QChar> held_;
};

SaveResult::Cause causeOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return SaveResult::Cause::diskFull;
    case ENOENT:
    case ENOTDIR:
        return SaveResult::Cause::folderMissing;
    case EROFS:
        return SaveResult::Cause::readOnly;
    case EACCES:
    case EPERM:
        return SaveResult::Cause::noPermission;
    case EFBIG:
        return SaveResult::Cause::tooLarge;
    default:
        return SaveResult::Cause::other;
    }
}

SaveResult failure(int error, SaveResult::Cause cause) {
    return {SaveResult::Outcome::failed, cause, describeSystemError(error), std::nullopt};
}
SaveResult failure(int error) { return failure(error, causeOf(error)); }

// Closes the file a save replaced, on a pool thread. The pool hands a task to its thread under Qt's
// own lock, which ThreadSanitizer cannot see (Qt is not built with it). So the task is a runnable of
// our own, whole before it is published: its constructor ends with a release that run() acquires
// before touching anything of it. (A callable given to start() would be wrapped by Qt's inline
// templates in our code after any release of ours, and read by the pool before the task runs.)
class ReplacedFileRelease final : public QRunnable {
public:
    explicit ReplacedFileRelease(codec::UniqueFd file) : file_(std::move(file)) {
        published_.store(true, std::memory_order_release);
    }
    void run() override {
        (void)published_.load(std::memory_order_acquire);
        file_.reset();
    }

private:
    codec::UniqueFd file_;
    std::atomic<bool> published_{false};
};

using Encryption = std::function<std::optional<codec::CodecError>(const codec::FileSink&)>;

// Writes what `encrypt` makes of the text into the file at `url`. AtomicFile keeps the
// replacement atomic: a failure part way leaves the old file as it stood, and nothing of the
// attempt behind. The file is compared with `expected` last, just before it is replaced, so that
// a change made while the text was being encrypted is caught too.
SaveResult writeAtomically(const QUrl& url, const std::optional<FileIdentity>& expected, const Encryption& encrypt) {
    const QString target = url.toLocalFile();
    const QByteArray path = localPathBytes(target);
    // A file its owner made read-only (or immutable) stays as it is, although a rename would pass.
    if (const int error = codec::refusedReplacement(path.constData()); error != 0)
        return failure(error, SaveResult::Cause::readOnly);
    codec::AtomicFile file;
    if (const int error = file.open(path.toStdString()); error != 0)
        return failure(error);
    int writeError = 0;
    std::optional<codec::CodecError> error;
    try {
        error = encrypt([&](std::span<const std::uint8_t> piece) {
            writeError = file.write(piece);
            return writeError == 0;
        });
    } catch (const std::bad_alloc&) {
        // Reading or converting the text ran out of memory: the attempt goes, the old file stays.
        return failure(ENOMEM);
    }
    if (error) {
        if (writeError != 0)
            return failure(writeError);
        return {SaveResult::Outcome::failed, SaveResult::Cause::other, describe(*error), std::nullopt};
    }
    if (expected) {
        const std::optional<FileIdentity> now = identifyFile(target);
        if (now && !(*now == *expected))
            return {SaveResult::Outcome::changedOnDisk, SaveResult::Cause::other, QString(), std::nullopt};
    }
    // The file being replaced is freed (its cached pages dropped, its blocks released: some 25 ms
    // at 100 MiB) when the last reference to it goes. Holding one over the commit lets a pool
    // thread do that after the save instead of the save itself.
    codec::UniqueFd replaced(::open(path.constData(), O_PATH | O_CLOEXEC));
    const int commitError = file.commit();
    if (replaced.valid()) { // the pool owns the task from here and deletes it once it has run
        try {
            QThreadPool::globalInstance()->start(std::make_unique<ReplacedFileRelease>(std::move(replaced)).release());
        } catch (const std::bad_alloc&) {
            replaced.reset(); // no room for the task: freed here instead
        }
    }
    if (commitError != 0)
        return failure(commitError);
    return {SaveResult::Outcome::written, SaveResult::Cause::other, QString(), identifyFile(target)};
}

std::optional<QString> descriptionOf(const SaveResult& result) {
    if (result.outcome == SaveResult::Outcome::written)
        return std::nullopt;
    return result.description;
}

} // namespace

// The file is written as it is encrypted and encoded, a piece at a time, so that neither the
// container nor the file's bytes exist whole in memory.
SaveResult saveEncryptedDocument(const QUrl& url, const QString& text, const QString& password,
                                 const std::optional<FileIdentity>& expected) {
    return writeAtomically(url, expected, [&](const codec::FileSink& sink) {
        const SecretUtf8 textUtf8(text);
        const SecretUtf8 passwordUtf8(password);
        return codec::encryptDocumentTo(textUtf8.view(), passwordUtf8.view(), sink);
    });
}

// Only a run of the text is ever in UTF-8 at a time. The encryption and the writing run beside the
// conversion, on a thread of the encryptor's, which is done with the file when finish() returns.
SaveResult saveEncryptedDocument(const QUrl& url, const TextPieces& text, const QString& password,
                                 const std::optional<FileIdentity>& expected) {
    return writeAtomically(url, expected, [&](const codec::FileSink& sink) {
        const SecretUtf8 passwordUtf8(password);
        codec::BackgroundEncryptor encryptor(passwordUtf8.view(), sink);
        std::optional<codec::CodecError> error;
        Utf8Runs runs([&](std::span<const std::uint8_t> utf8) {
            error = encryptor.write(utf8);
            return !error;
        });
        text([&](QStringView piece) { return runs.add(piece); });
        if (!error)
            runs.flush();
        return error ? error : encryptor.finish();
    });
}

std::optional<QString> writeEncryptedDocument(const QUrl& url, const QString& text, const QString& password) {
    return descriptionOf(saveEncryptedDocument(url, text, password, std::nullopt));
}

std::optional<QString> writeEncryptedDocument(const QUrl& url, const TextPieces& text, const QString& password) {
    return descriptionOf(saveEncryptedDocument(url, text, password, std::nullopt));
}

} // namespace orvantel
