// The delegate's routes with a recording window controller: which route makes a window, in which
// order it shows it, hands it a file and stores it, and that there is never more than one.
#include "app/app_delegate.h"
#include "app/main_menu.h"
#include "app/support_links.h"
#include "app/window_controller.h"
#include "document/app_state.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvantel;

namespace {

QString onOff(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }

// Records what the delegate does with it; "#n" names the n-th controller made.
class RecordingController : public WindowController {
public:
    // The initialisers follow the order in which the members are declared: panels_ is built from
    // tag_, and state_ from panels_ and windows_, so those must stay declared before state_.
    RecordingController(QStringList& log, int number, AppDelegate& delegate)
        : log_(log), tag_(QStringLiteral("#%1").arg(number)), delegate_(delegate), panels_(log, tag_),
          state_(panels_, windows_) {
        log_.append(QStringLiteral("new") + tag_);
        // Only the raising of the prompt is logged. The suffix tells whether the delegate already
        // returned this controller at that moment: a file that makes the window logs
        // "prompt#1(unstored)", one that arrives at an existing window logs "prompt#1".
        QObject::connect(&state_, &AppState::showPasswordPromptChanged, this, [this](bool shown) {
            // requestOpen raises the prompt; was the controller stored already?
            if (shown)
                log_.append(QStringLiteral("prompt") + tag_
                            + (delegate_.windowController() == this ? QString() : QStringLiteral("(unstored)")));
        });
        QObject::connect(&state_, &AppState::showAboutChanged, this,
                         [this](bool shown) { log_.append(QStringLiteral("about%1:%2").arg(tag_, onOff(shown))); });
        QObject::connect(&state_, &AppState::showSearchBarChanged, this,
                         [this](bool shown) { log_.append(QStringLiteral("search%1:%2").arg(tag_, onOff(shown))); });
        QObject::connect(&state_, &AppState::isMarkdownModeChanged, this,
                         [this](bool on) { log_.append(QStringLiteral("markdown%1:%2").arg(tag_, onOff(on))); });
    }
    // Written to the fixture's log, which therefore has to outlive each controller.
    ~RecordingController() override { log_.append(QStringLiteral("gone") + tag_); }

    AppState& appState() override { return state_; }
    void showWindow() override { log_.append(QStringLiteral("show") + tag_); }
    void raiseWindow() override { log_.append(QStringLiteral("front") + tag_); }
    // There is no real window behind this controller, so the delegate is given no menu bar to work
    // with.
    QMenuBar* menuBar() override { return nullptr; }

private:
    QStringList& log_;
    QString tag_;
    AppDelegate& delegate_;
    test::ScriptedFilePanels panels_; // records that a panel ran, chooses nothing
    test::RecordingWindowList windows_;
    AppState state_;
};

// The log, the counter and the list of opened URLs are declared before the delegate, so they are
// destroyed after it. A controller still held at the end writes its "gone" line while the delegate
// goes, and needs the log alive for that.
struct DelegateFixture {
    QStringList log;
    int made = 0;
    QList<QUrl> opened;
    // The first function stands in for the making of real windows: `made` is raised before use, so
    // the first controller is #1. The second receives the URLs the delegate wants opened and only
    // records them, so that no browser starts.
    AppDelegate delegate{[this](AppDelegate& d) -> std::unique_ptr<WindowController> {
                             return std::make_unique<RecordingController>(log, ++made, d);
                         },
                         [this](const QUrl& url) { opened.append(url); }};
    QAction looseModeItem{MainMenu::markdownModeTitle()}; // the sender before the menu exists

    // The sender for a Mode step and the item whose title is compared afterwards. Routes without a
    // launch step may have no menu, and then the loose item shows whether the delegate retitled
    // its sender.
    QAction* modeItem() { return delegate.mainMenu() ? delegate.mainMenu()->modeAction() : &looseModeItem; }

