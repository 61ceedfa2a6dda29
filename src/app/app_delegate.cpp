/*
 * Turns launch, activation, handed-over files and menu commands into calls on one window
 * controller, which is built on first need and held in windowController_. Opening, saving, the
 * search bar and the about box go through frontWindowController, so a window exists and is raised
 * before its document state is touched. When a window closes, its controller moves to released_
 * and a queued call destroys it, so a callback that runs later has to test windowController_
 * again. The menu is built in applicationStarted, and attachMenu joins it to a controller made
 * before or after that.
 */
#include "app/app_delegate.h"

#include "app/main_menu.h"
#include "app/main_window_controller.h"
#include "app/support_links.h"
#include "app/window_controller.h"
#include "document/app_state.h"
#include "ui/wait_cursor.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace orvantel {

// Empty functions are replaced by defaults here, so makeWindowController and openLink can call
// factory_ and openUrl_ without testing them.
AppDelegate::AppDelegate(WindowControllerFactory factory, UrlOpener openUrl, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), openUrl_(std::move(openUrl)) {
    if (!factory_) {
        factory_ = [](AppDelegate& delegate) -> std::unique_ptr<WindowController> {
            return std::make_unique<MainWindowController>(&delegate);
        };
    }
    if (!openUrl_)
        openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// Defined here because the unique_ptr members need the complete MainMenu and WindowController
// types, which the header only declares.
AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationHasWindows(bool visibleOnly) {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [visibleOnly](const QWidget* widget) {
        const Qt::WindowType type = widget->windowType();
        // The whole window type is compared, not just the Window bit, which popups, tool windows
        // and tool tips carry as well.
        if (type != Qt::Window && type != Qt::Dialog)
            return false;
        const bool shown = widget->isVisible() && !widget->isMinimized();
        // A minimized window counts only when visibleOnly is false, and a window that is hidden
        // and not minimized counts in neither case.
        return visibleOnly ? shown : (widget->isVisible() || widget->isMinimized());
    });
}

// The result is not stored: each caller shows the window and then moves the controller into
// windowController_. The factory must not return null, since its result is dereferenced at once.
std::unique_ptr<WindowController> AppDelegate::makeWindowController() {
    std::unique_ptr<WindowController> controller = factory_(*this);
    attachMenu(*controller);
    return controller;
}

void AppDelegate::attachMenu(WindowController& controller) const {
    // Does nothing before applicationStarted has built the menu, or for a controller that has no
    // menu bar.
    if (QMenuBar* bar = controller.menuBar(); mainMenu_ && bar)
        mainMenu_->attachTo(*bar);
}

void AppDelegate::ensureWindowController() {
    if (windowController_)
        return;
    std::unique_ptr<WindowController> controller = makeWindowController();
    controller->showWindow();
    windowController_ = std::move(controller);
}

void AppDelegate::applicationStarted() {
    if (!mainMenu_) {
        mainMenu_ = std::make_unique<MainMenu>(*this);
        // Files can be opened before launching has finished; that window was made without a menu
        // and gets it now.
        if (windowController_)
            attachMenu(*windowController_);
    }
    // Even a minimized window or an open dialog keeps the launch from adding a main window.
    if (applicationHasWindows(false) || windowController_)
        return;
    ensureWindowController();
}

void AppDelegate::openUrls(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    // Only the first file is opened, as there is one window for one document; further entries are
    // ignored.
    const QUrl& url = urls.first();
    if (windowController_) {
        windowController_->appState().requestOpen(url);
        windowController_->raiseWindow();
        return;
    }
    std::unique_ptr<WindowController> controller = makeWindowController();
    controller->showWindow();
    controller->appState().requestOpen(url);
    windowController_ = std::move(controller);
}

// The answer is true on every path; the argument only decides whether a missing window is created.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows || windowController_)
        return true;
    ensureWindowController();
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    ensureWindowController();
    windowController_->raiseWindow();
}

void AppDelegate::receiveHandover(const QList<QUrl>& urls, const HandoverActivation& activation) {
    // A hand-over without files counts as a reopen, for which a minimized window is not a visible
    // one.
    if (urls.isEmpty())
        applicationShouldHandleReopen(applicationHasWindows(true));
    else
        openUrls(urls);
    if (windowController_ && !activation.isEmpty())
        windowController_->bringForward(activation);
}

