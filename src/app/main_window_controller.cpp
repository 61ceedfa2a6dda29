#include "app/main_window_controller.h"

#include "app/app_delegate.h"
#include "app/document_drop_filter.h"
#include "app/main_window.h"
#include "document/app_state.h"
#include "ui/content_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

namespace orvantel {

MainWindowController::MainWindowController(AppDelegate* delegate)
    : delegate_(delegate), appState_(std::make_unique<AppState>(panels_, windowList_)) {
    window_ = std::make_unique<MainWindow>([this] { windowWillClose(); });
    window_->setCloseGuard([this] { return windowShouldClose(); });
    panels_.setParentWidget(window_.get());
    window_->setMenuBar(new QMenuBar(window_.get())); // owned by the window

    contentView_ = new ContentView(*appState_, window_.get()); // owned by the window
    window_->setCentralWidget(contentView_);
    window_->setWindowTitle(titleWithModifiedMark(AppState::initialWindowTitle));

    new DocumentDropFilter(*window_, [this](const QList<QUrl>& urls) { // owned by the window
        if (delegate_)
            delegate_->openUrls(urls);
    });

    // Each title reaches the window one turn of the loop after its assignment, in order, and
    // never after the controller is gone; the first delivery is the value held now.
    connect(appState_.get(), &AppState::windowTitleChanged, this, &MainWindowController::setTitle,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this, [this, title = appState_->windowTitle()] { setTitle(title); }, Qt::QueuedConnection);
    connect(appState_.get(), &AppState::modifiedChanged, window_.get(), &QWidget::setWindowModified);
}

QString MainWindowController::titleWithModifiedMark(const QString& title) {
    // "[*]" in a file's name is text, which Qt writes as "[*][*]".
    QString escaped = title;
    escaped.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return escaped + QLatin1String("[*]");
}

bool MainWindowController::windowShouldClose() {
    if (closeApproved_ || !appState_->isModified())
        return true;
    appState_->askToKeepChanges([this] {
        closeApproved_ = true;
        window_->close();
    });
    return false;
}

MainWindowController::~MainWindowController() {
    // The window's children may still read the state while they go.
    window_.reset();
}

QRect MainWindowController::initialContentGeometry(const QRect& availableGeometry) {
    const QPointF origin((availableGeometry.width() - contentSize.width()) * 0.5,
                         (availableGeometry.height() - contentSize.height()) * 0.5);
    return QRect(origin.toPoint(), contentSize);
}

QMenuBar* MainWindowController::menuBar() { return window_->menuBar(); }

void MainWindowController::showWindow() {
    if (!placed_) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect content = initialContentGeometry(screen ? screen->availableGeometry() : QRect());
        // The menu bar belongs to the window here, so it sits above the content area.
        const int barHeight = window_->menuBar()->sizeHint().height();
        window_->setGeometry(QRect(content.topLeft(), content.size() + QSize(0, barHeight)));
        placed_ = true;
    }
    window_->show();
    raiseWindow();
}

void MainWindowController::raiseWindow() {
    if (window_->isMinimized())
        window_->showNormal();
    else if (!window_->isVisible())
        window_->show();
    window_->raise();
    // A file dialog over the window keeps the keyboard.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->parentWidget() && modal->parentWidget()->window() == window_.get()) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    window_->activateWindow();
}

bool MainWindowController::exportActivationToken(const HandoverActivation& activation, const QString& platformName) {
    if (activation.token.isEmpty() || !platformName.startsWith(QLatin1String("wayland")))
        return false;
    qputenv("XDG_ACTIVATION_TOKEN", activation.token.toLatin1());
    return true;
}

void MainWindowController::bringForward(const HandoverActivation& activation) {
    // The sheets are inside the window, so they come forward with it. X11 needs no permission;
    // the startup id travels along but Qt offers no way to hand it to a running process.
    exportActivationToken(activation, QGuiApplication::platformName());
    raiseWindow();
}

void MainWindowController::setTitle(const QString& title) {
    if (window_)
        window_->setWindowTitle(titleWithModifiedMark(title));
}

void MainWindowController::windowWillClose() {
    appState_->setCurrentPassword(std::nullopt);
    appState_->resetDocument();
    if (delegate_)
        delegate_->windowControllerWillClose(*this);
}

} // namespace orvantel
