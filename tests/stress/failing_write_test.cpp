// Saves of a large document that fail part-way or cannot start, in ways that hold for root too:
// a file-size limit reached in the middle of the file, a folder that vanished,
// a folder replaced by a regular file. Through the editor's save flow and through
// `kryp encrypt -o`: the old file stays byte for byte, nothing is left beside it, the user is told
// why, and once the cause is gone the next save succeeds.
#include "app/process_signals.h"
#include "child_process.h"
#include "document_session.h"
#include "stress_files.h"
#include "versioned_text.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

using namespace orvantel;
using namespace orvantel::stress;
using namespace std::chrono_literals;

namespace {

const std::string password = "failing write password";
constexpr std::size_t textBytes = 16u << 20;

enum class Failure { fileSizeLimit, vanishedFolder, folderReplacedByFile };

// A document in a folder of its own, and what a failure does to that folder.
struct Scene {
    ScratchFolder scratch;
    std::string folder = scratch.file("documents");
    std::string document = folder + "/notes.kryp";
    std::string moved = scratch.file("documents moved away");
    std::string oldBytes;

    Scene() {
        std::filesystem::create_directory(folder);
        oldBytes = encryptedFile(versionedText(1, textBytes), password);
        writeBytes(document, oldBytes);
    }

    // Where the old file is once the failure has been set up.
    std::string oldFile(Failure failure) const {
        return failure == Failure::fileSizeLimit ? document : moved + "/notes.kryp";
    }

    void bringAbout(Failure failure) {
        if (failure == Failure::vanishedFolder) {
            std::filesystem::rename(folder, moved);
        } else if (failure == Failure::folderReplacedByFile) {
            std::filesystem::rename(folder, moved);
            writeBytes(folder, "a regular file where the folder was");
        }
    }

    void undo(Failure failure) {
        if (failure == Failure::folderReplacedByFile)
            std::filesystem::remove(folder);
        if (failure != Failure::fileSizeLimit)
            std::filesystem::rename(moved, folder);
    }
};

// Limits the size of files this process writes. SIGXFSZ is set up as the editor's own entry sets
// it up (the editor's shell calls the same function; the end-to-end tests prove it through the
// real program), so a write past the limit fails with EFBIG as it does for a user.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::sigaction(SIGXFSZ, nullptr, &savedFileSize_);
        ::sigaction(SIGPIPE, nullptr, &savedPipe_);
        if (!ignoreWriteFailureSignals())
            qFatal("the editor's signal set-up failed");
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
            qFatal("setrlimit failed");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedFileSize_, nullptr);
        ::sigaction(SIGPIPE, &savedPipe_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct sigaction savedFileSize_ = {};
    struct sigaction savedPipe_ = {};
    rlimit saved_{};
};

// Standard output collected in a file while the object lives.
class CapturedStdout {
public:
    CapturedStdout() : path_(folder_.file("stdout")) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
    }
    ~CapturedStdout() { restore(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text() {
        restore();
        return readBytes(path_);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    ScratchFolder folder_;
    std::string path_;
    int saved_ = -1;
};

void addFailureRows() {
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("reason"); // the system's description that must reach the user
    QTest::newRow("file-size limit reached half-way") << Failure::fileSizeLimit << "File too large";
    QTest::newRow("folder vanished") << Failure::vanishedFolder << "No such file or directory";
    QTest::newRow("folder replaced by a regular file") << Failure::folderReplacedByFile << "Not a directory";
}

} // namespace

Q_DECLARE_METATYPE(Failure)

class FailingWriteTest : public QObject {
    Q_OBJECT

private slots:
    void editorSaveFailsWithoutDamage_data() { addFailureRows(); }
    void editorSaveFailsWithoutDamage() {
        QFETCH(Failure, failure);
        QFETCH(QString, reason);
        Scene scene;
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(scene.document));
        const QString qPassword = QString::fromStdString(password);
        DocumentSession session;
        session.open(url, qPassword);
        QCOMPARE(session.state.currentFileURL(), url);
        const QString edited = QString::fromStdString(versionedText(2, textBytes));
        session.state.setText(edited);

        scene.bringAbout(failure);
        std::string printed;
        {
            std::optional<FileSizeLimit> limit;
            if (failure == Failure::fileSizeLimit)
                limit.emplace(scene.oldBytes.size() / 2);
            CapturedStdout output;
            session.save(url, qPassword);
            printed = output.text();
        }

        const QString message = session.state.passwordErrorMessage();
        QVERIFY2(message.startsWith(AppState::saveFailedPrefix) && message.contains(reason), qPrintable(message));
        const QString description = message.mid(AppState::saveFailedPrefix.size());
        QCOMPARE(QString::fromStdString(printed), "Save error: " + description + "\n");
        QVERIFY(session.state.text() == edited);
        QCOMPARE(session.state.currentFileURL(), url);
        QCOMPARE(session.state.currentPassword(), qPassword);
        QVERIFY2(readBytes(scene.oldFile(failure)) == scene.oldBytes, "the old file changed");
        const std::string oldFolder = std::filesystem::path(scene.oldFile(failure)).parent_path();
        QCOMPARE(folderEntries(oldFolder), std::set<std::string>({"notes.kryp"}));

        scene.undo(failure);
        session.save(url, qPassword);
        const Opened saved = openWithCodec(scene.document, password);
        QVERIFY2(saved.ok() && saved.text() == versionedText(2, textBytes), "the save after the failure");
        QCOMPARE(folderEntries(scene.folder), std::set<std::string>({"notes.kryp"}));
    }

    void krypWriteFailsWithoutDamage_data() { addFailureRows(); }
    void krypWriteFailsWithoutDamage() {
        QFETCH(Failure, failure);
        QFETCH(QString, reason);
        Scene scene;
        const std::string passwordFile = scene.scratch.file("password");
        const std::string input = scene.scratch.file("text");
        writeBytes(passwordFile, password + "\n");
        writeBytes(input, versionedText(2, textBytes));
        const std::vector<std::string> arguments = {KRYP_EXECUTABLE, "encrypt", "--password-file", passwordFile, "-o",
                                                    scene.document,  input};

        scene.bringAbout(failure);
        ChildLimits limits;
        if (failure == Failure::fileSizeLimit)
            limits.fileSize = scene.oldBytes.size() / 2;
        ChildProcess kryp(arguments, limits);
        const ChildExit exit = kryp.wait(120s);
        const std::string errors = kryp.errorOutput();
        QVERIFY2(exit.exitedWith(2), (exit.describe() + "; " + errors).c_str());
        QVERIFY2(errors.starts_with("kryp: ") && errors.find(reason.toStdString()) != std::string::npos
                     && errors.find("notes.kryp") != std::string::npos && errors.find('\n') == errors.size() - 1,
                 errors.c_str());
        QVERIFY2(readBytes(scene.oldFile(failure)) == scene.oldBytes, "the old file changed");
        const std::string oldFolder = std::filesystem::path(scene.oldFile(failure)).parent_path();
        QCOMPARE(folderEntries(oldFolder), std::set<std::string>({"notes.kryp"}));

        scene.undo(failure);
        ChildProcess again(arguments);
        QVERIFY2(again.wait(120s).exitedWith(0), again.errorOutput().c_str());
        const Opened saved = openWithCodec(scene.document, password);
        QVERIFY2(saved.ok() && saved.text() == versionedText(2, textBytes), "the run after the failure");
        QCOMPARE(folderEntries(scene.folder), std::set<std::string>({"notes.kryp"}));
    }
};

QTEST_GUILESS_MAIN(FailingWriteTest)
#include "failing_write_test.moc"
