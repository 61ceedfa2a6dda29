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
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantel;

Q_DECLARE_METATYPE(HandoverReader::State)

namespace {

QByteArray header(const char magic[4], quint32 length) {
    QByteArray bytes(magic, 4);
    char size[4];
    qToBigEndian<quint32>(length, size);
    return bytes.append(size, 4);
}

QByteArray frame(const QByteArray& payload) {
    return header("ORVH", static_cast<quint32>(payload.size())) + payload;
}

// Runs `work` on another thread while this one keeps the listening side's event loop turning.
template <typename Work>
auto whileListening(Work work) {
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
    return socket.waitForReadyRead(waitMs) && socket.read(1) == "\x06";
}

struct Listening {
    QTemporaryDir folder;
    QString path = folder.filePath("orvantel.socket");
    SingleInstance primary{path};
    QSignalSpy files{&primary, &SingleInstance::filesReceived};
    QSignalSpy reopens{&primary, &SingleInstance::reopenRequested};

    Listening() { QCOMPARE(primary.start({}), SingleInstance::Role::primary); }
};

} // namespace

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
    void handoverWithNobodyListening();
    void staleSocketIsTakenOver();
    void badMessagesAreIgnored_data();
    void badMessagesAreIgnored();
    void silentClientIsCutOff();
    void otherUsersAreTurnedAway();
};

void SingleInstanceTest::frameRoundTrip_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("reopen") << QStringList{};
    QTest::newRow("one file") << QStringList{"/home/u/notes.kryp"};
    QTest::newRow("a batch") << QStringList{"/a.kryp", "/b/c.kryp", "/d e/f.kryp"};
    QTest::newRow("non-ASCII") << QStringList{QStringLiteral("/home/u/Notizen über Ärger ✓.kryp")};
}

void SingleInstanceTest::frameRoundTrip() {
    QFETCH(QStringList, paths);
    HandoverReader reader;
    QCOMPARE(reader.feed(encodeHandover(paths)), HandoverReader::State::complete);
    QCOMPARE(reader.paths(), paths);
}

void SingleInstanceTest::readerRejects_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("wrong magic") << frame(R"({"files":[]})").replace(0, 4, "HTTP");
    QTest::newRow("wrong magic, first byte") << QByteArray("X");
    QTest::newRow("length past the bound") << header("ORVH", maxHandoverPayload + 1);
    QTest::newRow("length of 4 GiB") << header("ORVH", 0xFFFFFFFFu);
    QTest::newRow("not JSON") << frame("files: /a.kryp");
    QTest::newRow("JSON array") << frame(R"(["/a.kryp"])");
    QTest::newRow("files not an array") << frame(R"({"files":"/a.kryp"})");
    QTest::newRow("a number among the files") << frame(R"({"files":["/a.kryp",7]})");
    QTest::newRow("relative path") << frame(R"({"files":["notes.kryp"]})");
    QTest::newRow("empty path") << frame(R"({"files":[""]})");
    QTest::newRow("NUL in a path") << frame(R"({"files":["/a\u0000b.kryp"]})");
    QTest::newRow("extra key") << frame(R"({"files":[],"exec":"rm"})");
    QTest::newRow("bytes after the frame") << frame(R"({"files":[]})") + "x";
    QTest::newRow("invalid UTF-8") << frame("{\"files\":[\"/\xff\xfe.kryp\"]}");
}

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
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        QCOMPARE(reader.feed(bytes.mid(i, 1)), HandoverReader::State::incomplete);
    QCOMPARE(reader.feed(bytes.right(1)), HandoverReader::State::complete);
    QCOMPARE(reader.paths(), QStringList{"/home/u/a.kryp"});
}

void SingleInstanceTest::encodingStaysWithinTheBound() {
    // A batch larger than the bound keeps the files that fit, the first among them.
    QStringList paths;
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
    const auto role = whileListening([path] {
        SingleInstance second(path);
        return second.start({"/docs/first.kryp", "/docs/second.kryp"});
    });
    QCOMPARE(role, SingleInstance::Role::handedOver);
    QTRY_COMPARE(listening.files.size(), 1);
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

void SingleInstanceTest::handoverWithNobodyListening() {
    QTemporaryDir folder;
    QCOMPARE(sendHandover(folder.filePath("none.socket"), {"/a.kryp"}), HandoverResult::noServer);
    // A socket path under a regular file can be neither reached nor created: run on its own.
    QFile blocker(folder.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SingleInstance lonely(folder.filePath("file/orvantel.socket"));
    QCOMPARE(lonely.start({}), SingleInstance::Role::standalone);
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

void SingleInstanceTest::badMessagesAreIgnored_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("oversized length") << header("ORVH", 64 * 1024 * 1024) + QByteArray(4096, 'x');
    QTest::newRow("oversized body") << frame(QByteArray(maxHandoverPayload + 10, ' '));
    QTest::newRow("malformed JSON") << frame("{\"files\":[");
    QTest::newRow("relative path") << frame(R"({"files":["../../etc/passwd"]})");
}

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
        const int limit = static_cast<int>(SingleInstance::messageTimeout.count()) + 3000;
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
    QVERIFY(QFile::setPermissions(listening.folder.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray message = encodeHandover({"/tmp/evil.kryp"});
    const QByteArray socketPath = QFile::encodeName(listening.path);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(4);
        if (::write(fd, message.constData(), static_cast<size_t>(message.size())) != message.size())
            _exit(0); // cut off while writing: turned away
        char answer = 0;
        _exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
    }
    int status = -1;
    bool ended = false;
    auto reaped = [&] { return ended = ended || waitpid(child, &status, WNOHANG) == child; };
    QTRY_VERIFY_WITH_TIMEOUT(reaped(), 10000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(listening.files.size(), 0);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
