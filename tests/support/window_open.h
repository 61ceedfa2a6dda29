#pragma once

#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "document/app_state.h"
#include "ui/content_view.h"
#include "ui/password_prompt_view.h"

#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace orvantel::test {

// Shows the real main window, asks it to open `path` and types `password` into the prompt it
// raises, key by key as a user would. The confirmation is left to the caller, who may want to
// watch what it does, or to wipe its copy of the password first. False when the window is not
// shown or no prompt appears.
[[nodiscard]] inline bool typePasswordToOpen(MainWindowController& controller, const QString& path,
                                             const QString& password) {
    controller.showWindow();
    if (!QTest::qWaitForWindowExposed(&controller.window()))
        return false;
    ContentView& content = controller.contentView();
    controller.appState().requestOpen(QUrl::fromLocalFile(path));
    if (!QTest::qWaitFor([&content] { return content.passwordPrompt() != nullptr; }))
        return false;
    QTest::keyClicks(content.passwordPrompt()->passwordField(), password);
    return true;
}

} // namespace orvantel::test
