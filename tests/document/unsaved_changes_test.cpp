// The text the user typed against the ways it could be lost: whatever replaces or drops it asks
// first while it is unsaved, a save checks that the file is still the one it read or wrote, and a
// failed save says why in terms the user can act on.
#include "document_fixtures.h"

#include "document/encrypted_document_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvantel;
using namespace orvantel::test;

namespace {

const QString password = QStringLiteral("correct horse");
using Answer = AppState::Question::Answer;
using Kind = AppState::Question::Kind;
using Cause = SaveResult::Cause;

// What askToKeepChanges ended in: proceeded, abandoned, or still waiting.
struct Outcome {
    // Stays "waiting" until one of the two callbacks runs, so a test can tell a decision still
    // pending from one already made.
    QString value = QStringLiteral("waiting");
    // The returned closure keeps a pointer to this Outcome, so the object must stay where it is
    // and outlive any callback the session still holds. The tests keep it as a local and let the
    // session run its pending work before the scope ends.
    std::function<void()> proceed() {
        return [this] { value = QStringLiteral("proceeded"); };
    }
    std::function<void()> abandoned() {
        return [this] { value = QStringLiteral("abandoned"); };
    }
};

// True only when the program started, ended by itself within 20 seconds and returned 0; a program
// that cannot be started also ends up as false. The first entry is the program and the rest its
// arguments, so the list must not be empty.
bool run(const QStringList& command) {
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A mount made for one case and undone with it; only root can make one.
class Mount {
public:
    // The user check comes first, so without root no process is started and the caller gets false,
    // which it turns into a skipped case. The mount point goes last on the command line, after the
    // options and the source.
    bool mount(const QStringList& arguments, const QString& at) {
        if (::geteuid() != 0 || !run(QStringList{"mount"} + arguments + QStringList{at}))
            return false;
        // Newest first, so the destructor undoes the mounts in the reverse of their order and a
        // mount stacked on another comes off before the one beneath it.
        mounted_.prepend(at);
        return true;
    }
    // The lazy unmount detaches the folder even while something in it is still open. The result is
    // ignored, since a destructor has nobody to report to.
    ~Mount() {
        for (const QString& at : mounted_)
            run({"umount", "-l", at});
    }

private:
    QStringList mounted_;
};

// Takes up the remaining space of the file system that holds the folder. The filler file is closed
// on return but not removed, so the space stays taken for the save that follows.
void fillUp(const QString& folder) {
    QFile filler(QDir(folder).filePath("filler"));
    // Unbuffered, so each write reaches the file system and comes back short when space runs out.
    // With a buffer, QFile could accept a block and report success before the disk had refused it.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, '\0');
    while (filler.write(block) == block.size()) {
    }
}

} // namespace

// Each case builds its own DocumentSession, so no document, question or scripted answer carries
// over from one to the next. File panels take their answers from the session's queues, and an
// empty queue counts as a cancelled panel.
class UnsavedChangesTest : public QObject {
    Q_OBJECT

private slots:
    // Modified from the first edit until the text is written; a failed save leaves it modified.
    void modifiedFollowsTheText() {
        DocumentSession session;
        QList<bool> announced;
        // Records changes of state, not edits: setText on text that is already modified adds no
        // entry, and neither does the failed save. That is why the whole run ends with just three
        // pairs of true and false.
        connect(&session.state, &AppState::modifiedChanged, this, [&](bool modified) { announced.append(modified); });
        QVERIFY(!session.state.isModified());
        session.openDocument("notes.kryp", "as opened", password);
        QVERIFY(!session.state.isModified());
        // Text can also arrive through a source that is asked for it; setting one counts as an
        // edit although no string has been handed over yet.
        session.state.setTextSource([] { return QStringLiteral("typed"); });
        QVERIFY(session.state.isModified());
        session.state.setText("typed more");
        {
            // An encrypted file does not fit in 10 bytes, so this save fails. The inner scope
            // lifts the limit again before the second save, which has to succeed.
            const FileSizeLimit limit(10);
            StdoutCapture quiet;
            session.state.saveDocument();
        }
        QVERIFY(session.state.isModified());
        // The failed save leaves its question standing. Cancel dismisses it without touching the
        // text, and the next save starts afresh.
        session.state.answerQuestion(Answer::cancel);
        session.state.saveDocument();
        QVERIFY(!session.state.isModified());
        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password), QStringLiteral("typed more"));
        session.state.setText("again");
        session.state.resetDocument();
        QVERIFY(!session.state.isModified());
        // The open's own text counts as saved at once; then the edit, the save, the edit, the reset.
        QCOMPARE(announced, (QList<bool>{true, false, true, false, true, false}));
    }

    // clang-format off
    void answersDecideWhatHappens_data() {
        // The steps are played in order after the question is raised. An empty onDisk means that
        // no document was written, as the check turns a missing text into an empty string.
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("onDisk");
        QTest::newRow("discard") << true << QStringList{"discard"} << "proceeded" << "as opened";
        QTest::newRow("cancel") << true << QStringList{"cancel"} << "abandoned" << "as opened";
        QTest::newRow("save") << true << QStringList{"save"} << "proceeded" << "typed";
        QTest::newRow("save, new document, panel cancelled") << false << QStringList{"no file chosen", "save"} << "abandoned" << "";
        QTest::newRow("save, new document, prompt cancelled") << false << QStringList{"save", "cancel prompt"} << "abandoned" << "";
        QTest::newRow("save, new document, confirmed") << false << QStringList{"save", "confirm"} << "proceeded" << "typed";
    }
    // clang-format on

    void answersDecideWhatHappens() {
        QFETCH(bool, hasFile);
        QFETCH(QStringList, steps);
        QFETCH(QString, outcome);
        QFETCH(QString, onDisk);
        DocumentSession session;
        // A new document has no file, so Save must go through the panel and the password prompt.
        // The panel's answer is queued here, and the row that wants a cancelled panel empties the
        // queue again before it answers Save.
        if (hasFile)
            session.openDocument("notes.kryp", "as opened", password);
        else
            session.panels.saveAnswers.push_back(session.url("notes.kryp"));
        session.state.setText("typed");
        Outcome ended;
        session.state.askToKeepChanges(ended.proceed(), ended.abandoned());
        QCOMPARE(session.state.question()->kind, Kind::unsavedChanges);
        QCOMPARE(session.state.question()->fileName, hasFile ? QStringLiteral("notes.kryp") : QString());
        // The row "save, new document, confirmed" runs like this: Save takes notes.kryp from the
        // panel and raises the prompt, confirming the password writes "typed", and the drain then
        // turns the outcome from waiting to proceeded.
        for (const QString& step : steps) {
            if (step == u"no file chosen") {
                session.panels.saveAnswers.clear();
            } else if (step == u"cancel prompt") {
                // Checked before the prompt is answered, so a Save that skipped the prompt fails
                // here and not later with a confusing outcome.
                QVERIFY(session.state.showPasswordPrompt());
                session.state.cancelPasswordPrompt();
            } else if (step == u"confirm") {
                QVERIFY(session.state.showPasswordPrompt());
                session.state.confirmPassword(password);
            } else {
                session.state.answerQuestion(step == u"save"      ? Answer::save
                                             : step == u"discard" ? Answer::discard
                                                                  : Answer::cancel);
            }
        }
        QCOMPARE(ended.value, QStringLiteral("waiting")); // never inside the answer
        // Runs the work that was put off until after the answer, the proceed or abandoned callback
        // among it.
        session.drain();
        QCOMPARE(ended.value, outcome);
        // Holds for Discard too: the question only decides whether to go on, and dropping the text
        // is left to whoever passed the proceed callback.
        QCOMPARE(session.state.text(), QStringLiteral("typed"));
        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password).value_or(QString()), onDisk);
        QCOMPARE(session.state.question(), std::nullopt);
    }

    void nothingUnsavedAsksNothing() {
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        Outcome ended;
        session.state.askToKeepChanges(ended.proceed(), ended.abandoned());
        // With nothing to lose, proceed runs inside the call itself, so no drain is needed here,
        // unlike after an answered question.
        QCOMPARE(ended.value, QStringLiteral("proceeded"));
        QCOMPARE(session.state.question(), std::nullopt);
        writeFile(session.path("other.kryp"), encryptedFileBytes("other", "pw"));
        session.state.requestOpen(session.url("other.kryp"));
        QVERIFY(session.state.showPasswordPrompt());
    }

    // A hand-over, a drop, the open panel: each reaches requestOpen, which asks before it raises
    // the prompt; the text stays until the other document is actually opened.
    void anotherDocumentAsksFirst() {
        for (const bool viaPanel : {false, true}) {
            DocumentSession session;
            session.openDocument("notes.kryp", "as opened", password);
            writeFile(session.path("other.kryp"), encryptedFileBytes("other", "pw"));
            session.state.setText("typed");
            if (viaPanel) {
                session.panels.openAnswers.push_back(session.url("other.kryp"));
                session.state.showOpenPanel();
            } else {
                session.state.requestOpen(session.url("other.kryp"));
            }
            QCOMPARE(session.state.question()->kind, Kind::unsavedChanges);
            QVERIFY(!session.state.showPasswordPrompt());
            session.state.answerQuestion(Answer::discard);
            session.drain();
            QVERIFY(session.state.showPasswordPrompt());
            QCOMPARE(session.state.text(), QStringLiteral("typed"));
            // The second file has a password of its own, so the one kept for notes.kryp would not
            // open it.
            session.state.confirmPassword("pw");
            session.drain();
            QCOMPARE(session.state.text(), QStringLiteral("other"));
            QVERIFY(!session.state.isModified());
        }
    }

    // clang-format off
    void saveChecksTheFileFirst_data() {
        // The removed file is the odd one out: another program changed something, but there is
        // nothing left to overwrite, so the save simply creates the file again.
        QTest::addColumn<QString>("otherProgram");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("replaced by a new file") << "replace" << true;
        QTest::newRow("rewritten in place, same size") << "rewrite" << true;
        QTest::newRow("only its time set, a nanosecond on") << "touch" << true;
        QTest::newRow("removed") << "remove" << false;
    }
    // clang-format on

    void saveChecksTheFileFirst() {
        QFETCH(QString, otherProgram);
        QFETCH(bool, asks);
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        const QString path = session.path("notes.kryp");
        session.state.setText("typed");
        const QByteArray theirs = encryptedFileBytes("theirs", password);
        if (otherProgram == u"replace") {
            writeFile(path + ".new", theirs);
            // The old file is removed first because QFile::rename refuses to overwrite an existing
            // one. The path then leads to a different file with other contents.
            QVERIFY(QFile::remove(path) && QFile::rename(path + ".new", path));
        } else if (otherProgram == u"rewrite") {
            const QByteArray same = readFile(path);
            // File times move in ticks of the system clock. The same bytes at the same size differ
            // from the file that was opened only by their time, so the pause gives that time a
            // chance to move on before the rewrite.
            QTest::qWait(5);
            QFile file(path);
            // ReadWrite opens without truncating, so the file stays the same one and never changes
            // its size; WriteOnly alone would empty it first.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(same), same.size());
        } else if (otherProgram == u"touch") {
            struct stat status = {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
            timespec times[2] = {status.st_atim, status.st_mtim};
            // Moves the modification time by the smallest step there is. The remainder keeps the
            // field within the range utimensat accepts: 999999999 becomes 0, which still differs
            // from the old time.
            times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        } else if (otherProgram == u"remove") {
            QVERIFY(QFile::remove(path));
        }
        // Taken after the other program's change and before the save, so the later comparisons
        // show that the other program's bytes were left alone.
        const QByteArray before = QFile::exists(path) ? readFile(path) : QByteArray();

        session.state.saveDocument();

        if (!asks) {
            QCOMPARE(session.state.question(), std::nullopt);
            QCOMPARE(decryptedFileText(path, password), QStringLiteral("typed"));
            return;
        }
        QCOMPARE(session.state.question()->kind, Kind::fileChanged);
        QCOMPARE(session.state.question()->fileName, QStringLiteral("notes.kryp"));
        QCOMPARE(readFile(path), before);
        // Hidden files are listed as well, so a temporary file left behind by the save that
        // stopped to ask would show up here.
        QCOMPARE(QDir(session.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.kryp"});
        // Cancel keeps both; Save asks again; Replace writes.
        session.state.answerQuestion(Answer::cancel);
        QCOMPARE(readFile(path), before);
        QVERIFY(session.state.isModified());
        // Cancelling must not count as accepting the other program's version, so the same save has
        // to ask a second time.
        session.state.saveDocument();
        QCOMPARE(session.state.question()->kind, Kind::fileChanged);
        session.state.answerQuestion(Answer::replace);
        QCOMPARE(decryptedFileText(path, password), QStringLiteral("typed"));
        QVERIFY(!session.state.isModified());
        session.state.setText("typed again");
        session.state.saveDocument(); // what it wrote itself is no change by another program
        QCOMPARE(session.state.question(), std::nullopt);
        QCOMPARE(decryptedFileText(path, password), QStringLiteral("typed again"));
    }

    // One table of the ways a save fails, each with the cause the message names.
    // clang-format off
    void failedSavesNameTheirCause_data() {
        // The description is the system's own text for the error. A removed folder and a folder
        // replaced by a file give different texts but share one cause, since the user can do the
        // same about both.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("description");
        QTest::newRow("the disk is full") << "full" << int(Cause::diskFull) << "No space left on device";
        QTest::newRow("the folder was removed") << "vanished" << int(Cause::folderMissing) << "No such file or directory";
        QTest::newRow("the folder is now a file") << "file" << int(Cause::folderMissing) << "Not a directory";
        QTest::newRow("a read-only mount") << "read-only" << int(Cause::readOnly) << "Read-only file system";
        QTest::newRow("the file-size limit") << "limit" << int(Cause::tooLarge) << "File too large";
    }
    // clang-format on

    void failedSavesNameTheirCause() {
        QFETCH(QString, how);
        QFETCH(int, cause);
        QFETCH(QString, description);
        DocumentSession session;
        const QString folder = session.path("docs");
        QVERIFY(QDir().mkpath(folder));
        // Declared after the session, so it is destroyed first and the mounts are gone before the
        // session cleans up after itself.
        Mount mounts;
        // The small file system is mounted before the document is opened, because a mount made
        // later would hide the file already in the folder.
        if (how == u"full" && !mounts.mount({"-t", "tmpfs", "-o", "size=128k", "tmpfs"}, folder))
            QSKIP("a small tmpfs needs root");
        session.openDocument("docs/notes.kryp", "as opened", password);
        const QString path = session.path("docs/notes.kryp");
        const QByteArray before = readFile(path);
        // At one byte per character this is 65536 bytes, four times the 16384 that the file-size
        // row allows.
        session.state.setText(QString(64 * 1024, u'x'));
        // Held outside the branch that sets it, so the limit lasts through the save and can be
        // lifted before Save As, which writes the same large text.
        std::optional<FileSizeLimit> limit;
        if (how == u"full") {
            // Done only now, so the old document is already on the disk and it is the new, larger
            // one that finds no room.
            fillUp(folder);
        } else if (how == u"vanished") {
            QVERIFY(QDir(folder).removeRecursively());
        } else if (how == u"file") {
            QVERIFY(QDir(folder).removeRecursively());
            writeFile(folder, "a file now");
        } else if (how == u"read-only") {
            // The folder is first bound onto itself, since the read-only flag is then set on that
            // mount alone and the folder above stays writable for Save As. The first mount is
            // recorded at once, so it is undone even when the remount fails.
            if (!mounts.mount({"--bind", folder}, folder) || !run({"mount", "-o", "remount,ro,bind", folder}))
                QSKIP("a read-only bind mount needs root");
        } else if (how == u"limit") {
            limit.emplace(16 * 1024);
        }
        {
            StdoutCapture quiet;
            session.state.saveDocument();
        }
        limit.reset();
        QVERIFY(session.state.question());
        QCOMPARE(session.state.question()->kind, Kind::saveFailed);
        QCOMPARE(int(session.state.question()->cause), cause);
        QCOMPARE(session.state.question()->description, description);
        QCOMPARE(session.state.question()->fileName, QStringLiteral("notes.kryp"));
        QVERIFY(session.state.isModified());
        // In these three cases the old file still exists, and a failed save must leave its bytes
        // as they were. In the other two the test itself removed it.
        if (how == u"full" || how == u"read-only" || how == u"limit")
            QCOMPARE(readFile(path), before);

        // Save As keeps the password: the panel, then the file, and no prompt.
        session.panels.saveAnswers.push_back(session.url("elsewhere.kryp"));
        session.state.answerQuestion(Answer::saveElsewhere);
        QVERIFY(!session.state.showPasswordPrompt());
        session.drain();
        QCOMPARE(decryptedFileText(session.path("elsewhere.kryp"), password), QString(64 * 1024, u'x'));
        QCOMPARE(session.state.currentFileURL(), session.url("elsewhere.kryp"));
        QCOMPARE(session.state.windowTitle(), QStringLiteral("elsewhere.kryp"));
        QVERIFY(!session.state.isModified());
    }

    // The first save of a new document that fails names no file: not in the title, not as the
    // document's file. The password typed for it is kept for the next try.
    void failedFirstSaveNamesNoFile() {
        DocumentSession session;
        session.state.setText("new text");
        // The folder "gone" is never created, so the panel's choice is accepted but the write
        // behind it fails.
        session.panels.saveAnswers.push_back(session.url("gone/new.kryp"));
        session.state.saveDocument();
        {
            StdoutCapture quiet;
            session.state.confirmPassword(password);
        }
        session.drain();
        QCOMPARE(session.state.question()->kind, Kind::saveFailed);
        QCOMPARE(session.state.question()->cause, Cause::folderMissing);
        // The chosen path must not stick after the failure: the document has no file, the title is
        // still the initial one, and the window was given no name.
        QCOMPARE(session.state.currentFileURL(), std::nullopt);
        QCOMPARE(session.state.windowTitle(), AppState::initialWindowTitle);
        QCOMPARE(session.windows.firstWindowTitle, QString());
        session.state.answerQuestion(Answer::cancel);
        session.panels.saveAnswers.push_back(session.url("new.kryp"));
        session.state.saveDocument();
        // The first try already supplied the password, so choosing a new place is enough for the
        // save to go through.
        QVERIFY(!session.state.showPasswordPrompt());
        session.drain();
        QCOMPARE(decryptedFileText(session.path("new.kryp"), password), QStringLiteral("new text"));
        QCOMPARE(session.state.windowTitle(), QStringLiteral("new.kryp"));
    }
};

// The cases need an event loop for the waiting and the deferred callbacks but no windows, as the
// panels are scripted, so a core application will do.
QTEST_GUILESS_MAIN(UnsavedChangesTest)
#include "unsaved_changes_test.moc"
