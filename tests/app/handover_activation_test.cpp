// The launcher's permission to bring the window forward, carried by the hand-over between
// launches: the frame's second version, what the reader refuses, and what the running editor
// does with it.
#include "app/app_delegate.h"
#include "app/handover_message.h"
#include "app/main_window_controller.h"
#include "app/window_controller.h"
#include "document/app_state.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

using namespace orvantel;

// Lets the type be stored in a QVariant, which addColumn and QFETCH need for the activation
// columns below.
Q_DECLARE_METATYPE(orvantel::HandoverActivation)

namespace {

// Builds a frame by hand, apart from encodeHandover, so that the encoder can be compared byte for
// byte and the reader can be fed payloads the encoder would not write. Layout: "ORVH", the payload
// size as four big-endian bytes, the payload. For {"files":["/a.kryp"]}, 21 bytes long, the size
// is 00 00 00 15 in hex.
QByteArray frame(const QByteArray& payload) {
    QByteArray bytes("ORVH", 4);
    char size[4];
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), size);
    return bytes.append(size, 4).append(payload);
}

// Records how the delegate brings it forward.
class ForwardingController : public WindowController {
public:
    // state_ is given panels_ and windows_, so both must be declared before it; members are built
    // in declaration order, whatever the order written here.
    explicit ForwardingController(QStringList& log) : log_(log), panels_(log, QString()), state_(panels_, windows_) {}

    AppState& appState() override { return state_; }
    void showWindow() override { log_.append(QStringLiteral("show")); }
    void raiseWindow() override { log_.append(QStringLiteral("front")); }
    void bringForward(const HandoverActivation& activation) override {
        // Both ids are written even when empty, so a token alone gives "token=tok id=" and a
        // mix-up of the two would show. The two-argument arg() fills both places in one pass, so a
        // percent sign in the token is not taken for a placeholder.
        log_.append(QStringLiteral("forward token=%1 id=%2").arg(activation.token, activation.startupId));
    }
    QMenuBar* menuBar() override { return nullptr; }

private:
    // Owned by the test, which must keep the list alive longer than the controller.
    QStringList& log_;
    test::ScriptedFilePanels panels_; // records that a panel ran, chooses nothing
    test::RecordingWindowList windows_;
    AppState state_;
};

} // namespace

class HandoverActivationTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void withoutActivationTheFrameIsTheFirstVersion();
    void readerRefuses_data();
    void readerRefuses();
    void launchEnvironmentIsRead();
    void tokenReachesQtOnlyOnWayland();
    void handoverBringsTheWindowForwardOnce_data();
    void handoverBringsTheWindowForwardOnce();
};

// clang-format off
void HandoverActivationTest::roundTrip_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<HandoverActivation>("activation");
    QTest::newRow("nothing") << QStringList{} << HandoverActivation{};
    QTest::newRow("reopen with a token") << QStringList{} << HandoverActivation{"wl-token_1.2", {}};
    QTest::newRow("file with a startup id")
        << QStringList{"/home/u/a.kryp"} << HandoverActivation{{}, "launcher-123-host-orvantel-0_TIME4567"};
    QTest::newRow("files with both") << QStringList{"/a.kryp", "/b c.kryp"} << HandoverActivation{"t0k3n", "id+1"};
}
// clang-format on

void HandoverActivationTest::roundTrip() {
    QFETCH(QStringList, paths);
    QFETCH(HandoverActivation, activation);
    // The reader gets the whole frame in a single feed, so it must report complete at once.
    HandoverReader reader;
    QCOMPARE(reader.feed(encodeHandover(paths, activation)), HandoverReader::State::complete);
    QCOMPARE(reader.paths(), paths);
    QVERIFY(reader.activation() == activation);
}

