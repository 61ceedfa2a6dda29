/*
 * Encodes and decodes the message one launch sends to another. The sender collects its activation
 * ids from the environment and builds a frame with encodeHandover; the receiver feeds arriving
 * bytes to a HandoverReader, which checks the header as early as it can and passes the finished
 * payload to decodeHandoverPayload. Decoding is all or nothing: one unexpected key, type or path
 * rejects the message. The encoder therefore drops beforehand the ids that the decoder would
 * refuse.
 */
#include "app/handover_message.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>

namespace orvantel {

namespace {

constexpr char magic[4] = {'O', 'R', 'V', 'H'};
const QString filesKey = QStringLiteral("files");
const QString versionKey = QStringLiteral("version");
const QString activationKey = QStringLiteral("activation");
const QString tokenKey = QStringLiteral("token");
const QString startupIdKey = QStringLiteral("startupId");
constexpr int activationVersion = 2;

// Ids end up in the environment and in window-system messages: printable ASCII only.
bool isActivationId(const QString& id) {
    if (id.isEmpty() || id.size() > maxActivationIdLength)
        return false;
    // The bounds leave out the space (0x20) and DEL (0x7F), so `!` to `~` pass.
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

// Empty ids are omitted rather than sent as "", which decodeActivation would reject.
QJsonObject activationObject(const HandoverActivation& activation) {
    QJsonObject object;
    if (!activation.token.isEmpty())
        object.insert(tokenKey, activation.token);
    if (!activation.startupId.isEmpty())
        object.insert(startupIdKey, activation.startupId);
    return object;
}

QByteArray payloadFor(const QJsonArray& files, const HandoverActivation& activation) {
    QJsonObject object{{filesKey, files}};
    if (!activation.isEmpty()) {
        object.insert(versionKey, activationVersion);
        object.insert(activationKey, activationObject(activation));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HandoverActivation> decodeActivation(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    HandoverActivation activation;
    // An unknown key or a single bad id fails the whole object; an object without members passes
    // as an empty activation.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString() || !isActivationId(it.value().toString()))
            return std::nullopt;
        if (it.key() == tokenKey)
            activation.token = it.value().toString();
        else if (it.key() == startupIdKey)
            activation.startupId = it.value().toString();
        else
            return std::nullopt;
    }
    return activation;
}

} // namespace

HandoverActivation activationFromEnvironment() {
    HandoverActivation activation;
    // Each id is judged alone, so a malformed token does not cost the startup id.
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); isActivationId(token))
        activation.token = token;
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); isActivationId(id))
        activation.startupId = id;
    return activation;
}

QByteArray encodeHandover(const QStringList& paths, const HandoverActivation& given) {
    HandoverActivation activation = given;
    if (!isActivationId(activation.token))
        activation.token.clear();
    if (!isActivationId(activation.startupId))
        activation.startupId.clear();
    QJsonArray files;
    // Without paths the payload is far below the bound: two ids of at most 1024 ASCII characters,
    // even if escaping doubles them, stay near 4 KiB.
    QByteArray payload = payloadFor(files, activation);
    // Size is measured on the encoded JSON, because escaping and UTF-8 change a path's length. The
    // first path that does not fit ends the list, even if a shorter one follows, so the receiver
    // gets an unbroken run from the start.
    for (const QString& path : paths) {
        QJsonArray longer = files;
        longer.append(path);
        QByteArray candidate = payloadFor(longer, activation);
        if (candidate.size() > maxHandoverPayload)
            break;
        files = longer;
        payload = std::move(candidate);
    }
    QByteArray frame(magic, sizeof magic);
    char length[4];
    // For the single path `/a` the payload is {"files":["/a"]}, 16 bytes, so the length field is
    // 00 00 00 10 and the whole frame 24 bytes.
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), length);
    frame.append(length, sizeof length);
    frame.append(payload);
    return frame;
}

std::optional<HandoverPayload> decodeHandoverPayload(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(filesKey).isArray())
        return std::nullopt;
    HandoverPayload decoded;
    if (object.contains(versionKey)) {
        // Version 2: files, its version and an activation, nothing else.
        const QJsonValue version = object.value(versionKey);
        // With "files" and "version" known to be present, a size of three leaves room for one more
        // key; decodeActivation fails on a missing value, so that key has to be "activation".
        if (!version.isDouble() || version.toDouble() != activationVersion || object.size() != 3)
            return std::nullopt;
        std::optional<HandoverActivation> activation = decodeActivation(object.value(activationKey));
        if (!activation)
            return std::nullopt;
        decoded.activation = std::move(*activation);
    } else if (object.size() != 1) {
        return std::nullopt;
    }
    QStringList& paths = decoded.paths;
    // One unusable path rejects the message. A NUL is refused because C file functions would cut
    // the name off there.
    for (const QJsonValue& value : object.value(filesKey).toArray()) {
        const QString path = value.toString();
        if (!value.isString() || path.isEmpty() || path.contains(QChar(u'\0')) || !QDir::isAbsolutePath(path))
            return std::nullopt;
        paths.append(path);
    }
    return decoded;
}

// Drops partial and finished results alike, so paths() and activation() are empty after a failure.
// The state is final: later calls to feed() stay invalid.
HandoverReader::State HandoverReader::fail() {
    buffer_.clear();
    paths_.clear();
    activation_ = {};
    return state_ = State::invalid;
}

HandoverReader::State HandoverReader::feed(const QByteArray& bytes) {
    // After a complete frame an empty piece changes nothing, while one extra byte discards the
    // result already decoded.
    if (state_ != State::incomplete)
        return bytes.isEmpty() ? state_ : fail();
    buffer_.append(bytes);

    // Compares as many bytes as have arrived, up to four, so a wrong first byte fails at once
    // instead of waiting for a full header.
    const qsizetype magicBytes = std::min<qsizetype>(buffer_.size(), sizeof magic);
    if (QByteArrayView(buffer_.constData(), magicBytes) != QByteArrayView(magic, magicBytes))
        return fail();
    if (buffer_.size() < handoverHeaderSize)
        return state_;

    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + sizeof magic);
    // Checked before the payload is awaited, so an oversized claim fails as soon as the eight
    // header bytes are in.
    if (length > static_cast<quint32>(maxHandoverPayload))
        return fail();
    // A length of 16 gives 8 + 16 = 24; fewer bytes mean waiting, more mean trailing data.
    const qsizetype frameSize = handoverHeaderSize + static_cast<qsizetype>(length);
    if (buffer_.size() < frameSize)
        return state_;
    if (buffer_.size() > frameSize)
        return fail();

    std::optional<HandoverPayload> decoded = decodeHandoverPayload(buffer_.mid(handoverHeaderSize));
    if (!decoded)
        return fail();
    paths_ = std::move(decoded->paths);
    activation_ = std::move(decoded->activation);
    buffer_.clear();
    return state_ = State::complete;
}

} // namespace orvantel
