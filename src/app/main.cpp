#include "app/app_delegate.h"
#include "app/file_open_events.h"
#include "app/single_instance.h"
#include "codec/process_hardening.h"
#include "ui/symbol_icon.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

// Every argument is a file handed over by the desktop (the entry's `orvantel %F`).
QStringList absolutePaths(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        paths.append(QFileInfo(arguments.at(i)).absoluteFilePath());
    return paths;
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    orvantel::hardenProcess();
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvantel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvantel"));
    // The delegate decides when the process ends.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList paths = absolutePaths(QCoreApplication::arguments());
    orvantel::SingleInstance instance(orvantel::SingleInstance::defaultSocketPath());
    if (instance.start(paths) == orvantel::SingleInstance::Role::handedOver)
        return 0;

    orvantel::AppDelegate delegate;
#ifndef Q_OS_MACOS
    // The menu bar belongs to the window, so a process without its window could not be reached.
    delegate.setQuitsWhenWindowCloses(true);
#endif
    QObject::connect(&instance, &orvantel::SingleInstance::filesReceived, &delegate,
                     &orvantel::AppDelegate::openUrls);
    QObject::connect(&instance, &orvantel::SingleInstance::reopenRequested, &delegate, [&delegate] {
        delegate.applicationShouldHandleReopen(orvantel::AppDelegate::applicationHasWindows(true));
        // A launch from the desktop also activates the application.
        delegate.applicationDidBecomeActive();
    });
    const orvantel::FileOpenEvents fileOpenEvents(
        [&delegate](const QList<QUrl>& urls) { delegate.openUrls(urls); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });

    // Files handed over at launch arrive before launching has finished.
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    delegate.openUrls(urls);
    QMetaObject::invokeMethod(&delegate, &orvantel::AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    // The icon is drawn from its SVG at every size: work for after the window, not before it.
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(orvantel::applicationIcon()); });
    QApplication::exec();
    return 0;
}
