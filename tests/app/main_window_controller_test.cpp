// The real main window: its initial geometry, its title following the document state one turn of
// the loop later, the close steps in their order, and .kryp files dropped on it.
#include "app/app_delegate.h"
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "document/app_state.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"

#include <QApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace orvantel;

namespace {

// The title as the desktop shows it: the modified mark where "[*]" stands, or nothing.
QString shownTitle(const QWidget& window) {
    // For "notes.kryp[*]" this gives "notes.kryp*" when the window is modified and "notes.kryp"
    // when it is not. Each "[*]" is replaced, so a file name that holds one itself cannot be
    // checked this way.
    QString title = window.windowTitle();
    return title.replace(QLatin1String("[*]"), window.isWindowModified() ? QStringLiteral("*") : QString());
}

} // namespace

namespace {

// A drag of `data` onto `target`, as the window system delivers it.
bool dropOn(QWidget* target, const QMimeData& data) {
    const QPoint inside = target->rect().center();
    // The events are sent, not posted: sendEvent returns only after the target and its event
    // filters have handled them, so the caller's `data` may live on its stack.
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// Tests of the window alone build a MainWindowController with a null argument; those about
// closing, reopening and opening documents start an AppDelegate, which makes the controller and
// lets go of it. Pointers taken from windowController() are valid only while the delegate holds
// it.
class MainWindowControllerTest : public QObject {
    Q_OBJECT

private slots:
    void initialGeometry_data();
    void initialGeometry();
    void shownWindowHasItsPlaceAndSize();
    void titleFollowsOneTurnLater();
    void titleDeliveryAfterTheControllerIsGoneDoesNothing();
    void titleCarriesTheModifiedMark();
    void closeStepsInOrder();
    void reopenedWindowStartsAtTheInitialPlace();
    void droppedDocumentOpensAndIsNotInserted();
    void droppedTextStillReachesTheEditor();
};

// clang-format off
void MainWindowControllerTest::initialGeometry_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The place is half the space left over: (1440 - 590) / 2 = 425 and (875 - 324) / 2 = 275.5,
    // rounded up to 276.
    QTest::newRow("1440 x 875 (275.5 rounds to 276)") << QRect(0, 0, 1440, 875) << QRect(425, 276, 590, 324);
    QTest::newRow("the area's own offset is not added") << QRect(200, 30, 1440, 875)
                                                        << QRect(425, 276, 590, 324);
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1080) << QRect(665, 378, 590, 324);
    // A null rectangle counts as 0 x 0, so half of 0 - 590 and of 0 - 324 gives -295 and -162;
    // nothing is clamped to the screen.
    QTest::newRow("no screen") << QRect() << QRect(-295, -162, 590, 324);
    QTest::newRow("smaller than the window") << QRect(0, 0, 400, 300) << QRect(-95, -12, 590, 324);
}
// clang-format on

void MainWindowControllerTest::initialGeometry() {
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    QCOMPARE(MainWindowController::initialContentGeometry(available), expected);
}

void MainWindowControllerTest::shownWindowHasItsPlaceAndSize() {
    MainWindowController controller(nullptr);
    QVERIFY(!controller.window().isVisible()); // not shown until asked
    QCOMPARE(shownTitle(controller.window()), QStringLiteral("Orvantel"));
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&controller.window()));

    // geometry() leaves the window frame out, so its corner can be compared with the computed
    // content place. The size is read from the content view, because the window also holds the
    // menu bar.
    const QRect expected = MainWindowController::initialContentGeometry(
        QGuiApplication::primaryScreen()->availableGeometry());
    QCOMPARE(controller.window().geometry().topLeft(), expected.topLeft());
    QCOMPARE(controller.contentView().size(), QSize(590, 324));
    QCOMPARE(controller.window().centralWidget(), &controller.contentView());
    QVERIFY(controller.menuBar());
    QVERIFY(controller.window().windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(controller.window().windowFlags() & Qt::WindowMinimizeButtonHint);
}

