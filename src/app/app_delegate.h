#pragma once

#include "app/handover_message.h"
#include "app/menu_commands.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace orvantel {

class MainMenu;
class WindowController;

// The application's delegate: builds the menu once launching has finished, owns the one main
// window through a single window controller, and turns every route by which a window comes into
// being (launch, files handed over, reopen, activation, menu commands) into calls on that
// window's document state. Never holds more than one controller.
class AppDelegate : public QObject, public MenuCommands {
    Q_OBJECT

public:
    using WindowControllerFactory = std::function<std::unique_ptr<WindowController>(AppDelegate&)>;
    using UrlOpener = std::function<void(const QUrl&)>;

    // Without a factory the delegate builds MainWindowControllers; without an opener web pages
    // open in the desktop's browser.
    explicit AppDelegate(WindowControllerFactory factory = {}, UrlOpener openUrl = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Delegate messages.
    void applicationStarted();
    void openUrls(const QList<QUrl>& urls);
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();

    // A later launch's hand-over: its files go the way of openUrls, none is a reopen; then the
    // window comes forward once with the launcher's permission, when it gave one.
    void receiveHandover(const QList<QUrl>& urls, const HandoverActivation& activation);

    // Actions.
    void showAbout() override;
    void openFile() override;
    void openFileWithURL(const QUrl& url);
    void saveFile() override;
    void toggleMode(QAction* sender) override;
    void toggleSearchBar() override;
    void openDocuments() override;
    void openAppStore() override;
    void openCoffee() override;
    void quit() override;

    // A logout or shutdown that asks whether the application may end: with unsaved changes and a
    // session that lets it ask, the user is asked, and the answer waited for here. False when the
    // user wants to stay (the caller then cancels the shutdown).
    // `interactionAllowed` is asked only when there is something to lose.
    bool mayEndSession(const std::function<bool()>& interactionAllowed);

    void ensureWindowController();

    // Called by the controller while its window closes: forgets it (it is destroyed once the
    // current event has been handled) and, where the window's closing ends the application,
    // quits.
    void windowControllerWillClose(WindowController& controller);

    // Whether closing the main window ends the application (on desktops whose menu bar belongs
    // to the window). Off by default.
    void setQuitsWhenWindowCloses(bool quits) { quitsWhenWindowCloses_ = quits; }

    WindowController* windowController() const { return windowController_.get(); }
    MainMenu* mainMenu() const { return mainMenu_.get(); }

    // Ordinary top-level windows of the application (no menus, popups or tool tips).
    static bool applicationHasWindows(bool visibleOnly);

private:
    std::unique_ptr<WindowController> makeWindowController();
    WindowController& frontWindowController();
    void attachMenu(WindowController& controller) const;
    void openLink(const char* address) const;

    WindowControllerFactory factory_;
    UrlOpener openUrl_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<WindowController> windowController_;
    // Released controllers wait here until their close event has been handled.
    std::vector<std::unique_ptr<WindowController>> released_;
    bool quitsWhenWindowCloses_ = false;
};

} // namespace orvantel