WindowController& AppDelegate::frontWindowController() {
    ensureWindowController();
    windowController_->raiseWindow();
    return *windowController_;
}

void AppDelegate::showAbout() { frontWindowController().appState().setShowAbout(true); }

void AppDelegate::openFile() { frontWindowController().appState().showOpenPanel(); }

void AppDelegate::openFileWithURL(const QUrl& url) { frontWindowController().appState().requestOpen(url); }

void AppDelegate::saveFile() {
    AppState& state = frontWindowController().appState();
    // A save that needs no panel or prompt encrypts and writes at once, blocking the window.
    std::optional<WaitCursor> busy;
    // With both a file and a password known, the wait cursor lasts until this method returns,
    // because busy is destroyed with its scope.
    if (state.currentFileURL() && state.currentPassword())
        busy.emplace();
    state.saveDocument();
}

void AppDelegate::toggleSearchBar() {
    AppState& state = frontWindowController().appState();
    state.setShowSearchBar(!state.showSearchBar());
}

void AppDelegate::toggleMode(QAction* sender) {
    // Unlike the search bar command, this one creates no window when there is none.
    if (!windowController_)
        return;
    AppState& state = windowController_->appState();
    state.setIsMarkdownMode(!state.isMarkdownMode());
    // The title names the mode the next click leads to: once Markdown mode is on, the item shows
    // the edit mode title.
    if (sender)
        sender->setText(state.isMarkdownMode() ? MainMenu::editModeTitle() : MainMenu::markdownModeTitle());
}

void AppDelegate::openLink(const char* address) const {
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    // An address that fails strict parsing or has no scheme is dropped silently.
    if (!url.isValid() || url.isRelative())
        return;
    openUrl_(url);
}

void AppDelegate::openDocuments() { openLink(supportLinks::documents); }

void AppDelegate::openAppStore() { openLink(supportLinks::appStore); }

void AppDelegate::openCoffee() { openLink(supportLinks::coffee); }

void AppDelegate::quit() {
    if (!windowController_) {
        QCoreApplication::quit();
        return;
    }
    windowController_->raiseWindow();
    // Quitting closes the windows first, which must not ask a second time.
    windowController_->appState().askToKeepChanges([this] {
        // The answer may come after the window has closed, so the pointer is tested again before
        // use.
        if (windowController_)
            windowController_->allowClosing();
        QCoreApplication::quit();
    });
}

bool AppDelegate::mayEndSession(const std::function<bool()>& interactionAllowed) {
    // The order matters: the session is asked only after a modified document has been found. A
    // session that refuses interaction gets true, so unsaved changes do not hold it up.
    if (!windowController_ || !windowController_->appState().isModified() || !interactionAllowed())
        return true;
    windowController_->raiseWindow();
    // The session manager waits for the answer, so this one waits for the user.
    QEventLoop answer;
    // If the document state goes away while the question is open, this ends the wait, and proceed
    // stays false.
    connect(&windowController_->appState(), &QObject::destroyed, &answer, &QEventLoop::quit);
    bool proceed = false;
    windowController_->appState().askToKeepChanges(
        [&] {
            proceed = true;
            answer.quit();
        },
        [&] { answer.quit(); });
    answer.exec();
    // Lets the window close without asking again when the session ends.
    if (proceed && windowController_)
        windowController_->allowClosing();
    return proceed;
}

void AppDelegate::windowControllerWillClose(WindowController& controller) {
    // Ignores a controller that is not the current one, which includes a second call for one
    // already released.
    if (windowController_.get() != &controller)
        return;
    // The controller is inside its window's close event; it goes once that has been handled.
    released_.push_back(std::move(windowController_));
    // The raw pointer serves only as a key to find the entry and is never dereferenced. If the
    // delegate is destroyed first, the queued call is dropped and released_ frees the controller.
    QMetaObject::invokeMethod(
        this,
        [this, released = &controller] {
            std::erase_if(released_, [released](const auto& held) { return held.get() == released; });
        },
        Qt::QueuedConnection);
    if (quitsWhenWindowCloses_)
        QCoreApplication::quit();
}

} // namespace orvantel
