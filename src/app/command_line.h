#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QList>
#include <QStringList>

#include <optional>

namespace orvantel {

// The program's command line: --help and --version are answered before any window system is
// touched; everything else is a document to open (the desktop entry's `orvantel %F`).
class CommandLine {
public:
    CommandLine();

    // Called before the application object exists. The exit status when the launch ends here:
    // after the usage or the version, or when there is no display to show a window on.
    std::optional<int> answerBeforeStart(int& argc, char* argv[]);

    // Called once the application object has taken its own options: the documents as absolute
    // paths. An unknown option ends the process with a message and status 1.
    QStringList documents();

private:
    QCommandLineParser parser_;
    QList<QByteArray> rawArguments_; // argv as given, before Qt takes its own options
};

// Held while the application object is built: a display that cannot be reached ends the
// process with one line and status 1 instead of Qt's abort. Other messages pass on afterwards.
class DisplayFailureGuard {
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();
    DisplayFailureGuard(const DisplayFailureGuard&) = delete;
    DisplayFailureGuard& operator=(const DisplayFailureGuard&) = delete;
};

} // namespace orvantel