    // One step of a route, as the rows of the table name them.
    void run(const QString& step) {
        // A step is a name with an optional argument after the first colon: "files:a.kryp,b.kryp"
        // splits into "files" and "a.kryp,b.kryp", while "launch" has an empty argument.
        const QString name = step.section(u':', 0, 0);
        const QString argument = step.section(u':', 1);
        if (name == u"launch") {
            delegate.applicationStarted();
        } else if (name == u"files") {
            QList<QUrl> urls;
            // Empty parts are skipped so that "files:" hands over an empty list rather than one
            // URL with an empty file name.
            for (const QString& file : argument.split(u',', Qt::SkipEmptyParts))
                urls.append(QUrl::fromLocalFile(QStringLiteral("/docs/") + file));
            delegate.openUrls(urls);
        } else if (name == u"reopen") {
            // The answer must be true whether or not a window is visible. Any argument other than
            // "visible" is passed as false.
            QVERIFY(delegate.applicationShouldHandleReopen(argument == u"visible"));
        } else if (name == u"active") {
            delegate.applicationDidBecomeActive();
        } else if (name == u"about") {
            delegate.showAbout();
        } else if (name == u"open") {
            delegate.openFile();
        } else if (name == u"openURL") {
            delegate.openFileWithURL(QUrl::fromLocalFile(QStringLiteral("/docs/") + argument));
        } else if (name == u"save") {
            delegate.saveFile();
        } else if (name == u"search") {
            delegate.toggleSearchBar();
        } else if (name == u"mode") {
            delegate.toggleMode(modeItem());
        } else if (name == u"close") {
            // A failed check here returns from run() only, not from the test that called it, which
            // is why routes() looks at currentTestFailed() after each step.
            QVERIFY(delegate.windowController());
            // The controller is closed the way a real one reports it. Posted events are delivered
            // within the same step, so that what was queued on closing is done before the next
            // step can make a new window: the expected logs have "gone#1" ahead of "new#2".
            delegate.windowControllerWillClose(*delegate.windowController());
            QCoreApplication::sendPostedEvents(); // the close event has been handled
        } else {
            // A misspelt step fails the row instead of passing as one that did nothing.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
};

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void launchLeavesAnExistingWindowAlone();
    void everyFileRouteRaisesThePromptForTheFirstFile();
    void menuIsBuiltOnceAndReachesLaterWindows();
    void supportItemsOpenTheirPagesWithoutAWindow();
    void unsavedTextIsAskedAboutOnEveryRoute_data();
    void unsavedTextIsAskedAboutOnEveryRoute();
    void logoutWaitsForTheAnswer_data();
    void logoutWaitsForTheAnswer();
};

// clang-format off
void AppDelegateTest::routes_data() {
    QTest::addColumn<QStringList>("steps");
    // The complete log in order, so an entry too many fails a row just as a missing one does.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<QString>("modeTitle");

    const QString markdown = MainMenu::markdownModeTitle();
    const QString edit = MainMenu::editModeTitle();

    QTest::newRow("launch makes one window")
        << QStringList{"launch"} << QStringList{"new#1", "show#1"} << true << markdown;
    // The file comes before launching has finished and makes the window itself: it is shown first,
    // then handed the file, and stored only after that. The later launch adds nothing to the log.
    QTest::newRow("launch with a file: the file's window, then launch leaves it")
        << QStringList{"files:a.kryp", "launch"}
        << QStringList{"new#1", "show#1", "prompt#1(unstored)"} << true << markdown;
    QTest::newRow("three files hand over only the first")
        << QStringList{"files:a.kryp,b.kryp,c.kryp"}
        << QStringList{"new#1", "show#1", "prompt#1(unstored)"} << true << markdown;
    // No controller is made at all, so the title checked is that of the loose item.
    QTest::newRow("an empty list of files does nothing")
        << QStringList{"files:"} << QStringList{} << false << markdown;
    // Here the prompt comes before the window is raised, and without the suffix because the
    // controller was stored at launch. openFileWithURL, further down, raises the window first.
    QTest::newRow("a file while the window exists opens in the same window")
        << QStringList{"launch", "files:b.kryp"}
        << QStringList{"new#1", "show#1", "prompt#1", "front#1"} << true << markdown;
    QTest::newRow("reopen with a visible window does nothing")
        << QStringList{"launch", "reopen:visible"} << QStringList{"new#1", "show#1"} << true << markdown;
    // The window that exists is neither shown again nor raised; reopening acts only when there is
    // no controller.
    QTest::newRow("reopen with a hidden window never makes a second")
        << QStringList{"launch", "reopen:hidden"} << QStringList{"new#1", "show#1"} << true << markdown;
    QTest::newRow("reopen without a window makes one")
        << QStringList{"launch", "close", "reopen:hidden"}
        << QStringList{"new#1", "show#1", "gone#1", "new#2", "show#2"} << true << markdown;
    QTest::newRow("activation brings the window to the front")
        << QStringList{"launch", "active"} << QStringList{"new#1", "show#1", "front#1"} << true << markdown;
    // The new window is shown as any new one is and then also brought to the front, since
    // activation raises whichever window it ends up with.
    QTest::newRow("activation after close makes a new window")
        << QStringList{"launch", "close", "active"}
        << QStringList{"new#1", "show#1", "gone#1", "new#2", "show#2", "front#2"} << true << markdown;
    // Each command raises the window before it acts, hence a "front#1" ahead of each effect.
    // Search is run twice to see the bar go on and off again.
    QTest::newRow("About, Open, Save and Search act on the window in front")
        << QStringList{"launch", "about", "open", "save", "search", "search"}
        << QStringList{"new#1", "show#1", "front#1", "about#1:on", "front#1", "openPanel#1", "front#1",
                       "savePanel#1", "front#1", "search#1:on", "front#1", "search#1:off"}
        << true << markdown;
    QTest::newRow("a command after close makes a new window first")
        << QStringList{"launch", "close", "open"}
        << QStringList{"new#1", "show#1", "gone#1", "new#2", "show#2", "front#2", "openPanel#2"} << true
        << markdown;
    // The command makes the controller it needs, so it does not depend on launching having
    // finished.
    QTest::newRow("Save before launch has finished makes the window")
        << QStringList{"save"} << QStringList{"new#1", "show#1", "front#1", "savePanel#1"} << true << markdown;
    QTest::newRow("openFileWithURL raises the prompt in the window")
        << QStringList{"launch", "openURL:x.kryp"} << QStringList{"new#1", "show#1", "front#1", "prompt#1"}
        << true << markdown;
    QTest::newRow("Mode without a window changes nothing")
        << QStringList{"mode"} << QStringList{} << false << markdown;
    // The title names the mode the item would switch to: once Markdown is on, it reads as the edit
    // title.
    QTest::newRow("Mode toggles and retitles the item")
        << QStringList{"launch", "mode"} << QStringList{"new#1", "show#1", "markdown#1:on"} << true << edit;
    QTest::newRow("Mode twice returns to the editor")
        << QStringList{"launch", "mode", "mode"} << QStringList{"new#1", "show#1", "markdown#1:on", "markdown#1:off"}
        << true << markdown;
    // Mode does not make a window as the other commands do. Without a controller it returns before
    // it touches the sender, so the title stays as the closed window left it.
    QTest::newRow("Mode after close changes nothing, not even the title")
        << QStringList{"launch", "mode", "close", "mode"}
        << QStringList{"new#1", "show#1", "markdown#1:on", "gone#1"} << false << edit;
    // The title is set from the state of the window, not flipped. Window #2 starts in the editor
    // while the item still has the edit title; Mode turns Markdown on in #2, and the edit title is
    // then right. Flipping it would have given the Markdown title.
    QTest::newRow("the next window starts editing while the item still reads Edit Mode")
        << QStringList{"launch", "mode", "close", "open", "mode"}
        << QStringList{"new#1", "show#1", "markdown#1:on", "gone#1", "new#2", "show#2", "front#2",
                       "openPanel#2", "markdown#2:on"}
        << true << edit;
    QTest::newRow("close forgets the controller")
        << QStringList{"launch", "close"} << QStringList{"new#1", "show#1", "gone#1"} << false << markdown;
}
// clang-format on

void AppDelegateTest::routes() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(bool, hasWindow);
    QFETCH(QString, modeTitle);

