// The handover between launches: the frame format, a second launch reaching the first, and
// everything the listening process must survive (stale socket, other users, bad messages).
#include "app/handover_message.h"
#include "app/single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantel;

Q_DECLARE_METATYPE(HandoverReader::State)

namespace {

// Builds the eight bytes before a payload: four magic bytes, then the length in big-endian order,
// so 12 is sent as 00 00 00 0C. The length need not match what follows, which lets the tests lie
// about it.
QByteArray header(const char magic[4], quint32 length) {
    QByteArray bytes(magic, 4);
    char size[4];
    qToBigEndian<quint32>(length, size);
    return bytes.append(size, 4);
}

// Gives the payload its true length, so a test that uses this breaks the contents and not the
// framing.
QByteArray frame(const QByteArray& payload) { return header("ORVH", static_cast<quint32>(payload.size())) + payload; }

// Runs `work` on another thread while this one keeps the listening side's event loop turning.
template <typename Work>
auto whileListening(Work work) {
    // The clients use blocking waits, and the listening side lives in this thread: run here, each
    // would wait for the other. launch::async forces a real thread; a deferred task would never
    // become ready and the loop would not end.
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

// Sends raw bytes as a misbehaving client would, then reports whether an acknowledgement came.
bool sendRaw(const QString& path, const QByteArray& bytes, int waitMs = 3000) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    // The acknowledgement is the single byte 0x06. False covers a refused connection, a timeout, a
    // closed connection and any other answer alike.
    return socket.waitForReadyRead(waitMs) && socket.read(1) == "\x06";
}

// A listening process in a folder of its own. The order of the members matters: the path needs the
// folder, the spies need the primary, and destruction in reverse removes the folder last.
struct Listening {
    QTemporaryDir folder;
    QString path = folder.filePath("orvantel.socket");
    SingleInstance primary{path};
    QSignalSpy files{&primary, &SingleInstance::filesReceived};
    QSignalSpy reopens{&primary, &SingleInstance::reopenRequested};

    // A failed QCOMPARE returns only from this constructor and not from the test, which is why the
    // tests that use Listening ask currentTestFailed() right after building one.
    Listening() { QCOMPARE(primary.start({}), SingleInstance::Role::primary); }
};

} // namespace

// The first group tests the frame without a socket. The second runs a listening SingleInstance in
// this process and lets clients on other threads, or a forked child, reach it. The last tests
// check the socket path, which depends on the environment.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void frameRoundTrip_data();
    void frameRoundTrip();
    void readerRejects_data();
    void readerRejects();
    void readerTakesAFrameInPieces();
    void encodingStaysWithinTheBound();

    void secondLaunchHandsItsFilesOver();
    void secondLaunchWithoutFilesAsksForReopen();
    void secondLaunchPassesItsActivationOn_data();
    void secondLaunchPassesItsActivationOn();
    void handoverWithNobodyListening();
    void staleSocketIsTakenOver();
    void badMessagesAreIgnored_data();
    void badMessagesAreIgnored();
    void silentClientIsCutOff();
    void otherUsersAreTurnedAway();
    void busyProcessStillTakesTheHandover();
    void oneInstancePerDisplay_data();
    void oneInstancePerDisplay();
    void privateFolderWithoutRuntimeFolder();
    void unsafePrivateFolderIsRefused_data();
    void unsafePrivateFolderIsRefused();
};

// clang-format off
void SingleInstanceTest::frameRoundTrip_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("reopen") << QStringList{};
    QTest::newRow("one file") << QStringList{"/home/u/notes.kryp"};
    QTest::newRow("a batch") << QStringList{"/a.kryp", "/b/c.kryp", "/d e/f.kryp"};
    QTest::newRow("non-ASCII") << QStringList{QStringLiteral("/home/u/Notizen über Ärger ✓.kryp")};
}
// clang-format on

void SingleInstanceTest::frameRoundTrip() {
    QFETCH(QStringList, paths);
    HandoverReader reader;
    QCOMPARE(reader.feed(encodeHandover(paths)), HandoverReader::State::complete);
    QCOMPARE(reader.paths(), paths);
}

