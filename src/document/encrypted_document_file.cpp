#include "document/encrypted_document_file.h"

#include "codec/document_codec.h"
#include "document/secret_string.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdint>
#include <span>

namespace orvantel {

namespace {

QString describe(const codec::CodecError& error) {
    return QString::fromStdString(error.description);
}

std::optional<QString> writeWholeFile(const QString& path, const codec::Bytes& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write carries no error of its own (a file-size limit, a full disk); the write after
    // it fails with the reason the user needs to see.
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qint64>(bytes.size());
    for (qint64 written = 0; written < size;) {
        const qint64 count = file.write(data + written, size - written);
        if (count <= 0) {
            const QString failure = file.errorString();
            file.cancelWriting();
            return failure;
        }
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

// The file's bytes land in the buffer that is to hold the text, and the text is written over them
// once they have been decoded: the pages of the largest buffer of an open are then touched once,
// not twice, which saves about a third of its page faults. Each step frees its input as soon as
// its output exists.
std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    if (fileSize <= 0) // no document is empty
        return std::nullopt;
    QString text((fileSize + 1) / 2, Qt::Uninitialized);
    auto* landing = reinterpret_cast<char*>(text.data());
    if (file.read(landing, fileSize) != fileSize || file.read(1).size() != 0) // short, or grew meanwhile
        return std::nullopt;
    file.close();

    codec::Result<codec::Bytes> container = codec::decodeEncryptedFile(
        std::span(reinterpret_cast<const std::uint8_t*>(landing), static_cast<std::size_t>(fileSize)));
    if (!container)
        return std::nullopt;
    codec::Result<codec::SecureBytes> plaintext = [&] {
        const SecretUtf8 passwordUtf8(password);
        return codec::decryptDocument(container.value(), passwordUtf8.view());
    }();
    codec::Bytes().swap(container.value());
    if (!plaintext)
        return std::nullopt;

    // UTF-8 never needs more UTF-16 units than it has bytes. The codec has checked that it is
    // valid. A leading U+FEFF is text like any other and is kept (QString::fromUtf8 would drop it).
    const codec::SecureBytes& utf8 = plaintext.value();
    const QByteArrayView utf8View(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
    text.resize(utf8View.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QChar* end = decoder.appendToBuffer(text.data(), utf8View);
    text.truncate(end - text.constData());
    text.squeeze(); // text needing fewer units than bytes leaves spare room, some of it touched
    return text;
}

std::optional<QString> writeEncryptedDocument(const QUrl& url, const QString& text, const QString& password) {
    std::optional<codec::Bytes> fileBytes;
    {
        codec::Result<codec::Bytes> container = [&] {
            const SecretUtf8 textUtf8(text);
            const SecretUtf8 passwordUtf8(password);
            return codec::encryptDocument(textUtf8.view(), passwordUtf8.view());
        }();
        if (!container)
            return describe(container.error());
        codec::Result<codec::Bytes> encoded = codec::encodeEncryptedFile(container.value());
        if (!encoded)
            return describe(encoded.error());
        fileBytes = std::move(encoded).value();
    }
    return writeWholeFile(url.toLocalFile(), *fileBytes);
}

} // namespace orvantel
