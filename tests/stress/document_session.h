#pragma once

#include "document/app_state.h"
#include "document/file_panels.h"
#include "document/window_list.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvantel::stress {

// Panels that always choose one file, as a user who picks the same file every time.
class OneFilePanels : public FilePanels {
public:
    std::optional<QUrl> file;
    std::optional<QUrl> chooseFileToOpen() override { return file; }
    std::optional<QUrl> chooseFileToSave(const QString&) override { return file; }
};

class NoWindows : public WindowList {
public:
    void setFirstWindowTitle(const QString&) override {}
};

// Runs every task on the main queue, including the tasks those tasks enqueue.
inline void drainMainQueue() {
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::sendPostedEvents();
}

// A document state driven the way the content view drives it.
struct DocumentSession {
    OneFilePanels panels;
    NoWindows windows;
    AppState state{panels, windows};

    // requestOpen and the prompt's confirmation, then the main queue.
    void open(const QUrl& url, const QString& password) {
        state.requestOpen(url);
        state.confirmPassword(password);
        drainMainQueue();
    }

    // Save, answering the save panel with `url` and the prompt (when raised) with `password`.
    void save(const QUrl& url, const QString& password) {
        panels.file = url;
        state.saveDocument();
        if (state.showPasswordPrompt())
            state.confirmPassword(password);
        drainMainQueue();
    }
};

} // namespace orvantel::stress
