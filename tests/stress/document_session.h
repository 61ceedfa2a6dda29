#pragma once

#include "document/app_state.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvantel::stress {

// Runs every task on the main queue, including the tasks those tasks enqueue.
inline void drainMainQueue() {
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::sendPostedEvents();
}

// A document state driven the way the content view drives it.
struct DocumentSession {
    test::ScriptedFilePanels panels; // chooses `otherwise` every time, as a user who picks the same file
    test::RecordingWindowList windows;
    AppState state{panels, windows};

    // requestOpen and the prompt's confirmation, then the main queue.
    void open(const QUrl& url, const QString& password) {
        state.requestOpen(url);
        state.confirmPassword(password);
        drainMainQueue();
    }

    // Save, answering the save panel with `url` and the prompt (when raised) with `password`.
    void save(const QUrl& url, const QString& password) {
        panels.otherwise = url;
        state.saveDocument();
        if (state.showPasswordPrompt())
            state.confirmPassword(password);
        drainMainQueue();
    }
};

} // namespace orvantel::stress