// clang-format off
void SingleInstanceTest::readerRejects_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("wrong magic") << frame(R"({"files":[]})").replace(0, 4, "HTTP");
    QTest::newRow("wrong magic, first byte") << QByteArray("X");
    // The header alone decides: no payload has to arrive before a length one past the bound is
    // refused.
    QTest::newRow("length past the bound") << header("ORVH", maxHandoverPayload + 1);
    // As a signed 32-bit number this would be -1 and slip under an upper limit, so the row holds
    // the comparison to unsigned values.
    QTest::newRow("length of 4 GiB") << header("ORVH", 0xFFFFFFFFu);
    QTest::newRow("not JSON") << frame("files: /a.kryp");
    QTest::newRow("JSON array") << frame(R"(["/a.kryp"])");
    QTest::newRow("files not an array") << frame(R"({"files":"/a.kryp"})");
    // One bad entry rejects the whole message; the valid path before it is not kept.
    QTest::newRow("a number among the files") << frame(R"({"files":["/a.kryp",7]})");
    QTest::newRow("relative path") << frame(R"({"files":["notes.kryp"]})");
    QTest::newRow("empty path") << frame(R"({"files":[""]})");
    QTest::newRow("NUL in a path") << frame(R"({"files":["/a\u0000b.kryp"]})");
    QTest::newRow("extra key") << frame(R"({"files":[],"exec":"rm"})");
    QTest::newRow("bytes after the frame") << frame(R"({"files":[]})") + "x";
    // Not a raw string, so \xff and \xfe are real bytes, which never occur in UTF-8.
    QTest::newRow("invalid UTF-8") << frame("{\"files\":[\"/\xff\xfe.kryp\"]}");
}
// clang-format on

void SingleInstanceTest::readerRejects() {
    QFETCH(QByteArray, bytes);
    HandoverReader reader;
    QCOMPARE(reader.feed(bytes), HandoverReader::State::invalid);
    QVERIFY(reader.paths().isEmpty());
    QCOMPARE(reader.feed(encodeHandover({"/a.kryp"})), HandoverReader::State::invalid); // stays rejected
}

void SingleInstanceTest::readerTakesAFrameInPieces() {
    const QByteArray bytes = encodeHandover({"/home/u/a.kryp"});
    HandoverReader reader;
    // Stops one byte short of the end, so each step but the last has to say incomplete, whether it
    // ends within the magic, the length or the payload.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        QCOMPARE(reader.feed(bytes.mid(i, 1)), HandoverReader::State::incomplete);
    QCOMPARE(reader.feed(bytes.right(1)), HandoverReader::State::complete);
    QCOMPARE(reader.paths(), QStringList{"/home/u/a.kryp"});
}

void SingleInstanceTest::encodingStaysWithinTheBound() {
    // A batch larger than the bound keeps the files that fit, the first among them.
    QStringList paths;
    // Each path is a little over 1000 characters long, so the hundred come to more than 100,000,
    // which is past the bound.
    for (int i = 0; i < 100; ++i)
        paths.append(QStringLiteral("/%1/%2.kryp").arg(QString(1000, u'd')).arg(i));
    const QByteArray bytes = encodeHandover(paths);
    QVERIFY(bytes.size() <= handoverHeaderSize + maxHandoverPayload);
    HandoverReader reader;
    QCOMPARE(reader.feed(bytes), HandoverReader::State::complete);
    QVERIFY(!reader.paths().isEmpty());
    QVERIFY(reader.paths().size() < paths.size());
    QCOMPARE(reader.paths().first(), paths.first());
}

void SingleInstanceTest::secondLaunchHandsItsFilesOver() {
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    // The lambda copies the path and builds the second instance on its own thread, so nothing of
    // `listening` is used from there.
    const auto role = whileListening([path] {
        SingleInstance second(path);
        return second.start({"/docs/first.kryp", "/docs/second.kryp"});
    });
    QCOMPARE(role, SingleInstance::Role::handedOver);
    QTRY_COMPARE(listening.files.size(), 1);
    // first().first() is the first argument of the first signal. Both files come in one signal, in
    // the order they were given.
    const auto urls = listening.files.first().first().value<QList<QUrl>>();
    QCOMPARE(urls, (QList<QUrl>{QUrl::fromLocalFile("/docs/first.kryp"), QUrl::fromLocalFile("/docs/second.kryp")}));
    QCOMPARE(listening.reopens.size(), 0);
}

void SingleInstanceTest::secondLaunchWithoutFilesAsksForReopen() {
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    QCOMPARE(whileListening([path] { return sendHandover(path, {}); }), HandoverResult::delivered);
    QTRY_COMPARE(listening.reopens.size(), 1);
    QCOMPARE(listening.files.size(), 0);
}

// clang-format off
void SingleInstanceTest::secondLaunchPassesItsActivationOn_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("with a file") << QStringList{"/docs/a.kryp"};
    QTest::newRow("plain reopen") << QStringList{};
}
// clang-format on

