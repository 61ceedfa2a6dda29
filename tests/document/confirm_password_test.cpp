// confirmPassword's dispatch on the pending operation, and how the prompt's states follow one
// another; the open and save branches themselves are covered by the flow tests.
#include "document_fixtures.h"

#include <QtTest>

using namespace orvantel;
using namespace orvantel::test;

// Each test builds its own DocumentSession. Those that check announcements empty the log just
// before confirmPassword, so the list compared afterwards holds only what that call caused.
class ConfirmPasswordTest : public QObject {
    Q_OBJECT

private slots:
    void withoutAFileOnlyHidesThePrompt() {
        DocumentSession session;
        session.state.setShowPasswordPrompt(true);
        session.state.setPendingOperation(AppState::PendingOperation::save);
        session.log.take();

        session.state.confirmPassword("pw");
        session.drain();

        // A pending save without a file is not carried out: the operation stays pending and "pw"
        // is not kept as the current password.
        QCOMPARE(session.log.take(), QStringList({"will-change", "showPasswordPrompt: false"}));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::save);
        QCOMPARE(session.state.currentPassword(), std::nullopt);
    }

    void withNothingPendingHidesThePromptAndClearsTheFile() {
        DocumentSession session;
        session.state.setShowPasswordPrompt(true);
        // Only the file is set; the pending operation stays at none, so confirming has nothing to
        // open or save.
        session.state.setPendingSaveURL(session.url("notes.kryp"));
        session.log.take();

        session.state.confirmPassword("pw");
        session.drain();

        // The file is cleared as well, but that adds no entry to the log.
        QCOMPARE(session.log.take(), QStringList({"will-change", "showPasswordPrompt: false"}));
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        QCOMPARE(session.state.currentPassword(), std::nullopt);
    }

    void dismissedPromptKeepsWhatIsPending_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open pending") << true;
        QTest::newRow("save pending") << false;
    }

    void dismissedPromptKeepsWhatIsPending() {
        QFETCH(bool, open);
        DocumentSession session;
        if (open) {
            session.requestOpen(session.url("notes.kryp"));
        } else {
            // The answer is queued first because saveDocument asks the panel for a file during the
            // call.
            session.panels.saveAnswers.push_back(session.url("notes.kryp"));
            session.state.saveDocument();
        }
        // Closes the prompt through its binding, without confirmPassword, so no password is handed
        // over and the pending file and operation must survive.
        session.state.showPasswordPromptBinding().set(false);
        QCOMPARE(session.state.showPasswordPrompt(), false);
        QCOMPARE(session.state.pendingSaveURL(), session.url("notes.kryp"));
        QCOMPARE(session.state.pendingOperation(),
                 open ? AppState::PendingOperation::open : AppState::PendingOperation::save);
    }

    // Every operation that raises the prompt sets the pending operation anew.
    void aNewRequestReplacesThePendingOne() {
        DocumentSession session;
        session.panels.saveAnswers.push_back(session.url("new.kryp"));
        session.state.saveDocument();
        QCOMPARE(session.state.isNewDocument(), true);

        // The open request has to undo all that the save request set: the flag, the file and the
        // operation.
        session.requestOpen(session.url("other.kryp"));
        QCOMPARE(session.state.isNewDocument(), false);
        QCOMPARE(session.state.pendingSaveURL(), session.url("other.kryp"));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::open);

        session.panels.saveAnswers.push_back(session.url("new.kryp"));
        session.state.saveDocument(); // no file adopted yet: the panel again
        QCOMPARE(session.state.isNewDocument(), true);
        QCOMPARE(session.state.pendingSaveURL(), session.url("new.kryp"));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::save);
        // One suggested name is recorded for each panel shown. Two of them prove that neither the
        // first save nor the open request, both left unconfirmed, gave the session a file.
        QCOMPARE(session.panels.suggestedSaveNames.size(), 2);
    }

    // The save branch leaves isNewDocument alone when it is false already: nothing is announced.
    void saveWithAKnownFileAnnouncesOnlyThePrompt() {
        DocumentSession session;
        session.openDocument("known.kryp", "text", "old");
        session.state.setCurrentPassword(std::nullopt); // a file whose password is not known
        session.state.saveDocument();
        // Draining before the log is emptied keeps late announcements of the opening and the save
        // request out of the comparison below.
        session.drain();
        session.log.take();

        // No drain follows, so the prompt's change and the new password must be in place when the
        // call returns.
        session.state.confirmPassword("pw");

        QCOMPARE(session.log.take(), QStringList({"will-change", "showPasswordPrompt: false"}));
        QCOMPARE(session.state.currentPassword(), QStringLiteral("pw"));
        // The file was opened with "old", so reading it with "pw" shows that it was written anew.
        QCOMPARE(decryptedFileText(session.path("known.kryp"), "pw"), QStringLiteral("text"));
    }
};

// Runs without a GUI application. The moc include after it is needed because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ConfirmPasswordTest)
#include "confirm_password_test.moc"