void HandoverActivationTest::withoutActivationTheFrameIsTheFirstVersion() {
    // Editors from before the activation read only this form; a launch without one still uses it.
    QCOMPARE(encodeHandover({"/a.kryp"}), frame(R"({"files":["/a.kryp"]})"));
    // A space spoils the token and a control character the startup id. With both dropped nothing
    // is left to carry, so the frame must equal the one written without an activation.
    QCOMPARE(encodeHandover({"/a.kryp"}, {"bad token", "\x01"}), frame(R"({"files":["/a.kryp"]})"));
    // Cuts off the header and compares parsed JSON, so the order of the keys does not matter. The
    // version is expected as the number 2.
    const QByteArray second = encodeHandover({"/a.kryp"}, {"tok", {}}).mid(handoverHeaderSize);
    QCOMPARE(
        QJsonDocument::fromJson(second).object(),
        (QJsonObject{{"version", 2}, {"files", QJsonArray{"/a.kryp"}}, {"activation", QJsonObject{{"token", "tok"}}}}));
}

// clang-format off
void HandoverActivationTest::readerRefuses_data() {
    QTest::addColumn<QByteArray>("payload");
    // One character over the limit, the shortest id that must be refused for its length.
    const QString longId(maxActivationIdLength + 1, u'x');
    QTest::newRow("activation without a version") << QByteArray(R"({"files":[],"activation":{"token":"t"}})");
    QTest::newRow("unknown version") << QByteArray(R"({"version":3,"files":[],"activation":{"token":"t"}})");
    QTest::newRow("version as text") << QByteArray(R"({"version":"2","files":[],"activation":{"token":"t"}})");
    // Must not be rounded down to 2 and accepted.
    QTest::newRow("fractional version") << QByteArray(R"({"version":2.5,"files":[],"activation":{}})");
    QTest::newRow("second version without activation") << QByteArray(R"({"version":2,"files":[]})");
    QTest::newRow("second version, extra key")
        << QByteArray(R"({"version":2,"files":[],"activation":{},"exec":"rm"})");
    QTest::newRow("unknown activation key") << QByteArray(R"({"version":2,"files":[],"activation":{"cookie":"c"}})");
    QTest::newRow("token not text") << QByteArray(R"({"version":2,"files":[],"activation":{"token":7}})");
    QTest::newRow("empty token") << QByteArray(R"({"version":2,"files":[],"activation":{"token":""}})");
    QTest::newRow("token with a space") << QByteArray(R"({"version":2,"files":[],"activation":{"token":"a b"}})");
    QTest::newRow("token with a line break")
        << QByteArray(R"({"version":2,"files":[],"activation":{"token":"a\nXDG=1"}})");
    QTest::newRow("startup id with NUL")
        << QByteArray(R"({"version":2,"files":[],"activation":{"startupId":"a\u0000b"}})");
    QTest::newRow("token too long")
        << (QByteArray(R"({"version":2,"files":[],"activation":{"token":")") + longId.toLatin1() + "\"}}");
    // The activation here is valid, so the refusal has to come from the path: the second version
    // keeps the rule that paths are absolute.
    QTest::newRow("relative path in the second version")
        << QByteArray(R"({"version":2,"files":["a.kryp"],"activation":{"token":"t"}})");
}
// clang-format on

void HandoverActivationTest::readerRefuses() {
    QFETCH(QByteArray, payload);
    HandoverReader reader;
    // The header is well formed and its size matches, so it is the payload that makes the reader
    // refuse.
    QCOMPARE(reader.feed(frame(payload)), HandoverReader::State::invalid);
    // A refused message must leave nothing behind, not even parts that were valid by themselves,
    // such as the token "t" sent with a relative path.
    QVERIFY(reader.activation().isEmpty());
    QVERIFY(reader.paths().isEmpty());
}

// The two variables are checked one by one: an unusable startup id is dropped without costing the
// token, and either may be absent. Environment variables belong to the whole process, so each is
// unset again for the tests that follow.
void HandoverActivationTest::launchEnvironmentIsRead() {
    qputenv("XDG_ACTIVATION_TOKEN", "from-the-launcher");
    qputenv("DESKTOP_STARTUP_ID", "bad id with spaces");
    HandoverActivation activation = activationFromEnvironment();
    QCOMPARE(activation.token, QStringLiteral("from-the-launcher"));
    QCOMPARE(activation.startupId, QString()); // could not travel
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qputenv("DESKTOP_STARTUP_ID", "id_TIME42");
    activation = activationFromEnvironment();
    QVERIFY(activation == (HandoverActivation{{}, "id_TIME42"}));
    qunsetenv("DESKTOP_STARTUP_ID");
    QVERIFY(activationFromEnvironment().isEmpty());
}