// The launcher's token reaches the running window, which alone may use it to come forward.
void SingleInstanceTest::secondLaunchPassesItsActivationOn() {
    QFETCH(QStringList, paths);
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    qputenv("XDG_ACTIVATION_TOKEN", "token-from-the-launcher");
    qputenv("DESKTOP_STARTUP_ID", "startup-id_TIME42");
    const SingleInstance::Role role = whileListening([path, paths] { return SingleInstance(path).start(paths); });
    // Removed before the checks, because a failing one returns at once and would leave the
    // variables for the later tests.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    QCOMPARE(role, SingleInstance::Role::handedOver);
    QSignalSpy& spy = paths.isEmpty() ? listening.reopens : listening.files;
    QTRY_COMPARE(spy.size(), 1);
    // The activation is the last argument of both signals; filesReceived has the list of URLs
    // before it.
    const auto activation = spy.at(0).last().value<HandoverActivation>();
    QCOMPARE(activation.token, QStringLiteral("token-from-the-launcher"));
    QCOMPARE(activation.startupId, QStringLiteral("startup-id_TIME42"));
}

void SingleInstanceTest::handoverWithNobodyListening() {
    QTemporaryDir folder;
    QCOMPARE(sendHandover(folder.filePath("none.socket"), {"/a.kryp"}), HandoverResult::noServer);
    // A socket path under a regular file can be neither reached nor created: run on its own.
    QFile blocker(folder.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance lonely(folder.filePath("file/orvantel.socket"));
    QCOMPARE(lonely.start({}), SingleInstance::Role::standalone);
    // An empty path is also what defaultSocketPath() returns when it refuses the private folder,
    // so a process runs on its own then.
    QCOMPARE(SingleInstance(QString()).start({}), SingleInstance::Role::standalone);
}

void SingleInstanceTest::staleSocketIsTakenOver() {
    QTemporaryDir folder;
    const QString path = folder.filePath("orvantel.socket");
    {
        // A process that crashed leaves its bound socket file behind, with nobody accepting.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        // The address is bound but never listened on, and close() does not remove the file, so a
        // connection to it is refused.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(sendHandover(path, {}), HandoverResult::noServer);

    SingleInstance recovered(path);
    QSignalSpy files(&recovered, &SingleInstance::filesReceived);
    QCOMPARE(recovered.start({"/docs/a.kryp"}), SingleInstance::Role::primary);
    QCOMPARE(files.size(), 0); // its own files are not handed to itself
    QCOMPARE(whileListening([path] { return sendHandover(path, {"/docs/b.kryp"}); }), HandoverResult::delivered);
    QTRY_COMPARE(files.size(), 1);
}

// clang-format off
void SingleInstanceTest::badMessagesAreIgnored_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("oversized length") << header("ORVH", 64 * 1024 * 1024) + QByteArray(4096, 'x');
    QTest::newRow("oversized body") << frame(QByteArray(maxHandoverPayload + 10, ' '));
    QTest::newRow("malformed JSON") << frame("{\"files\":[");
    QTest::newRow("relative path") << frame(R"({"files":["../../etc/passwd"]})");
}
// clang-format on

void SingleInstanceTest::badMessagesAreIgnored() {
    QFETCH(QByteArray, bytes);
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    QVERIFY(!whileListening([path, bytes] { return sendRaw(path, bytes); }));
    QCOMPARE(listening.files.size(), 0);
    QCOMPARE(listening.reopens.size(), 0);
    // The process still takes a proper handover afterwards.
    QCOMPARE(whileListening([path] { return sendHandover(path, {"/docs/ok.kryp"}); }), HandoverResult::delivered);
    QTRY_COMPARE(listening.files.size(), 1);
}

void SingleInstanceTest::silentClientIsCutOff() {
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    // Half a header, then nothing: the connection is closed after the time limit.
    const bool closed = whileListening([path] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(1000))
            return false;
        socket.write("ORV");
        socket.waitForBytesWritten(1000);
        // The client waits three seconds longer than the limit, so a late timer on a busy machine
        // does not fail the test.
        const int limit = static_cast<int>(SingleInstance::messageTimeout.count()) + 3000;
        // Both parts count: closed in time, and closed without an answer byte.
        return socket.waitForDisconnected(limit) && socket.readAll().isEmpty();
    });
    QVERIFY(closed);
    QCOMPARE(listening.files.size() + listening.reopens.size(), 0);
}

