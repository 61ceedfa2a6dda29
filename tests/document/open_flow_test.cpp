// Opening documents: the open panel, requestOpen, the open branch of confirmPassword and
// finishOpen, as observers see them before and after the main queue runs.
#include "document_fixtures.h"

#include "document/local_path.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

using namespace orvantel;
using namespace orvantel::test;

namespace {

const QString keptText = QStringLiteral("the text being edited");
const QString keptPassword = QStringLiteral("kept password");

// A session that already shows an opened document, so a failed open has something to lose.
struct EditedSession : DocumentSession {
    EditedSession() {
        openDocument("kept.kryp", "saved text", keptPassword);
        state.setText(keptText);
        log.take();
    }

    void expectDocumentKept() const {
        QCOMPARE(state.text(), keptText);
        QCOMPARE(state.currentFileURL(), url("kept.kryp"));
        QCOMPARE(state.currentPassword(), keptPassword);
        QCOMPARE(state.windowTitle(), QStringLiteral("kept.kryp"));
    }
};

const QStringList failedOpenAnnouncements = {
    "will-change",
    "passwordErrorMessage: \"Incorrect password or corrupted file\"",
    "will-change",
    "showPasswordPrompt: true",
};

} // namespace

class OpenFlowTest : public QObject {
    Q_OBJECT

private slots:
    void openPanelChoiceRaisesThePrompt() {
        DocumentSession session;
        session.state.setPasswordErrorMessage("left from before");
        session.log.take();
        session.panels.openAnswers.push_back(session.url("chosen.kryp"));

        session.state.showOpenPanel();

        QCOMPARE(session.panels.openCalls, 1);
        QCOMPARE(session.log.take(), QStringList({"will-change", "passwordErrorMessage: \"\"", "will-change",
                                                  "isNewDocument: false", "will-change", "showPasswordPrompt: true"}));
        QCOMPARE(session.state.pendingSaveURL(), session.url("chosen.kryp"));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::open);
        QCOMPARE(session.state.passwordErrorMessage(), QString());
        session.drain();
        QCOMPARE(session.log.entries(), QStringList());
    }

    void cancelledOpenPanelChangesNothing() {
        EditedSession session;
        session.state.showOpenPanel();
        session.drain();
        QCOMPARE(session.panels.openCalls, 1);
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(session.state.showPasswordPrompt(), false);
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        QCOMPARE(session.state.isNewDocument(), false);
        session.expectDocumentKept();
    }

    void requestOpenChecksNothingYet() {
        DocumentSession session;
        session.requestOpen(session.url("missing.txt"));
        QCOMPARE(session.state.showPasswordPrompt(), true);
        QCOMPARE(session.state.pendingSaveURL(), session.url("missing.txt"));
        QCOMPARE(session.state.text(), QString());
        QCOMPARE(session.state.currentFileURL(), std::nullopt);
    }

    // The prompt goes first, the opened text and file on the next turn, the title on the one after.
    void successfulOpenInstallsTheDocumentOnTheMainQueue() {
        EditedSession session;
        session.state.setIsMarkdownMode(true);
        session.state.setShowSearchBar(true);
        session.state.setSearchText("word");
        writeFile(session.path("notes.kryp"), encryptedFileBytes("opened text", "right"));
        session.requestOpen(session.url("notes.kryp"));
        session.log.take();

        session.state.confirmPassword("right");

        QCOMPARE(session.log.take(), QStringList({"will-change", "showPasswordPrompt: false"}));
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        session.expectDocumentKept();

        turnMainQueue();
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "text: \"opened text\"", "will-change", "currentFileURL: notes.kryp"}));
        QCOMPARE(session.state.currentPassword(), QStringLiteral("right"));
        QCOMPARE(session.state.windowTitle(), QStringLiteral("kept.kryp"));

        turnMainQueue();
        QCOMPARE(session.log.take(), QStringList({"will-change", "windowTitle: \"notes.kryp\""}));
        QCOMPARE(session.state.isMarkdownMode(), true);
        QCOMPARE(session.state.showSearchBar(), true);
        QCOMPARE(session.state.searchText(), QStringLiteral("word"));
        QCOMPARE(session.state.isNewDocument(), false);
    }

    // Every failure gives the same message, keeps the prompt up and the open pending, and loses
    // nothing of the document being edited.
    void failedOpenKeepsTheDocument_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("password");
        const QByteArray valid = encryptedFileBytes("secret text", "right");
        QByteArray altered = valid;
        altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
        QTest::newRow("missing file") << QByteArray() << "right";
        QTest::newRow("wrong password") << valid << "wrong";
        QTest::newRow("empty password") << valid << "";
        QTest::newRow("altered content") << altered << "right";
        QTest::newRow("truncated file") << valid.left(valid.size() - 4) << "right";
    }

    void failedOpenKeepsTheDocument() {
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        EditedSession session;
        if (!content.isEmpty())
            writeFile(session.path("bad.kryp"), content);
        session.requestOpen(session.url("bad.kryp"));
        session.log.take();

        session.state.confirmPassword(password);

        QCOMPARE(session.log.take(), failedOpenAnnouncements);
        QCOMPARE(session.state.pendingSaveURL(), session.url("bad.kryp"));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::open);
        session.drain();
        QCOMPARE(session.log.entries(), QStringList());
        session.expectDocumentKept();
    }

    void fileDeletedAfterTheChoiceFailsLikeAWrongPassword() {
        EditedSession session;
        writeFile(session.path("gone.kryp"), encryptedFileBytes("text", "right"));
        session.panels.openAnswers.push_back(session.url("gone.kryp"));
        session.state.showOpenPanel();
        session.discardIfAsked();
        QVERIFY(QFile::remove(session.path("gone.kryp")));
        session.log.take();

        session.state.confirmPassword("right");
        session.drain();

        QCOMPARE(session.log.take(), failedOpenAnnouncements);
        session.expectDocumentKept();
    }

    // A file that cannot be a document is refused before any password, with what it is instead:
    // the prompt never shows, the open is not pending, and the document being edited stays.
    void filesThatAreNoDocumentsAreRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the file's name, %2: its path
        const QString notDocument = QStringLiteral("%1 is not an encrypted document");
        const QString notRegular = QStringLiteral("%2 is not a regular file");
        QTest::newRow("plain text file") << "text" << notDocument;
        QTest::newRow("empty file") << "empty" << notDocument;
        QTest::newRow("document with a trailing line break") << "line break" << notDocument;
        QTest::newRow("base64 of something else") << "other base64" << notDocument;
        QTest::newRow("folder") << "folder" << notRegular;
        QTest::newRow("FIFO nobody writes to") << "idle fifo" << notRegular;
        QTest::newRow("FIFO fed a document") << "fed fifo" << notRegular;
        QTest::newRow("link to a FIFO") << "link to fifo" << notRegular;
        QTest::newRow("character device") << "device" << notRegular;
    }

    void filesThatAreNoDocumentsAreRefusedAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        std::signal(SIGPIPE, SIG_IGN); // the feeder writes into a FIFO its reader may have closed
        EditedSession session;
        const QString fifo = session.path("fifo.kryp");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString target = session.path("notes.kryp");
        const QByteArray document = encryptedFileBytes("text from a file", "right");
        if (kind == "text")
            writeFile(target, "a few words of UTF-8 text\n");
        else if (kind == "empty")
            writeFile(target, QByteArray());
        else if (kind == "line break")
            writeFile(target, document + '\n');
        else if (kind == "other base64")
            writeFile(target, QByteArray("not a document, but every byte of it base64").toBase64());
        else if (kind == "folder")
            QVERIFY(QDir(session.dir.path()).mkdir("notes.kryp"));
        else if (kind == "device")
            target = QStringLiteral("/dev/zero");
        else if (kind == "link to fifo")
            QVERIFY(QFile::link(fifo, target));
        else
            target = fifo;
        // Writes a document into the FIFO whenever a reader has it open; an idle FIFO is only
        // opened and closed after 30 s, to set free an open that waits for a writer. A look that
        // returns before that release was first tried did not wait, however slow the machine.
        const bool fed = kind == "fed fifo";
        std::atomic<bool> done = false;
        std::atomic<bool> releaseTried = false;
        std::thread feeder([&] {
            const auto start = std::chrono::steady_clock::now();
            while (!done) {
                if (fed || std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
                    if (!fed)
                        releaseTried = true;
                    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        if (fed) [[maybe_unused]]
                            const auto written = ::write(fd, document.constData(), document.size());
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const QUrl url = QUrl::fromLocalFile(target);
        session.state.requestOpen(url);
        const bool releasedBeforeReturn = releaseTried;
        done = true;
        feeder.join();

        QVERIFY2(!releasedBeforeReturn, "the look at the file waited for a writer to set it free");
        QCOMPARE(session.panels.openRefusals,
                 QStringList{QString(message).replace("%1", url.fileName()).replace("%2", target)});
        QCOMPARE(session.log.take(), QStringList());
        QCOMPARE(session.state.showPasswordPrompt(), false);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        session.drain();
        session.expectDocumentKept();
    }

    // A name written on another system is bytes that are not UTF-8: the same bytes are opened and
    // saved, and the title shows the name readably.
    void nameThatIsNotUtf8OpensAndSaves_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9.kryp") << QStringLiteral("caf\uFFFD.kryp");
        QTest::newRow("cut sequence and a valid one")
            << QByteArray("\xC3 \xC3\xA9\xFF.kryp") << QStringLiteral("\uFFFD \u00E9\uFFFD.kryp");
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xB3\xA9.kryp") << QStringLiteral("\uFFFD\uFFFD\uFFFD.kryp");
    }

    void nameThatIsNotUtf8OpensAndSaves() {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        EditedSession session;
        const QByteArray path = QFile::encodeName(session.dir.path()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const QByteArray document = encryptedFileBytes("text under an odd name", "right");
        QCOMPARE(::write(fd, document.constData(), document.size()), document.size());
        ::close(fd);
        const QUrl url = QUrl::fromLocalFile(localPathFromBytes(path));
        QCOMPARE(localPathBytes(url.toLocalFile()), path);

        session.requestOpen(url);
        QVERIFY(session.panels.openRefusals.isEmpty());
        session.state.confirmPassword("right");
        session.drain();
        QCOMPARE(session.state.text(), QStringLiteral("text under an odd name"));
        QCOMPARE(session.state.windowTitle(), title);

        session.state.setText(QStringLiteral("saved under the same name"));
        session.state.saveDocument();
        session.drain();
        QCOMPARE(session.state.passwordErrorMessage(), QString());
        std::set<std::string> names; // by their bytes: QDir decodes them
        for (const auto& entry :
             std::filesystem::directory_iterator(QFile::encodeName(session.dir.path()).toStdString()))
            names.insert(entry.path().filename().string());
        QCOMPARE(names, (std::set<std::string>{"kept.kryp", name.toStdString()}));
        session.requestOpen(url);
        session.state.confirmPassword("right");
        session.drain();
        QCOMPARE(session.state.text(), QStringLiteral("saved under the same name"));
    }

    // A file that passed the first look may still be swapped for something else before the
    // password: the open itself reads only regular files, never waits, and fails as always.
    void fileReplacedAfterTheFirstLookFails_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO nobody writes to") << "idle fifo";
        QTest::newRow("plain text file") << "text";
    }

    void fileReplacedAfterTheFirstLookFails() {
        QFETCH(QString, kind);
        EditedSession session;
        const QString target = session.path("notes.kryp");
        writeFile(target, encryptedFileBytes("text", "right"));
        session.requestOpen(session.url("notes.kryp"));
        QCOMPARE(session.state.showPasswordPrompt(), true);
        QVERIFY(QFile::remove(target));
        if (kind == "folder")
            QVERIFY(QDir(session.dir.path()).mkdir("notes.kryp"));
        else if (kind == "idle fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        else
            writeFile(target, "a few words of UTF-8 text");
        session.log.take();
        // An open that waited for a writer would only be set free by this, 30 s on.
        std::atomic<bool> done = false;
        std::atomic<bool> releaseTried = false;
        std::thread releaser([&] {
            const auto start = std::chrono::steady_clock::now();
            while (!done) {
                if (kind == "idle fifo" && std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
                    releaseTried = true;
                    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        session.state.confirmPassword("right");
        const bool releasedBeforeReturn = releaseTried;
        done = true;
        releaser.join();
        QVERIFY2(!releasedBeforeReturn, "the open waited for a writer to set it free");
        QCOMPARE(session.log.take(), failedOpenAnnouncements);
        session.drain();
        session.expectDocumentKept();
    }

    // The text cannot fit in the address space left: the open is refused with a message that says
    // so, and it does not end the editor.
    void fileTooLargeForTheMemoryLeftFails() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("an address-space limit leaves AddressSanitizer no room for its shadow memory");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        QSKIP("an address-space limit leaves AddressSanitizer no room for its shadow memory");
#endif
#endif
        EditedSession session;
        QFile huge(session.path("huge.kryp"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // Begins like a document, so that it gets past the first look to the password.
        QVERIFY(huge.write(encryptedFileBytes(QString(8192, u'x'), "right").left(8192)) == 8192);
        QVERIFY(huge.resize(qint64{1} << 30)); // sparse: costs no disk
        huge.close();
        session.requestOpen(session.url("huge.kryp"));
        session.log.take();

        std::fflush(nullptr);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Room for the flow itself, far from the gigabytes the file's text would need.
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
            const rlimit room{limit, limit};
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &room) != 0)
                ::_exit(3);
            session.state.confirmPassword("right");
            const bool failed = session.log.take()
                                == QStringList(
                                    {"will-change",
                                     "passwordErrorMessage: \"There is not enough memory to open huge.kryp.\"",
                                     "will-change", "showPasswordPrompt: true"});
            session.drain();
            const bool kept = session.state.text() == keptText
                              && session.state.currentFileURL() == session.url("kept.kryp");
            ::_exit(failed ? (kept ? 0 : 2) : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the open ended the process");
        QCOMPARE(WEXITSTATUS(status), 0); // 1: not the memory message; 2: document lost
    }

    void wrongPasswordsThenTheRightOne() {
        DocumentSession session;
        writeFile(session.path("notes.kryp"), encryptedFileBytes("finally", "right"));
        session.requestOpen(session.url("notes.kryp"));
        session.log.take();

        for (const QString wrong : {"wrong", "still wrong"}) {
            session.state.confirmPassword(wrong);
            QCOMPARE(session.log.take(), failedOpenAnnouncements);
            QCOMPARE(session.state.showPasswordPrompt(), true);
        }
        session.state.confirmPassword("right");
        session.drain();

        QCOMPARE(session.state.text(), QStringLiteral("finally"));
        QCOMPARE(session.state.currentPassword(), QStringLiteral("right"));
        QCOMPARE(session.state.showPasswordPrompt(), false);
        QCOMPARE(session.state.windowTitle(), QStringLiteral("notes.kryp"));
        QCOMPARE(session.state.passwordErrorMessage(), AppState::openFailedMessage);
    }

    // After a wrong and then the right password, every prompt raised later starts without the
    // message, whichever route raises it and whatever file it is for; a wrong password for that
    // prompt shows the message again.
    void laterPromptsStartWithoutTheEarlierMessage_data() {
        QTest::addColumn<int>("route");
        QTest::newRow("hand-over of another file") << 0;
        QTest::newRow("open panel, the same file") << 1;
        QTest::newRow("save of the opened document without its password") << 2;
        QTest::newRow("save panel") << 3;
    }

    void laterPromptsStartWithoutTheEarlierMessage() {
        QFETCH(int, route);
        DocumentSession session;
        writeFile(session.path("notes.kryp"), encryptedFileBytes("first", "right"));
        writeFile(session.path("other.kryp"), encryptedFileBytes("second", "other"));
        session.requestOpen(session.url("notes.kryp"));
        session.state.confirmPassword("wrong");
        session.state.confirmPassword("right");
        session.drain();
        QCOMPARE(session.state.text(), QStringLiteral("first"));

        switch (route) {
        case 0:
            session.requestOpen(session.url("other.kryp"));
            break;
        case 1:
            session.panels.openAnswers.push_back(session.url("notes.kryp"));
            session.state.showOpenPanel();
            break;
        case 2:
            session.state.setCurrentPassword(std::nullopt);
            session.state.saveDocument();
            break;
        case 3:
            session.panels.saveAnswers.push_back(session.url("copy.kryp"));
            session.state.setCurrentFileURL(std::nullopt);
            session.state.setCurrentPassword(std::nullopt); // a known one would be used at once
            session.state.saveDocument();
            break;
        }
        QCOMPARE(session.state.showPasswordPrompt(), true);
        QCOMPARE(session.state.passwordErrorMessage(), QString());

        if (route <= 1) {
            session.state.confirmPassword("wrong again");
            QCOMPARE(session.state.passwordErrorMessage(), AppState::openFailedMessage);
            QCOMPARE(session.state.showPasswordPrompt(), true);
        }
    }

    void documentsOpenWhateverTheirForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("empty document") << QString() << false;
        QTest::newRow("short text") << QStringLiteral("hello") << false;
        QTest::newRow("container of exactly 1024 bytes") << QString(1024 - 80, u'x') << false;
        QTest::newRow("container of 1025 bytes") << QString(1025 - 80, u'x') << true;
        QTest::newRow("non-ASCII text") << QStringLiteral("Grüße, 世界 🙂\r\nline two\n") << false;
        QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFkept as text") << false;
        QTest::newRow("long text") << QString(200000, u'z') << true;
        // Converted in pieces of 256 KiB: sequences of every length are cut at piece ends.
        QTest::newRow("long mixed-width text") << QStringLiteral("aé世🙂").repeated(120000) << true;
        QTest::newRow("long text after a byte-order mark")
            << QStringLiteral("﻿") + QStringLiteral("éz").repeated(200000) << true;
    }

    void documentsOpenWhateverTheirForm() {
        QFETCH(QString, text);
        QFETCH(bool, compressed);
        DocumentSession session;
        const QByteArray file = encryptedFileBytes(text, "pw");
        QCOMPARE(payloadOf(file)->compressed, compressed);
        QCOMPARE(payloadOf(file)->container.size(), 80 + text.toUtf8().size());
        writeFile(session.path("doc.kryp"), file);
        session.state.setText("before");
        session.requestOpen(session.url("doc.kryp"));
        session.state.confirmPassword("pw");
        session.drain();
        QCOMPARE(session.state.text(), text);
        QCOMPARE(session.state.passwordErrorMessage(), QString());
    }
};

QTEST_GUILESS_MAIN(OpenFlowTest)
#include "open_flow_test.moc"