    DelegateFixture fixture;
    for (const QString& step : steps) {
        fixture.run(step);
        // Stops at the step that failed, since the comparisons below would only report its
        // consequences.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(fixture.log, expected);
    QCOMPARE(fixture.delegate.windowController() != nullptr, hasWindow);
    QCOMPARE(fixture.modeItem()->text(), modeTitle);
    // The mode is told by the title alone; the item must never get a check mark as well.
    QVERIFY(!fixture.modeItem()->isChecked());
}

void AppDelegateTest::launchLeavesAnExistingWindowAlone() {
    // Some other window of the application is already up when launching finishes.
    QWidget other;
    // Shown before the launch step, because launching looks for windows already up at that moment.
    other.show();
    DelegateFixture fixture;
    fixture.run("launch");
    QVERIFY(fixture.log.isEmpty());
    QVERIFY(!fixture.delegate.windowController());
    // The menu does not depend on the delegate's own window: it is built even when no controller
    // is made.
    QVERIFY(fixture.delegate.mainMenu());
}

void AppDelegateTest::everyFileRouteRaisesThePromptForTheFirstFile() {
    DelegateFixture fixture;
    // There is no launch step before this, so the files themselves cause the window to be made.
    fixture.run("files:first.kryp,second.kryp");
    // This reference stays valid for the second batch only because the controller is kept; the
    // address comparison below checks just that.
    AppState& state = fixture.delegate.windowController()->appState();
    QCOMPARE(state.pendingSaveURL(), QUrl::fromLocalFile("/docs/first.kryp"));
    QCOMPARE(state.pendingOperation(), AppState::PendingOperation::open);
    QVERIFY(state.showPasswordPrompt());
    // The document already stops counting as new while the open is still pending, before a
    // password has been given.
    QVERIFY(!state.isNewDocument());

    // A second batch goes to the same document state.
    fixture.run("files:third.kryp");
    // The later file replaces the pending one even though the prompt for the first is still up,
    // and no second controller is made for it.
    QCOMPARE(&fixture.delegate.windowController()->appState(), &state);
    QCOMPARE(state.pendingSaveURL(), QUrl::fromLocalFile("/docs/third.kryp"));
    QCOMPARE(fixture.made, 1);
}

void AppDelegateTest::menuIsBuiltOnceAndReachesLaterWindows() {
    DelegateFixture fixture;
    fixture.run("launch");
    MainMenu* menu = fixture.delegate.mainMenu();
    QVERIFY(menu);
    fixture.run("mode");
    fixture.run("launch"); // a repeated notice must not rebuild the menu or lose its title
    // The same pointer shows that the menu was not rebuilt. The title is checked too, as a rebuilt
    // or reset item would read as the Markdown title again although the window is in Markdown
    // mode.
    QCOMPARE(fixture.delegate.mainMenu(), menu);
    QCOMPARE(menu->modeAction()->text(), MainMenu::editModeTitle());
    QCOMPARE(fixture.made, 1);
}

void AppDelegateTest::supportItemsOpenTheirPagesWithoutAWindow() {
    DelegateFixture fixture;
    // Called without a launch step, so that a window made on the way would show up in the log and
    // fail the checks at the end.
    fixture.delegate.openDocuments();
    fixture.delegate.openAppStore();
    fixture.delegate.openCoffee();
    // The order matters in the comparison: it is that of the three calls above.
    const QList<QUrl> expected{QUrl(supportLinks::documents), QUrl(supportLinks::appStore), QUrl(supportLinks::coffee)};
    QCOMPARE(fixture.opened, expected);
    for (const QUrl& url : fixture.opened)
        QCOMPARE(url.scheme(), QStringLiteral("https"));
    QVERIFY(fixture.log.isEmpty());
    QVERIFY(!fixture.delegate.windowController());
}

// A hand-over, a drop and the platform's file-open event all reach openUrls; with unsaved text each
// asks before the prompt, and so does Quit. Cancel leaves the text and raises nothing.
// clang-format off
void AppDelegateTest::unsavedTextIsAskedAboutOnEveryRoute_data() {
    QTest::addColumn<QString>("route");
    // Whether the route goes on to a password prompt once the user discards the text; quitting
    // does not.
    QTest::addColumn<bool>("opens");
    QTest::newRow("files handed over or dropped") << "files:other.kryp" << true;
    QTest::newRow("a URL from the menu") << "openURL:other.kryp" << true;
    QTest::newRow("quit") << "quit" << false;
}
// clang-format on

void AppDelegateTest::unsavedTextIsAskedAboutOnEveryRoute() {
    QFETCH(QString, route);
    QFETCH(bool, opens);
    // Each answer gets a fixture of its own, so that the Discard pass starts with fresh unsaved
    // text and no question left from the Cancel pass.
    for (const bool discard : {false, true}) {
        if (!opens && discard)
            continue; // Discard would end the test's process
        DelegateFixture fixture;
        fixture.run("launch");
        AppState& state = fixture.delegate.windowController()->appState();
        state.setText(QStringLiteral("typed"));
        // The log is emptied after the launch, so that what it holds from here on comes from the
        // route alone.
        fixture.log.clear();
        if (route == u"quit")
            fixture.delegate.quit();
        else
            fixture.run(route);
        // The question has to be up before any prompt: the route has returned, but must not have
        // gone on to the file yet.
        QVERIFY(state.question());
        QCOMPARE(state.question()->kind, AppState::Question::Kind::unsavedChanges);
        QVERIFY(!fixture.log.contains(QStringLiteral("prompt#1")));
        state.answerQuestion(discard ? AppState::Question::Answer::discard : AppState::Question::Answer::cancel);
        // Gives the delegate a turn of the event loop to carry on after the answer, so that a
        // missing prompt on Cancel is not just one that was still to come.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.log.contains(QStringLiteral("prompt#1")), discard);
        // The text survives Discard as well: at this point only the prompt has been raised, and
        // the document is not replaced until the file is opened.
        QCOMPARE(state.text(), QStringLiteral("typed"));
        QVERIFY(fixture.delegate.windowController());
    }
}

// clang-format off
void AppDelegateTest::logoutWaitsForTheAnswer_data() {
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("interactionAllowed");
    // The answer is given as an int because -1 has to stand for no question, a value the Answer
    // enum is not asked to hold.
    QTest::addColumn<int>("answer"); // -1: none asked
    QTest::addColumn<bool>("mayEnd");
    QTest::newRow("nothing unsaved") << false << true << -1 << true;
    // The session manager is asked for interaction and refuses. The session may then end without a
    // question, although there is unsaved text.
    QTest::newRow("unsaved, no interaction allowed") << true << false << -1 << true;
    QTest::newRow("unsaved, Discard") << true << true << int(AppState::Question::Answer::discard) << true;
    QTest::newRow("unsaved, Cancel") << true << true << int(AppState::Question::Answer::cancel) << false;
}
// clang-format on

void AppDelegateTest::logoutWaitsForTheAnswer() {
    QFETCH(bool, modified);
    QFETCH(bool, interactionAllowed);
    QFETCH(int, answer);
    QFETCH(bool, mayEnd);
    DelegateFixture fixture;
    fixture.run("launch");
    AppState& state = fixture.delegate.windowController()->appState();
    if (modified)
        state.setText(QStringLiteral("typed"));
    bool asked = false;
    bool answered = false;
    // mayEndSession() returns its verdict only after the answer, so the answer must come from
    // inside the call: the timer fires while it waits for the user. Rows without a question never
    // reach the cast of -1, as the lambda checks for a question first.
    QTimer::singleShot(50, &state, [&] {
        if (state.question()) {
            answered = true;
            state.answerQuestion(AppState::Question::Answer(answer));
        }
    });
    // Stands in for the session manager's permission to interact and notes that it was asked for.
    // The comparison with `modified` below means permission is requested exactly when there is
    // unsaved text.
    const bool ends = fixture.delegate.mayEndSession([&] {
        asked = true;
        return interactionAllowed;
    });
    QCOMPARE(ends, mayEnd);
    QCOMPARE(asked, modified);
    // Guards the Discard and Cancel rows against passing without a question, and the other two
    // against one that should not have appeared.
    QCOMPARE(answered, answer >= 0);
}

QTEST_MAIN(AppDelegateTest)
#include "app_delegate_test.moc"
