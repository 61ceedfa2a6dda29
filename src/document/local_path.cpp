#include "document/local_path.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace orvantel {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isEscapedByte(char16_t unit) { return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF; }

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0.
qsizetype validSequenceLength(QByteArrayView bytes) {
    const auto first = std::uint8_t(bytes[0]);
    if (first < 0x80)
        return 1;
    qsizetype length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t value = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, value = first & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const auto byte = std::uint8_t(bytes[i]);
        if (!isContinuation(byte))
            return 0;
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString localPathFromBytes(QByteArrayView bytes) {
    QString path;
    path.reserve(bytes.size());
    qsizetype validFrom = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = validSequenceLength(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        path += QString::fromUtf8(bytes.sliced(validFrom, at - validFrom));
        path += QChar(char16_t(escapeBase + std::uint8_t(bytes[at])));
        validFrom = ++at;
    }
    path += QString::fromUtf8(bytes.sliced(validFrom));
    return path;
}

QByteArray localPathBytes(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype validFrom = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        const char16_t unit = path[at].unicode();
        const bool paired = at > 0 && path[at - 1].isHighSurrogate();
        if (!isEscapedByte(unit) || paired)
            continue;
        bytes += QStringView(path).sliced(validFrom, at - validFrom).toUtf8();
        bytes += char(unit - escapeBase);
        validFrom = at + 1;
    }
    bytes += QStringView(path).sliced(validFrom).toUtf8();
    return bytes;
}

QString readableName(const QString& path) {
    QString name = path;
    for (qsizetype at = 0; at < name.size(); ++at)
        if (isEscapedByte(name[at].unicode()) && !(at > 0 && name[at - 1].isHighSurrogate()))
            name[at] = QChar::ReplacementCharacter;
    return name;
}

namespace {

// The name of the one entry of `folder` (a path ending in '/', or empty for the working folder)
// whose name decodes to `decoded`, or nothing.
std::optional<QString> entryDecodingTo(const QString& folder, QStringView decoded) {
    const QByteArray bytes = folder.isEmpty() ? QByteArray(".") : localPathBytes(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(bytes.constData()), ::closedir);
    if (!entries)
        return std::nullopt;
    std::optional<QByteArray> found;
    while (const dirent* entry = ::readdir(entries.get())) {
        if (QString::fromUtf8(entry->d_name) != decoded)
            continue;
        if (found)
            return std::nullopt; // two names read alike: neither is taken for the other
        found = QByteArray(entry->d_name);
    }
    if (!found)
        return std::nullopt;
    return localPathFromBytes(*found);
}

} // namespace

QString existingLocalPath(const QString& decodedPath) {
    struct stat status = {};
    if (!decodedPath.contains(QChar::ReplacementCharacter)
        || ::stat(localPathBytes(decodedPath).constData(), &status) == 0)
        return decodedPath;
    // A folder on the way may have been decoded as well as the name: each part is found in the
    // folder found before it, the last one too only where an entry reads like it (a new file's
    // name stays as typed).
    QString resolved;
    qsizetype from = 0;
    while (from <= decodedPath.size()) {
        qsizetype slash = decodedPath.indexOf(u'/', from);
        if (slash < 0)
            slash = decodedPath.size();
        const QStringView part = QStringView(decodedPath).sliced(from, slash - from);
        QString found = part.toString();
        if (part.contains(QChar::ReplacementCharacter)
            && ::lstat(localPathBytes(resolved + found).constData(), &status) != 0) {
            if (std::optional<QString> entry = entryDecodingTo(resolved, part))
                found = std::move(*entry);
        }
        resolved += found;
        if (slash < decodedPath.size())
            resolved += u'/';
        from = slash + 1;
    }
    return resolved;
}

} // namespace orvantel