void HandoverActivationTest::tokenReachesQtOnlyOnWayland() {
    // The session running the tests may have set this variable itself, which would spoil the
    // checks that it stays unset.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    QVERIFY(!MainWindowController::exportActivationToken({"tok", {}}, QStringLiteral("xcb")));
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    // On Wayland a startup id alone is not enough: with no token there is nothing to export, and
    // the result is false.
    QVERIFY(!MainWindowController::exportActivationToken({{}, "id"}, QStringLiteral("wayland")));
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    // "wayland-egl" must count as Wayland too, so comparing the platform name with "wayland" alone
    // would fail here.
    QVERIFY(MainWindowController::exportActivationToken({"tok", {}}, QStringLiteral("wayland-egl")));
    QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), QStringLiteral("tok"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

// clang-format off
void HandoverActivationTest::handoverBringsTheWindowForwardOnce_data() {
    QTest::addColumn<bool>("windowExists");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<HandoverActivation>("activation");
    QTest::addColumn<QStringList>("expected");
    const HandoverActivation token{"tok", {}};
    // A reopen with a window already there asks for nothing but the activation, so neither "show"
    // nor "front" may appear.
    QTest::newRow("reopen, window shown, token")
        << true << QStringList{} << token << QStringList{"forward token=tok id="};
    // The window must be shown before it is brought forward, and the list comparison checks that
    // order.
    QTest::newRow("reopen, no window, token")
        << false << QStringList{} << token << QStringList{"show", "forward token=tok id="};
    // Opening the file raises the window first; the launcher's token is then used exactly once,
    // after it.
    QTest::newRow("file, window shown, token")
        << true << QStringList{"/d/a.kryp"} << token << QStringList{"front", "forward token=tok id="};
    QTest::newRow("file, no window, startup id") << false << QStringList{"/d/a.kryp"}
                                                 << HandoverActivation{{}, "id"}
                                                 << QStringList{"show", "forward token= id=id"};
    QTest::newRow("file, window shown, nothing from the launcher")
        << true << QStringList{"/d/a.kryp"} << HandoverActivation{} << QStringList{"front"};
    // With no file and no activation an existing window is left alone, so the log stays empty.
    QTest::newRow("reopen, window shown, nothing from the launcher")
        << true << QStringList{} << HandoverActivation{} << QStringList{};
}
// clang-format on

void HandoverActivationTest::handoverBringsTheWindowForwardOnce() {
    QFETCH(bool, windowExists);
    QFETCH(QStringList, files);
    QFETCH(HandoverActivation, activation);
    QFETCH(QStringList, expected);
    // Declared before the delegate because the factory and the controllers it makes hold a
    // reference to it; it is therefore destroyed after them.
    QStringList log;
    AppDelegate delegate{[&log](AppDelegate&) -> std::unique_ptr<WindowController> {
        return std::make_unique<ForwardingController>(log);
    }};
    if (windowExists) {
        delegate.ensureWindowController();
        // Drops whatever creating the window logged, so that the comparison sees the calls of the
        // hand-over alone.
        log.clear();
    }
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    delegate.receiveHandover(urls, activation);
    QCOMPARE(log, expected);
    QVERIFY(delegate.windowController());
    // The prompt must show exactly when a file was handed over: bringing the window forward must
    // neither open it on a plain reopen nor take the place of opening the file.
    QCOMPARE(delegate.windowController()->appState().showPasswordPrompt(), !files.isEmpty());
}

QTEST_MAIN(HandoverActivationTest)
#include "handover_activation_test.moc"