void MainWindowControllerTest::titleFollowsOneTurnLater() {
    MainWindowController controller(nullptr);
    AppState& state = controller.appState();
    state.setWindowTitle(QStringLiteral("first.kryp"));
    state.setWindowTitle(QStringLiteral("notes.kryp"));
    QCOMPARE(shownTitle(controller.window()), QStringLiteral("Orvantel")); // not inside the assignment
    QCoreApplication::processEvents();
    QCOMPARE(shownTitle(controller.window()), QStringLiteral("notes.kryp"));

    // Here both the assignment and its delivery to the window wait in the queue, so the test
    // retries instead of counting on a single turn.
    state.updateWindowTitle(QStringLiteral("later.kryp")); // the state's own queued assignment
    QCOMPARE(shownTitle(controller.window()), QStringLiteral("notes.kryp"));
    QTRY_COMPARE(shownTitle(controller.window()), QStringLiteral("later.kryp"));
}

void MainWindowControllerTest::titleDeliveryAfterTheControllerIsGoneDoesNothing() {
    auto controller = std::make_unique<MainWindowController>(nullptr);
    controller->appState().setWindowTitle(QStringLiteral("gone.kryp"));
    controller.reset(); // the queued delivery is still waiting
    // Runs the delivery left in the queue; it must not touch the destroyed window.
    QCoreApplication::processEvents();
    QVERIFY(QApplication::topLevelWidgets().isEmpty()
            || std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                            [](QWidget* w) { return shownTitle(*w) == u"gone.kryp"; }));
}

// The desktop's mark while the text is unsaved; a "[*]" in a file's name is shown as it is.
void MainWindowControllerTest::titleCarriesTheModifiedMark() {
    MainWindowController controller(nullptr);
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&controller.window()));
    AppState& state = controller.appState();
    state.setWindowTitle(QStringLiteral("odd[*]name.kryp"));
    // The native window holds the title after Qt has resolved its placeholder. Qt takes "[*]" as
    // the place of the mark, so the one in this name has to be escaped to come out as text;
    // shownTitle() would swallow it.
    QTRY_COMPARE(controller.window().windowHandle()->title(), QStringLiteral("odd[*]name.kryp"));
    QCOMPARE(state.windowTitle(), QStringLiteral("odd[*]name.kryp")); // the published field is the name alone
    state.setText(QStringLiteral("typed"));
    // The mark follows setText at once, unlike the title, which takes a turn of the loop.
    QVERIFY(controller.window().isWindowModified());
    QCOMPARE(controller.window().windowHandle()->title(), QStringLiteral("odd[*]name.kryp*"));
    state.resetDocument(); // nothing unsaved any more
    QVERIFY(!controller.window().isWindowModified());
    QTRY_COMPARE(controller.window().windowHandle()->title(), QStringLiteral("Orvantel"));
}

void MainWindowControllerTest::closeStepsInOrder() {
    AppDelegate delegate;
    delegate.applicationStarted();
    auto* controller = static_cast<MainWindowController*>(delegate.windowController());
    QVERIFY(controller);
    QVERIFY(QTest::qWaitForWindowExposed(&controller->window()));
    QVERIFY(controller->menuBar()->actions().size() == 5); // the process's menus are in the bar

    AppState& state = controller->appState();
    // The text, password and file are set before the lambda is connected, so the log below holds
    // what the close does and not this setup.
    state.setText(QStringLiteral("unsaved words"));
    state.setCurrentPassword(QStringLiteral("correct horse"));
    state.setCurrentFileURL(QUrl::fromLocalFile("/docs/notes.kryp"));
    QStringList steps;
    // The lambda notes how far the close has come when the text is cleared: the password has to be
    // gone already, while the delegate must still hold the controller.
    connect(&state, &AppState::textChanged, this, [&](const QString& text) {
        // The first step of resetDocument.
        steps.append(QStringLiteral("reset text=%1 password=%2 held=%3")
                         .arg(text.isEmpty() ? "empty" : "kept", state.currentPassword() ? "kept" : "cleared",
                              delegate.windowController() ? "yes" : "no"));
    });
    // Becomes null when the window is destroyed, so it can be tested after the close, where a
    // plain pointer would dangle.
    QPointer<MainWindow> window = &controller->window();
    // The unsaved words are asked about first; the window closes once they are discarded.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(state.question()->kind, AppState::Question::Kind::unsavedChanges);
    QCOMPARE(state.question()->fileName, QStringLiteral("notes.kryp"));
    // Asking alone changes nothing: the document is still there while the question is open.
    QVERIFY(steps.isEmpty());
    state.answerQuestion(AppState::Question::Answer::discard);
    // From here on the controller is released, and `state` may be gone with it; the checks below
    // use only the log, the delegate and the QPointer.
    QTRY_VERIFY(!delegate.windowController());

    QCOMPARE(steps, QStringList{"reset text=empty password=cleared held=yes"});
    QVERIFY(!delegate.windowController());
    QVERIFY(!window || !window->isVisible());
    QTRY_VERIFY(!window); // released once the close event has been handled
}

