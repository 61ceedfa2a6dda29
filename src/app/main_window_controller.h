#pragma once

#include "app/window_controller.h"
#include "ui/qt_file_panels.h"
#include "ui/qt_window_list.h"

#include <QRect>

#include <memory>

namespace orvantel {

class AppDelegate;
class ContentView;
class MainWindow;

// Creates and owns the main window and the document state it shows: the window's initial size and
// place, the content view in it, the title kept in step with the state's windowTitle, and the
// close steps (password cleared, document reset, delegate told).
class MainWindowController : public WindowController {
public:
    static constexpr QSize contentSize{590, 324};

    // `delegate` (may be null) is told when the window closes. The window is not shown yet.
    explicit MainWindowController(AppDelegate* delegate);
    ~MainWindowController() override;

    AppState& appState() override { return *appState_; }
    void showWindow() override;
    void raiseWindow() override;
    void bringForward(const HandoverActivation& activation) override;
    QMenuBar* menuBar() override;
    void allowClosing() override { closeApproved_ = true; }

    // Puts the Wayland activation token where Qt's wayland platform takes it, once, at the next
    // activation of a window; only on that platform. Whether it did.
    static bool exportActivationToken(const HandoverActivation& activation, const QString& platformName);

    MainWindow& window() const { return *window_; }
    ContentView& contentView() const { return *contentView_; }

    // The content rectangle, centred in a rectangle of the available area's size placed at the
    // screen's origin (the area's own offset is not added; y counts from the top).
    static QRect initialContentGeometry(const QRect& availableGeometry);

    // The close steps, run by the window when it is about to close.
    void windowWillClose();

    // Whether the window may close now; with unsaved changes it asks first and closes the window
    // itself once they are saved or discarded.
    bool windowShouldClose();

    // The window title for `title`: the desktop's modified mark goes where "[*]" stands.
    static QString titleWithModifiedMark(const QString& title);

private:
    void setTitle(const QString& title);

    AppDelegate* delegate_;
    // The panels and the window list are borrowed by the state, so they outlive it.
    QtFilePanels panels_;
    QtWindowList windowList_;
    std::unique_ptr<AppState> appState_;
    // The window (with the content view, which borrows the state) ends before the state.
    std::unique_ptr<MainWindow> window_;
    ContentView* contentView_ = nullptr; // child of the window
    bool placed_ = false;
    bool closeApproved_ = false; // the unsaved text has been saved or discarded for this close
};

} // namespace orvantel
