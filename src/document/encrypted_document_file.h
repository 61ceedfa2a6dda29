#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvantel {

// Reads the whole file at `url` and decrypts it with `password`. Nothing when the file cannot be
// read, decoded or decrypted: callers treat every one of these failures alike.
std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password);

// Encrypts `text` with `password` and replaces the file at `url` with the result, atomically: a
// failure leaves whatever stood there untouched, and an existing file keeps its permissions.
// Returns the failure's description for the user, or nothing on success.
std::optional<QString> writeEncryptedDocument(const QUrl& url, const QString& text, const QString& password);

} // namespace orvantel
