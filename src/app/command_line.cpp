#include "app/command_line.h"

#include "document/local_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <unistd.h>

namespace orvantel {

namespace {

// A variable that is set but empty counts as missing.
bool hasEnvironment(const char* name) { return !qEnvironmentVariableIsEmpty(name); }

bool namesPlatform(const QStringList& arguments) {
    for (const QString& argument : arguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform"))
            return true;
    return false;
}

void printLine(const QString& line) {
    std::fputs((QStringLiteral("orvantel: ") + line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// Owns copies of the strings, since the context's pointers need not stay valid after the handler
// returns.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

// File-level state, because a Qt message handler is a plain function pointer and cannot carry an
// object; guards must therefore not overlap.
QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> heldMessages;

void holdOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt ends here when no platform plugin could reach a display.
        const QString display = qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
        printLine(
            display.isEmpty()
                ? QCoreApplication::translate("orvantel::CommandLine", "cannot open a display")
                : QCoreApplication::translate("orvantel::CommandLine", "cannot open the display %1").arg(display));
        ::_exit(1);
    }
    heldMessages.append({type, QString::fromUtf8(context.category), text});
}

} // namespace

CommandLine::CommandLine() {
    parser_.setApplicationDescription(
        QCoreApplication::translate("orvantel::CommandLine", "A text editor that keeps its documents encrypted."));
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addHelpOption();
    parser_.addVersionOption();
    parser_.addPositionalArgument(QStringLiteral("files"),
                                  QCoreApplication::translate("orvantel::CommandLine", "The document to open."),
                                  QCoreApplication::translate("orvantel::CommandLine", "[file...]"));
}

std::optional<int> CommandLine::answerBeforeStart(int& argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
        rawArguments_.append(QByteArray(argv[i]));
    }
    // Qt's own options (-platform, -display) are not known yet; they are checked once Qt has taken them.
    parser_.parse(arguments);
    if (parser_.isSet(QStringLiteral("help")) || parser_.isSet(QStringLiteral("help-all"))
        || parser_.isSet(QStringLiteral("version"))) {
        const QCoreApplication core(argc, argv); // no window system needed for the answer
        if (parser_.isSet(QStringLiteral("version")))
            parser_.showVersion(); // exits
        if (parser_.isSet(QStringLiteral("help")))
            parser_.showHelp(); // exits
        parser_.process(core);  // --help-all, with Qt's own options; exits
    }
    if (!hasEnvironment("DISPLAY") && !hasEnvironment("WAYLAND_DISPLAY") && !hasEnvironment("QT_QPA_PLATFORM")
        && !namesPlatform(arguments)) {
        printLine(QCoreApplication::translate(
            "orvantel::CommandLine", "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"));
        return 1;
    }
    return std::nullopt;
}

QStringList CommandLine::documents() {
    parser_.process(QCoreApplication::arguments()); // an unknown option ends the process here
    // Qt's arguments are decoded as UTF-8, which loses the bytes of a name that is not: each
    // document is found again, in order, among the bytes the process was given.
    QStringList paths;
    qsizetype next = 1;
    for (const QString& argument : parser_.positionalArguments()) {
        QString path = argument;
        for (qsizetype i = next; i < rawArguments_.size(); ++i) {
            if (QString::fromLocal8Bit(rawArguments_[i]) == argument) {
                path = localPathFromBytes(rawArguments_[i]);
                next = i + 1;
                break;
            }
        }
        // QFileInfo would decode the name again, as UTF-8.
        if (!path.startsWith(u'/')) {
            char folder[PATH_MAX];
            path = (::getcwd(folder, sizeof folder) ? localPathFromBytes(folder) : QDir::currentPath()) + u'/' + path;
        }
        paths.append(QDir::cleanPath(path));
    }
    return paths;
}

DisplayFailureGuard::DisplayFailureGuard() { previousHandler = qInstallMessageHandler(holdOrFail); }

DisplayFailureGuard::~DisplayFailureGuard() {
    // The earlier handler goes back first; otherwise qt_message_output below would feed the held
    // messages into the queue again.
    qInstallMessageHandler(previousHandler);
    const QList<HeldMessage> held = std::exchange(heldMessages, {});
    for (const HeldMessage& message : held) {
        const QByteArray category = message.category.toUtf8();
        // The context stores the bare pointer, so `category` has to outlive the output call.
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? "default" : category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace orvantel
