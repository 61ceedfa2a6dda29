#include "app/handover_message.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace orvantel {

namespace {

constexpr char magic[4] = {'O', 'R', 'V', 'H'};
const QString filesKey = QStringLiteral("files");

QByteArray payloadFor(const QJsonArray& files) {
    return QJsonDocument(QJsonObject{{filesKey, files}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray encodeHandover(const QStringList& paths) {
    QJsonArray files;
    QByteArray payload = payloadFor(files);
    for (const QString& path : paths) {
        QJsonArray longer = files;
        longer.append(path);
        QByteArray candidate = payloadFor(longer);
        if (candidate.size() > maxHandoverPayload)
            break;
        files = longer;
        payload = std::move(candidate);
    }
    QByteArray frame(magic, sizeof magic);
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), length);
    frame.append(length, sizeof length);
    frame.append(payload);
    return frame;
}

std::optional<QStringList> decodeHandoverPayload(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.size() != 1 || !object.value(filesKey).isArray())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& value : object.value(filesKey).toArray()) {
        const QString path = value.toString();
        if (!value.isString() || path.isEmpty() || path.contains(QChar(u'\0')) || !QDir::isAbsolutePath(path))
            return std::nullopt;
        paths.append(path);
    }
    return paths;
}

HandoverReader::State HandoverReader::fail() {
    buffer_.clear();
    paths_.clear();
    return state_ = State::invalid;
}

HandoverReader::State HandoverReader::feed(const QByteArray& bytes) {
    if (state_ != State::incomplete)
        return bytes.isEmpty() ? state_ : fail();
    buffer_.append(bytes);

    const qsizetype magicBytes = std::min<qsizetype>(buffer_.size(), sizeof magic);
    if (QByteArrayView(buffer_.constData(), magicBytes) != QByteArrayView(magic, magicBytes))
        return fail();
    if (buffer_.size() < handoverHeaderSize)
        return state_;

    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + sizeof magic);
    if (length > static_cast<quint32>(maxHandoverPayload))
        return fail();
    const qsizetype frameSize = handoverHeaderSize + static_cast<qsizetype>(length);
    if (buffer_.size() < frameSize)
        return state_;
    if (buffer_.size() > frameSize)
        return fail();

    std::optional<QStringList> paths = decodeHandoverPayload(buffer_.mid(handoverHeaderSize));
    if (!paths)
        return fail();
    paths_ = std::move(*paths);
    buffer_.clear();
    return state_ = State::complete;
}

} // namespace orvantel
