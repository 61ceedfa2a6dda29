#pragma once

#include "document/app_state.h"
#include "observation_log.h"
#include "scripted_file_panels.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <csignal>
#include <optional>

namespace orvantel::test {

// The bytes of a .kryp file, made by the codec directly (encryptedFile, for QStrings).
QByteArray encryptedFileBytes(const QString& text, const QString& password);

// The text of a .kryp file, read by the codec directly; nothing when it does not decrypt.
std::optional<QString> decryptedFileText(const QString& path, const QString& password);

// The container inside a .kryp file, and whether the file holds it in compressed form.
struct FilePayload {
    QByteArray container;
    bool compressed = false;
};
std::optional<FilePayload> payloadOf(const QByteArray& fileBytes);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// A document state with scripted panels, a one-window list and a log of what observers see, in a
// temporary folder of its own.
struct DocumentSession {
    QTemporaryDir dir;
    ScriptedFilePanels panels;
    RecordingWindowList windows;
    AppState state{panels, windows};
    ObservationLog log{state};

    DocumentSession() {
        windows.onTitle = [this](const QString& title) { log.append(QStringLiteral("first window title: ") + title); };
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Writes an encrypted document and opens it through the prompt, as a user would; leaves the
    // log empty.
    QUrl openDocument(const QString& name, const QString& text, const QString& password);

    void drain() { drainMainQueue(log); }

    // requestOpen as a user who, asked about unsaved changes, discards them.
    void requestOpen(const QUrl& url) {
        state.requestOpen(url);
        discardIfAsked();
    }

    // Answers a question about unsaved changes with Discard and lets the request go on; the
    // question's announcements are left out of the log.
    void discardIfAsked() {
        if (!state.question())
            return;
        const QStringList before = log.take().mid(0);
        state.answerQuestion(AppState::Question::Answer::discard);
        turnMainQueue();
        QStringList entries = before.mid(0, before.size() - 2) + log.take().mid(2);
        for (const QString& entry : entries)
            log.append(entry);
    }
};

// Standard output redirected into a file for the lifetime of the object. captured() does not
// flush, so it shows only what the code under test flushed itself.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QByteArray captured() const;

private:
    QTemporaryDir dir_;
    QString path_;
    int savedStdout_ = -1;
};

// Limits the size of every file this process writes, with SIGXFSZ ignored so that a write past
// the limit fails instead of ending the process. Holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

} // namespace orvantel::test
