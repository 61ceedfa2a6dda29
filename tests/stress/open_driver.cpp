// Opens one file through the document state's open flow while another document, with unsaved
// edits, is shown, and reports what became of the shown document.
//
//   stress_open_driver FILE PASSWORD_FILE WORK_FOLDER
//
// Prints "refused" when the open failed with the general message, or was refused before the
// password with a message of its own, and left the shown document as it was, "opened" when the file opened, or "wrong:
// ..." for anything else; exit status 0 in the first two cases.
#include "document_session.h"
#include "stress_files.h"

#include <cstdio>
#include <string>

using namespace orvantel;
using namespace orvantel::stress;

namespace {

int report(const std::string& line, int status) {
    std::printf("%s\n", line.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return report("wrong: usage: stress_open_driver FILE PASSWORD_FILE WORK_FOLDER", 2);
    QCoreApplication app(argc, argv);
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    std::string passwordLine = readBytes(argv[2]);
    const QString password = QString::fromStdString(passwordLine.substr(0, passwordLine.find('\n')));

    // In a folder of the caller's, which outlives a crash of this process.
    const std::string shownPath = std::string(argv[3]) + "/shown.kryp";
    const QString shownPassword = QStringLiteral("password of the shown document");
    writeBytes(shownPath, encryptedFile("the document shown before", shownPassword.toStdString()));
    const QUrl shownUrl = QUrl::fromLocalFile(QString::fromStdString(shownPath));

    DocumentSession session;
    session.open(shownUrl, shownPassword);
    if (session.state.text() != QStringLiteral("the document shown before"))
        return report("wrong: the shown document did not open", 3);
    const QString unsaved = QStringLiteral("the document shown before, with unsaved edits");
    session.state.setText(unsaved);

    session.state.requestOpen(url);
    if (session.state.question()) { // the unsaved edits are asked about first: the user lets them go
        session.state.answerQuestion(AppState::Question::Answer::discard);
        drainMainQueue();
    }
    const bool refusedAtOnce = !session.state.showPasswordPrompt(); // a file that is no document
    if (!refusedAtOnce)
        session.state.confirmPassword(password);
    drainMainQueue();

    AppState& state = session.state;
    if (state.currentFileURL() == url && state.passwordErrorMessage().isEmpty() && !state.showPasswordPrompt())
        return report("opened", 0);
    std::string wrong;
    auto expect = [&](bool holds, const char* what) {
        if (!holds)
            wrong += std::string(wrong.empty() ? "" : "; ") + what;
    };
    if (refusedAtOnce) {
        expect(session.panels.openRefusals.size() == 1, "refused without a message");
    } else {
        expect(state.passwordErrorMessage() == AppState::openFailedMessage
                   || state.passwordErrorMessage().startsWith(QStringLiteral("There is not enough memory to open ")),
               "not the general message, nor the one for memory");
        expect(state.showPasswordPrompt(), "the prompt is not up");
        expect(state.pendingOperation() == AppState::PendingOperation::open && state.pendingSaveURL() == url,
               "the open is no longer pending");
    }
    expect(state.text() == unsaved, "the shown text changed");
    expect(state.currentFileURL() == shownUrl, "the shown file changed");
    expect(state.currentPassword() == shownPassword, "the shown password changed");
    expect(state.windowTitle() == QStringLiteral("shown.kryp"), "the title changed");
    if (!wrong.empty())
        return report("wrong: " + wrong, 1);
    return report("refused", 0);
}
