#pragma once

#include "app/handover_message.h"

#include <QObject>

class QMenuBar;

namespace orvantel {

class AppState;

// What the application delegate needs of the controller of its one main window.
class WindowController : public QObject {
public:
    using QObject::QObject;

    // The document state that the window shows; it lives as long as the controller.
    virtual AppState& appState() = 0;

    // Shows the window, makes it the active window and brings it to the front.
    virtual void showWindow() = 0;

    // Makes the window active and brings it to the front, restoring it when minimised.
    virtual void raiseWindow() = 0;

    // The same with the permission a launcher gave a later launch, which counts once: where the
    // window system lets only such a permission bring a window forward (Wayland).
    virtual void bringForward(const HandoverActivation& activation) {
        (void)activation;
        raiseWindow();
    }

    // The user has let the unsaved text go (the process is ending): the window closes without
    // asking again.
    virtual void allowClosing() {}

    // The window's menu bar, where the application's menus are shown; nullptr when it has none.
    virtual QMenuBar* menuBar() = 0;
};

} // namespace orvantel
