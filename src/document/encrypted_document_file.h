#pragma once

#include "document/file_identity.h"
#include "document/opened_text.h"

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

// Reads the whole file at `url` and decrypts it with `password`, into the text's UTF-8 as the
// codec checked it. Nothing when the file cannot be read, decoded or decrypted: callers treat every
// one of these failures alike, but for memory that ran out on the way, which sets `outOfMemory`
// when given. With `identity`, also what the file read was.
std::optional<OpenedText> openEncryptedDocument(const QUrl& url, const QString& password,
                                                FileIdentity* identity = nullptr, bool* outOfMemory = nullptr);

// openEncryptedDocument, the text converted whole.
std::optional<QString> readEncryptedDocument(const QUrl& url, const QString& password, FileIdentity* identity = nullptr,
                                             bool* outOfMemory = nullptr);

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

// How a save ended, with what the user needs to decide what to do next.
struct SaveResult {
    enum class Outcome { written, failed, changedOnDisk };
    // Why a write failed, in the terms a user can act on.
    enum class Cause { other, diskFull, folderMissing, readOnly, noPermission, tooLarge };

    Outcome outcome = Outcome::written;
    Cause cause = Cause::other;
    QString description;                  // the failure's own words, when it failed
    std::optional<FileIdentity> identity; // the file as written, when it was
};

// writeEncryptedDocument that says why it failed and what it wrote. With `expected`, an existing
// file is replaced only while it is still that one; otherwise nothing is written and the outcome
// is changedOnDisk. A file that has gone meanwhile is written anew.
SaveResult saveEncryptedDocument(const QUrl& url, const QString& text, const QString& password,
                                 const std::optional<FileIdentity>& expected);
SaveResult saveEncryptedDocument(const QUrl& url, const TextPieces& text, const QString& password,
                                 const std::optional<FileIdentity>& expected);

} // namespace orvantel