void MainWindowControllerTest::reopenedWindowStartsAtTheInitialPlace() {
    AppDelegate delegate;
    delegate.applicationStarted();
    auto* first = static_cast<MainWindowController*>(delegate.windowController());
    QVERIFY(QTest::qWaitForWindowExposed(&first->window()));
    const QPoint initial = first->window().geometry().topLeft();
    // Changed so that the second window can show it starts with a new state and not this one.
    first->appState().setIsMarkdownMode(true);
    // Away from the initial place, so that a remembered position would be noticed. The empty
    // document has nothing unsaved, so close() asks no question.
    first->window().move(initial + QPoint(40, 30));
    first->window().close();

    delegate.toggleSearchBar(); // a command after close builds a new window
    auto* second = static_cast<MainWindowController*>(delegate.windowController());
    QVERIFY(second);
    QVERIFY(QTest::qWaitForWindowExposed(&second->window()));
    QCOMPARE(second->window().geometry().topLeft(), initial);
    QVERIFY(!second->appState().isMarkdownMode()); // a fresh document state
    second->window().close();
}

void MainWindowControllerTest::droppedDocumentOpensAndIsNotInserted() {
    AppDelegate delegate;
    delegate.applicationStarted();
    auto* controller = static_cast<MainWindowController*>(delegate.windowController());
    QVERIFY(QTest::qWaitForWindowExposed(&controller->window()));
    // The editor may appear only some time after the window is shown; the pointer can be null
    // until then.
    QTRY_VERIFY(controller->contentView().editor());
    EditorView* editor = controller->contentView().editor();

    QMimeData data;
    // Two documents are offered, and the first one is taken: it becomes pendingSaveURL while the
    // password is asked for.
    data.setUrls({QUrl::fromLocalFile("/docs/dropped.kryp"), QUrl::fromLocalFile("/docs/other.kryp")});
    data.setText(QStringLiteral("/docs/dropped.kryp")); // as file managers also offer it
    QVERIFY(dropOn(editor->viewport(), data));
    QTRY_VERIFY(controller->appState().showPasswordPrompt());
    QCOMPARE(controller->appState().pendingSaveURL(), QUrl::fromLocalFile("/docs/dropped.kryp"));
    QCOMPARE(editor->toPlainText(), QString());
    QCOMPARE(delegate.windowController(), controller);
}

void MainWindowControllerTest::droppedTextStillReachesTheEditor() {
    MainWindowController controller(nullptr);
    controller.showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&controller.window()));
    QTRY_VERIFY(controller.contentView().editor());
    EditorView* editor = controller.contentView().editor();

    QMimeData text;
    text.setText(QStringLiteral("dragged words"));
    QVERIFY(dropOn(editor->viewport(), text));
    QCOMPARE(editor->toPlainText(), QStringLiteral("dragged words"));

    // Files that are not documents are neither opened nor inserted.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile("/docs/picture.png")});
    // The result is left unchecked because either answer is fine as long as nothing opens and
    // nothing is inserted.
    dropOn(editor->viewport(), other);
    // Gives a queued opening the chance to run; without it the checks below could pass too early.
    QCoreApplication::processEvents();
    QVERIFY(!controller.appState().showPasswordPrompt());
    QCOMPARE(editor->toPlainText(), QStringLiteral("dragged words"));
}

QTEST_MAIN(MainWindowControllerTest)
#include "main_window_controller_test.moc"
