#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/file_open_events.h"
#include "app/process_signals.h"
#include "app/session_translations.h"
#include "app/single_instance.h"
#include "app/user_settings.h"
#include "codec/process_hardening.h"
#include "ui/symbol_icon.h"

#include <QApplication>
#include <QSessionManager>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

void printNote(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[]) {
#ifdef NDEBUG
    orvantel::hardenProcess();
#endif
    // A failed save is reported and the text kept, never the end of the process.
    orvantel::ignoreWriteFailureSignals();
    QApplication::setApplicationName(QStringLiteral("Orvantel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTEL_VERSION));
    orvantel::CommandLine commandLine;
    if (const std::optional<int> status = commandLine.answerBeforeStart(argc, argv))
        return *status;
    orvantel::keepNoUserSettings();

    std::optional<QApplication> application;
    {
        const orvantel::DisplayFailureGuard guard;
        application.emplace(argc, argv);
    }
    QApplication& app = *application;
    const orvantel::SessionTranslations translations(QLocale(), orvantel::SessionTranslations::installedFolder());
    QGuiApplication::setDesktopFileName(QStringLiteral("orvantel"));
    // The delegate decides when the process ends.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList paths = commandLine.documents();
    orvantel::SingleInstance instance(orvantel::SingleInstance::defaultSocketPath());
    switch (instance.start(paths)) {
    case orvantel::SingleInstance::Role::handedOver:
        return 0;
    case orvantel::SingleInstance::Role::queued:
        printNote(QCoreApplication::translate(
            "main", "orvantel: the running editor is busy; it takes the document as soon as it can\n"));
        return 0;
    case orvantel::SingleInstance::Role::unreachable:
        printNote(
            QCoreApplication::translate("main", "orvantel: an editor is already running but could not be reached\n"));
        return 1;
    case orvantel::SingleInstance::Role::primary:
    case orvantel::SingleInstance::Role::standalone:
        break;
    }

    orvantel::AppDelegate delegate;
    // The menu bar belongs to the window, so a process without its window could not be reached.
    delegate.setQuitsWhenWindowCloses(true);
    QObject::connect(&instance, &orvantel::SingleInstance::filesReceived, &delegate,
                     &orvantel::AppDelegate::receiveHandover);
    QObject::connect(&instance, &orvantel::SingleInstance::reopenRequested, &delegate,
                     [&delegate](const orvantel::HandoverActivation& activation) {
                         // A launch from the desktop also activates the application.
                         delegate.applicationDidBecomeActive();
                         delegate.receiveHandover({}, activation);
                     });
    // A logout asks about unsaved changes like Quit does, where the session lets it ask.
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &delegate,
        [&delegate](QSessionManager& manager) {
            if (!delegate.mayEndSession([&manager] { return manager.allowsInteraction(); }))
                manager.cancel();
            manager.release();
        },
        Qt::DirectConnection);
    const orvantel::FileOpenEvents fileOpenEvents([&delegate](const QList<QUrl>& urls) { delegate.openUrls(urls); });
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
    QMetaObject::invokeMethod(&delegate, &orvantel::AppDelegate::applicationStarted, Qt::QueuedConnection);
    // The icon is drawn from its SVG at every size: work for after the window, not before it.
    QTimer::singleShot(0, &app, [] { QApplication::setWindowIcon(orvantel::applicationIcon()); });
    QApplication::exec();
    return 0;
}
