// Opens, edits, saves and closes a document through the real flows, then searches the process's
// own memory for the password and for a distinctive phrase of the text, in UTF-8 and UTF-16.
// Every copy that the project's code held must have been wiped, not merely freed.
//
// The sanitizer build is the strict one: AddressSanitizer keeps freed memory in quarantine, so
// every buffer released unwiped is still there to be found. With glibc's allocator a freed buffer
// may be reused before the scan, so the plain build can miss a copy.
#include "document/secret_string.h"
#include "document_session.h"
#include "hygiene_secrets.h"
#include "stress_files.h"

#include <QtTest>

using namespace orvantel;
using namespace orvantel::stress;

namespace {

// The close steps of the window: the password first, then the document.
void closeDocument(DocumentSession& session) {
    session.state.setCurrentPassword(std::nullopt);
    session.state.resetDocument();
    drainMainQueue();
}

} // namespace

class MemoryHygieneTest : public QObject {
    Q_OBJECT

private slots:
    // The scan finds what is there: a live copy of each secret, then nothing once it is wiped.
    void scanFindsLiveCopies() {
        Secrets secrets;
        QString password = secrets.password();
        QString text = secrets.text();
        const auto hits = secrets.scan();
        QCOMPARE(hits[0].size(), std::size_t{0}); // UTF-8 copies were never made
        QCOMPARE(hits[1].size(), std::size_t{1});
        QCOMPARE(hits[2].size(), std::size_t{0});
        QCOMPARE(hits[3].size(), std::size_t{1});
        overwriteCharacters(password);
        overwriteCharacters(text);
        const auto after = secrets.scan();
        QVERIFY2(nothingFound(after), secrets.describe(after).c_str());
    }

    // A new document typed and saved, closed, opened again with its password, edited, saved at
    // once and closed: the document layer and the codec leave no copy behind.
    void documentFlowsLeaveNoCopies() {
        Secrets secrets;
        {
            ScratchFolder folder;
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.file("diary.kryp")));
            DocumentSession session;
            QString password = secrets.password(); // what the prompt's field hands over
            QString text = secrets.text();         // what the editor hands over

            session.state.setText(text);
            session.save(url, password);
            QVERIFY(session.state.passwordErrorMessage().isEmpty());
            closeDocument(session);

            session.open(url, password);
            QVERIFY(session.state.passwordErrorMessage().isEmpty());
            QVERIFY(session.state.text() == text);
            QString edited; // built in place: a reallocation would leave a copy that nobody wipes
            edited.reserve(text.size() + 8);
            edited.append(text).append(QStringLiteral(" Edited."));
            session.state.setText(edited);
            session.state.saveDocument();
            drainMainQueue();
            QVERIFY(session.state.passwordErrorMessage().isEmpty());
            closeDocument(session);

            // The copies this test made stand for the prompt's field and the editor; the views
            // wipe theirs, which the widget-level scan checks.
            overwriteCharacters(password);
            overwriteCharacters(text);
            overwriteCharacters(edited);
        }
        const auto hits = secrets.scan();
        QVERIFY2(nothingFound(hits), ("copies left by the document flows:" + secrets.describe(hits)).c_str());
    }
};

QTEST_GUILESS_MAIN(MemoryHygieneTest)
#include "memory_hygiene_test.moc"
