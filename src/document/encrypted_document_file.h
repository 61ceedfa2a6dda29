#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvantel {

// Reads the whole file at `url` and decrypts it with `password`. Nothing when the file cannot be
// read, decoded or decrypted: callers treat every one of these failures alike.
std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password);

// Encrypts `text` with `password` and replaces the file at `url` with the result, atomically: a
// failure leaves whatever stood there untouched, and an existing file keeps its permissions.
// Returns the failure's description for the user, or nothing on success.
std::optional<QString> writeEncryptedDocument(const QUrl& url, const QString& text, const QString& password);

// A text handed over in consecutive pieces by whoever holds it, so that a save never needs it whole
// in memory: calls `piece` with each in order, and stops early once that returns false. It may be
// called more than once and must give the same pieces every time.
using TextPieces = std::function<void(const std::function<bool(QStringView)>& piece)>;

// writeEncryptedDocument for a text in pieces: the file holds exactly the bytes that the pieces'
// concatenation would give.
std::optional<QString> writeEncryptedDocument(const QUrl& url, const TextPieces& text, const QString& password);

// The length of QString::toUtf8() of a text that follows `previous` (the unit before it, or 0):
// a lone surrogate counts as the one '?' it becomes.
std::size_t utf8Length(QStringView text, char16_t previous = 0);

} // namespace orvantel