void SingleInstanceTest::otherUsersAreTurnedAway() {
    if (geteuid() != 0)
        QSKIP("needs root to act as another user");
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    // Only the peer check stands in the way: the socket is opened to everyone here.
    QVERIFY(QFile::setPermissions(listening.path, QFileDevice::Permissions(0x7777)));
    // Each hex digit holds read, write and execute for one class, so 0x7777 opens the folder to
    // owner, user, group and others.
    QVERIFY(QFile::setPermissions(listening.folder.path(), QFileDevice::Permissions(0x7777)));
    // Built before the fork: encoding allocates memory, which the child may not do in a process
    // that can have other threads.
    const QByteArray message = encodeHandover({"/tmp/evil.kryp"});
    // The child reaches the socket from inside its folder, so folders above it that the other
    // user may not enter (a temporary folder in /root, a fresh tmpfs) do not matter.
    const QByteArray folder = QFile::encodeName(listening.folder.path());
    const QByteArray socketName = QFile::encodeName(QFileInfo(listening.path).fileName());

    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child enters the folder while it is still root, then drops the group before the user:
    // after setuid it could no longer change its group. Exit codes: 0 turned away, 1 acknowledged,
    // 3 could not become the other user, 4 could not connect.
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (chdir(folder.constData()) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The name is relative to the folder entered above; the zeros of the initialised address
        // end the string.
        memcpy(address.sun_path, socketName.constData(), static_cast<size_t>(socketName.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        if (::write(fd, message.constData(), static_cast<size_t>(message.size())) != message.size())
            _exit(0); // cut off while writing: turned away
        char answer = 0;
        _exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
    }
    int status = -1;
    bool ended = false;
    // WNOHANG keeps this thread free to serve the socket while the child runs. Once the child has
    // been reaped, `ended` keeps waitpid from being called again, which would fail.
    auto reaped = [&] { return ended = ended || waitpid(child, &status, WNOHANG) == child; };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 10000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(listening.files.size(), 0);
}

// The running process holds its lock, so a second launch hands its files over even while the
// process cannot answer (stopped, or busy opening a large file); starting a window of its own
// would leave two editors on the same file. The files arrive once the process runs again.
void SingleInstanceTest::busyProcessStillTakesTheHandover() {
    Listening listening;
    if (QTest::currentTestFailed())
        return;
    const QString path = listening.path;
    // This thread turns no events meanwhile: the listening side does not answer.
    auto second = std::async(std::launch::async, [path] { return SingleInstance(path).start({"/docs/busy.kryp"}); });
    // Waiting on the future blocks this thread without turning events, unlike whileListening().
    // The second launch must give up waiting for an answer within 15 seconds.
    QVERIFY(second.wait_for(std::chrono::seconds(15)) == std::future_status::ready);
    const SingleInstance::Role role = second.get();
    // Only the two roles that start a window are ruled out; which other role an unanswered
    // handover ends in is left open.
    QVERIFY2(role != SingleInstance::Role::standalone && role != SingleInstance::Role::primary,
             "the second launch would start a window of its own");
    // Still empty because no event has been handled since the second launch began; the retrying
    // check below turns the loop and lets the files in.
    QCOMPARE(listening.files.size(), 0);
    QTRY_COMPARE(listening.files.size(), 1);
    QCOMPARE(listening.files.first().first().value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile("/docs/busy.kryp")});
}

namespace {

// Sets environment variables for the life of the object; an empty value unsets one.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QList<std::pair<const char*, QByteArray>>& values) {
        for (const auto& [name, value] : values) {
            // The old state is read before the change. wasSet is kept apart from the value,
            // because qgetenv returns an empty array both for an unset variable and for one set to
            // nothing.
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Runs on each way out of the scope, also when a failed check returns early, so one test's
    // variables do not reach the next.
    ~ScopedEnvironment() {
        for (const Saved& saved : saved_) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the object; the callers pass string
        // literals.
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved_;
};

// The path is computed before the guard's destructor restores both variables, so the result
// reflects the given display and the process keeps its own.
QString socketPathFor(const QByteArray& display, const QByteArray& wayland) {
    const ScopedEnvironment environment({{"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}});
    return SingleInstance::defaultSocketPath();
}

} // namespace

// clang-format off
void SingleInstanceTest::oneInstancePerDisplay_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("otherDisplay");
    QTest::addColumn<QByteArray>("otherWayland");
    QTest::addColumn<bool>("shared");
    QTest::newRow("two X displays") << QByteArray(":1") << QByteArray() << QByteArray(":2") << QByteArray() << false;
    // The part after the dot is the screen: ":1.0" and ":1.1" are one display, and ":1" in the
    // next row is the same as ":1.0".
    QTest::newRow("one X display, two screens") << QByteArray(":1.0") << QByteArray() << QByteArray(":1.1")
                                                << QByteArray() << true;
    QTest::newRow("same X display") << QByteArray(":1") << QByteArray() << QByteArray(":1.0") << QByteArray() << true;
    // The host in front counts: display 10 of localhost and local display 10 are two different
    // ones.
    QTest::newRow("X forwarded over ssh") << QByteArray("localhost:10.0") << QByteArray() << QByteArray(":10")
                                          << QByteArray() << false;
    QTest::newRow("two Wayland sessions") << QByteArray(":0") << QByteArray("wayland-0") << QByteArray(":0")
                                          << QByteArray("wayland-1") << false;
    QTest::newRow("Wayland and X of another session") << QByteArray(":0") << QByteArray("wayland-0")
                                                      << QByteArray(":0") << QByteArray() << false;
}
// clang-format on

void SingleInstanceTest::oneInstancePerDisplay() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, otherDisplay);
    QFETCH(QByteArray, otherWayland);
    QFETCH(bool, shared);
    QTemporaryDir runtime;
    // Each row runs twice: with a runtime folder, and with the empty value that makes
    // ScopedEnvironment unset XDG_RUNTIME_DIR, so that the folder under TMPDIR is used.
    for (const QByteArray& folder : {runtime.path().toLocal8Bit(), QByteArray()}) {
        const QTemporaryDir temporary;
        const ScopedEnvironment environment({{"XDG_RUNTIME_DIR", folder}, {"TMPDIR", temporary.path().toLocal8Bit()}});
        if (!folder.isEmpty())
            QVERIFY(QFile::setPermissions(runtime.path(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString first = socketPathFor(display, wayland);
        const QString second = socketPathFor(otherDisplay, otherWayland);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QCOMPARE(first == second, shared);
        QVERIFY(first.startsWith(folder.isEmpty() ? temporary.path() : runtime.path()));
    }
}

void SingleInstanceTest::privateFolderWithoutRuntimeFolder() {
    const QTemporaryDir temporary;
    const ScopedEnvironment environment({{"XDG_RUNTIME_DIR", {}},
                                         {"TMPDIR", temporary.path().toLocal8Bit()},
                                         {"DISPLAY", ":3"},
                                         {"WAYLAND_DISPLAY", {}}});
    const QString path = SingleInstance::defaultSocketPath();
    const QString folder = QFileInfo(path).path();
    // The name ends in the numeric user id, for example orvantel-1000, so users who share a
    // temporary folder get folders of their own.
    QCOMPARE(folder, QDir(temporary.path()).filePath(QStringLiteral("orvantel-%1").arg(geteuid())));
    struct stat status = {};
    // lstat looks at the name itself: a link to a folder would show up as a link and fail S_ISDIR.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_uid, geteuid());
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(SingleInstance::defaultSocketPath(), path); // found again by the next launch

    SingleInstance primary(path);
    QCOMPARE(primary.start({}), SingleInstance::Role::primary);
}

// clang-format off
void SingleInstanceTest::unsafePrivateFolderIsRefused_data() {
    QTest::addColumn<QString>("squat");
    QTest::newRow("open to others") << "mode 0755";
    QTest::newRow("owned by another user") << "other owner";
    QTest::newRow("a link to a folder") << "link";
    QTest::newRow("a regular file") << "file";
}
// clang-format on

// A folder that someone else made or opened under the private name is never used: its socket
// could be reached, or replaced, by others.
void SingleInstanceTest::unsafePrivateFolderIsRefused() {
    QFETCH(QString, squat);
    // Giving a folder away with chown needs root; the other rows run for any user.
    if (squat == "other owner" && geteuid() != 0)
        QSKIP("needs root to give a folder to another user");
    const QTemporaryDir temporary;
    const QTemporaryDir elsewhere;
    const QString name = QDir(temporary.path()).filePath(QStringLiteral("orvantel-%1").arg(geteuid()));
    const QByteArray encoded = QFile::encodeName(name);
    if (squat == "link") {
        // The target is the user's own and closed to others, so the link is the one reason left to
        // refuse it.
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700) == 0);
        QVERIFY(QFile::link(elsewhere.path(), name));
    } else if (squat == "file") {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Starts as a folder that would be accepted; the next step changes one thing, either its
        // mode or its owner.
        QCOMPARE(::mkdir(encoded.constData(), 0700), 0);
        if (squat == "mode 0755")
            QCOMPARE(::chmod(encoded.constData(), 0755), 0);
        else
            QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
    }
    const ScopedEnvironment environment({{"XDG_RUNTIME_DIR", {}}, {"TMPDIR", temporary.path().toLocal8Bit()}});
    // The refusal is an empty path, not another folder; start() on an empty path gives the
    // standalone role.
    QCOMPARE(SingleInstance::defaultSocketPath(), QString());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
