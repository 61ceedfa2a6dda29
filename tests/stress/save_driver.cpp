// Saves versions of a large document over one file through the document state's save flow, one
// after the other, until it is killed. Used by the interrupted-save soak.
//
//   stress_save_driver FILE PASSWORD_FILE FIRST_VERSION TEXT_BYTES COUNT
//
// With FIRST_VERSION above 0 the file is first opened through the open flow and must announce
// version FIRST_VERSION - 1 (the soak has checked the whole text). Prints "ready" once the document is open, then
// "saving N" before and "saved N" after each save.
#include "document_session.h"
#include "stress_files.h"
#include "versioned_text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace orvantel;
using namespace orvantel::stress;

namespace {

// Unbuffered, so that a line reaches the soak before a kill can take it away.
void announce(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::exit(5);
}

int fail(int status, const std::string& why) {
    std::fprintf(stderr, "stress_save_driver: %s\n", why.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        return fail(2, "usage: FILE PASSWORD_FILE FIRST_VERSION TEXT_BYTES COUNT");
    QCoreApplication app(argc, argv);
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    std::string passwordLine = readBytes(argv[2]);
    passwordLine = passwordLine.substr(0, passwordLine.find('\n'));
    const QString password = QString::fromStdString(passwordLine);
    const unsigned first = static_cast<unsigned>(std::stoul(argv[3]));
    const std::size_t bytes = std::stoull(argv[4]);
    const unsigned count = static_cast<unsigned>(std::stoul(argv[5]));

    DocumentSession session;
    if (first > 0) {
        session.open(url, password);
        if (!session.state.passwordErrorMessage().isEmpty())
            return fail(3, "the file does not open: " + session.state.passwordErrorMessage().toStdString());
        if (!session.state.text().startsWith(QString::fromStdString(versionHeader(first - 1))))
            return fail(3, "the file does not hold version " + std::to_string(first - 1));
    }
    announce("ready");

    for (unsigned version = first; version < first + count; ++version) {
        session.state.setText(QString::fromStdString(versionedText(version, bytes)));
        announce("saving " + std::to_string(version));
        session.save(url, password);
        if (!session.state.passwordErrorMessage().isEmpty())
            return fail(4, "save failed: " + session.state.passwordErrorMessage().toStdString());
        announce("saved " + std::to_string(version));
    }
    return 0;
}
