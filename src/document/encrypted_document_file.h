#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvantel {

// What stands at a path handed to the editor, judged before a password is asked for: a document,
// something that is not a regular file (a folder, a FIFO, a device), a regular file that is no
// encrypted document, or nothing that can be looked at (the open reports that one).
enum class DocumentFileKind { document, notRegularFile, notDocument, unreadable };

// Looks at no more than the file's first few kilobytes, and never waits on a FIFO or a device.
DocumentFileKind examineDocumentFile(const QUrl& url);

// Reads the whole file at `url` and decrypts it with `password`. Nothing when the file cannot be
// read, decoded or decrypted: callers treat every one of these failures alike, but for memory that
// ran out on the way, which sets `outOfMemory` when given.
std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password, bool* outOfMemory = nullptr);

// Encrypts `text` with `password` and replaces the file at `url` with the result, atomically: a
// failure leaves whatever stood there untouched, and an existing file keeps its permissions.
// Returns the failure's description for the user, or nothing on success.
std::optional<QString> writeEncryptedDocument(const QUrl& url, const QString& text, const QString& password);

// A text handed over in consecutive pieces by whoever holds it, so that a save needs no copy of it
// in UTF-8 or in the document state: calls `piece` with each in order, and stops early once that
// returns false. A piece may end inside a surrogate pair.
using TextPieces = std::function<void(const std::function<bool(QStringView)>& piece)>;

// writeEncryptedDocument for a text in pieces, read once: the file holds exactly the bytes that
// toUtf8() of the pieces' concatenation would give.
std::optional<QString> writeEncryptedDocument(const QUrl& url, const TextPieces& text, const QString& password);

} // namespace orvantel
