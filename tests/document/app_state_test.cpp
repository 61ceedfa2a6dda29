// The document state itself: initial values, how assignments are announced, the text supplied on
// demand, the bindings, the main queue and the reset to an empty document.
#include "document_fixtures.h"

#include "document/main_queue.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace orvantel;
using namespace orvantel::test;

namespace {

// One row per published field. The functions hide the field's type, so bools, strings and optional
// URLs go through the same test. `read` returns the text that `describe` makes of the current
// value, and `initial` and `other` must be spelled the same way, because the expected log entries
// are built from them.
struct FieldCase {
    const char* name;
    // Assigns the value that a fresh state already holds, for the rows that test an assignment
    // without a change.
    std::function<void(AppState&)> assignInitial;
    std::function<void(AppState&)> assignOther;
    std::function<QString(const AppState&)> read;
    // Must match a new state, which the test checks before it assigns anything.
    QString initial;
    QString other;
};

// Only used as a value by the tests here, no file has to exist. In the log it appears as
// `notes.kryp`, since `describe` keeps just the file name of a URL.
const QUrl someFile = QUrl::fromLocalFile(QStringLiteral("/tmp/notes.kryp"));

// The names must equal those that ObservationLog records, or the expected entries never match.
// String values carry their own quotes because `describe` adds them: the text typed is listed as
// "typed" with the quotes, while a bool is plain true. The list is built on the first call and
// lives until the program ends, so references to its rows stay valid.
const std::vector<FieldCase>& publishedFields() {
    static const std::vector<FieldCase> fields = {
        {"showAbout", [](AppState& s) { s.setShowAbout(false); }, [](AppState& s) { s.setShowAbout(true); },
         [](const AppState& s) { return describe(s.showAbout()); }, "false", "true"},
        {"showPasswordPrompt", [](AppState& s) { s.setShowPasswordPrompt(false); },
         [](AppState& s) { s.setShowPasswordPrompt(true); },
         [](const AppState& s) { return describe(s.showPasswordPrompt()); }, "false", "true"},
        {"text", [](AppState& s) { s.setText(QString()); }, [](AppState& s) { s.setText("typed"); },
         [](const AppState& s) { return describe(s.text()); }, "\"\"", "\"typed\""},
        {"isMarkdownMode", [](AppState& s) { s.setIsMarkdownMode(false); },
         [](AppState& s) { s.setIsMarkdownMode(true); }, [](const AppState& s) { return describe(s.isMarkdownMode()); },
         "false", "true"},
        {"currentFileURL", [](AppState& s) { s.setCurrentFileURL(std::nullopt); },
         [](AppState& s) { s.setCurrentFileURL(someFile); },
         [](const AppState& s) { return describe(s.currentFileURL()); }, "absent", "notes.kryp"},
        {"passwordErrorMessage", [](AppState& s) { s.setPasswordErrorMessage(QString()); },
         [](AppState& s) { s.setPasswordErrorMessage("failed"); },
         [](const AppState& s) { return describe(s.passwordErrorMessage()); }, "\"\"", "\"failed\""},
        {"isNewDocument", [](AppState& s) { s.setIsNewDocument(true); }, [](AppState& s) { s.setIsNewDocument(false); },
         [](const AppState& s) { return describe(s.isNewDocument()); }, "true", "false"},
        {"windowTitle", [](AppState& s) { s.setWindowTitle("Orvantel"); },
         [](AppState& s) { s.setWindowTitle("notes.kryp"); },
         [](const AppState& s) { return describe(s.windowTitle()); }, "\"Orvantel\"", "\"notes.kryp\""},
        {"showSearchBar", [](AppState& s) { s.setShowSearchBar(false); }, [](AppState& s) { s.setShowSearchBar(true); },
         [](const AppState& s) { return describe(s.showSearchBar()); }, "false", "true"},
        {"searchText", [](AppState& s) { s.setSearchText(QString()); }, [](AppState& s) { s.setSearchText("word"); },
         [](const AppState& s) { return describe(s.searchText()); }, "\"\"", "\"word\""},
    };
    return fields;
}

// A text source standing in for an editor's document: counts how often it is read.
struct CountingSource {
    QString text;
    // Counts calls of the function, not reads of the state, so an answer that the state gives from
    // its own copy leaves it unchanged.
    int reads = 0;
    // The returned function holds the address of this object. The object must neither move nor go
    // away while the state may still call it. It returns `text` as it is at the time of the call,
    // not as it was when the source was handed over.
    std::function<QString()> function() {
        return [this] {
            ++reads;
            return text;
        };
    }
};

} // namespace

// Tests that count reads of a text source mostly build a bare AppState instead of a
// DocumentSession, since the session's log subscribes to textChanged and thereby causes a read of
// its own.
class AppStateTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the plain fields along with the published ones. The two published fields that do not
    // start out false, empty or absent are isNewDocument and windowTitle.
    void freshStateHasInitialValues() {
        DocumentSession session;
        const AppState& state = session.state;
        QCOMPARE(state.showAbout(), false);
        QCOMPARE(state.showPasswordPrompt(), false);
        QCOMPARE(state.text(), QString());
        QCOMPARE(state.isMarkdownMode(), false);
        QCOMPARE(state.currentFileURL(), std::nullopt);
        QCOMPARE(state.passwordErrorMessage(), QString());
        QCOMPARE(state.isNewDocument(), true);
        QCOMPARE(state.windowTitle(), QStringLiteral("Orvantel"));
        QCOMPARE(state.showSearchBar(), false);
        QCOMPARE(state.searchText(), QString());
        QCOMPARE(state.currentPassword(), std::nullopt);
        QCOMPARE(state.pendingSaveURL(), std::nullopt);
        QCOMPARE(state.pendingOperation(), AppState::PendingOperation::none);
    }

    // Every assignment, also of the value already held, is announced while the old value is
    // still stored, and then reaches the field's subscribers with the new value.
    void assignmentAnnouncesBeforeStoring_data() {
        // The column holds an index into publishedFields(), which the test looks up again. Ten
        // fields with two rows each give twenty runs.
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("sameValue");
        for (int i = 0; i < int(publishedFields().size()); ++i) {
            const char* name = publishedFields()[i].name;
            QTest::addRow("%s, new value", name) << i << false;
            QTest::addRow("%s, same value", name) << i << true;
        }
    }

    void assignmentAnnouncesBeforeStoring() {
        QFETCH(int, field);
        QFETCH(bool, sameValue);
        const FieldCase& c = publishedFields()[field];
        DocumentSession session;
        // Guards the table: if `initial` were wrong, the same-value row would not assign the value
        // already held.
        QCOMPARE(c.read(session.state), c.initial);
        // The log connected to the same signal in its constructor, and Qt calls slots in the order
        // of connection, so "will-change" is entered before this "stored" line. Reading the state
        // inside the slot is what shows that the old value is still in place.
        connect(&session.state, &AppState::objectWillChange, &session.log,
                [&] { session.log.append("stored: " + c.read(session.state)); });

        (sameValue ? c.assignInitial : c.assignOther)(session.state);

        // For showAbout, the new-value row expects will-change, "stored: false", "showAbout:
        // true", and the same-value row ends with "showAbout: false" instead. A setter that
        // skipped equal values would leave the log empty and fail the second row.
        const QString assigned = sameValue ? c.initial : c.other;
        const QStringList expected = {"will-change", "stored: " + c.initial, QLatin1String(c.name) + ": " + assigned};
        QCOMPARE(session.log.take(), expected);
        QCOMPARE(c.read(session.state), assigned);
    }

    // The log hears objectWillChange and the signals of the published fields, so an empty log
    // shows that these three setters emit none of them.
    void plainFieldsChangeSilently() {
        DocumentSession session;
        session.state.setCurrentPassword(QStringLiteral("secret"));
        session.state.setPendingSaveURL(someFile);
        session.state.setPendingOperation(AppState::PendingOperation::save);
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(session.state.currentPassword(), QStringLiteral("secret"));
        QCOMPARE(session.state.pendingSaveURL(), someFile);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::save);
    }

    // Covers both directions: the first half writes through the bindings and expects the same
    // announcements as from the setters, the second half changes the state and reads through the
    // bindings.
    void bindingsReadAndPublish() {
        DocumentSession session;
        AppState& state = session.state;
        const Binding<QString> text = state.textBinding();
        const Binding<QString> searchText = state.searchTextBinding();
        const Binding<bool> showSearchBar = state.showSearchBarBinding();
        const Binding<bool> showPasswordPrompt = state.showPasswordPromptBinding();
        const Binding<bool> showAbout = state.showAboutBinding();

        text.set("typed");
        searchText.set("word");
        showSearchBar.set(true);
        showPasswordPrompt.set(true);
        showAbout.set(true);
        // Repeats the value on purpose. A binding must not filter equal values either, so the
        // expected list ends with two identical pairs.
        showAbout.set(true);

        const QStringList expected = {
            "will-change", "text: \"typed\"",     "will-change", "searchText: \"word\"",
            "will-change", "showSearchBar: true", "will-change", "showPasswordPrompt: true",
            "will-change", "showAbout: true",     "will-change", "showAbout: true",
        };
        QCOMPARE(session.log.take(), expected);

        // Each value differs from the one set through the binding above, so a binding that kept a
        // copy of its own would return the older value and fail.
        state.setText("from elsewhere");
        state.setSearchText("other");
        state.setShowSearchBar(false);
        state.setShowPasswordPrompt(false);
        state.setShowAbout(false);
        QCOMPARE(text.get(), QStringLiteral("from elsewhere"));
        QCOMPARE(searchText.get(), QStringLiteral("other"));
        QCOMPARE(showSearchBar.get(), false);
        QCOMPARE(showPasswordPrompt.get(), false);
        QCOMPARE(showAbout.get(), false);
    }

    // Uses no DocumentSession, because a subscriber to textChanged would make the state read the
    // source at once and `reads` could not stay 0. Listening to textRevisionChanged is free of
    // that cost, as the signal carries only a number.
    void textSourceIsReadOnlyWhenTheTextIsRead() {
        ScriptedFilePanels panels;
        RecordingWindowList windows;
        AppState state(panels, windows);
        QStringList seen;
        connect(&state, &AppState::objectWillChange, this, [&] { seen << "will-change"; });
        connect(&state, &AppState::textRevisionChanged, this,
                [&](quint64 revision) { seen << QStringLiteral("revision %1").arg(revision); });
        CountingSource editor{"first edit"};

        const quint64 first = state.setTextSource(editor.function());
        editor.text = "second edit";
        const quint64 second = state.setTextSource(editor.function());

        // The number sent with each signal is the one the call returned, and it follows the
        // announcement.
        QCOMPARE(seen, QStringList({"will-change", QStringLiteral("revision %1").arg(first), "will-change",
                                    QStringLiteral("revision %1").arg(second)}));
        QVERIFY(second > first);
        QCOMPARE(editor.reads, 0);
        // The first read calls the source and the state keeps the result. The read through the
        // binding is then answered from that copy, so two reads of the text count as one read of
        // the editor.
        QCOMPARE(state.text(), QStringLiteral("second edit"));
        QCOMPARE(state.textBinding().get(), QStringLiteral("second edit"));
        QCOMPARE(editor.reads, 1);
    }

    // The counterpart with a subscriber: setTextSource has to deliver the text itself, so the
    // source is read during the call. The later text() must reuse that result, which keeps the
    // count at 1.
    void textSourceReachesTextSubscribers() {
        DocumentSession session; // its log subscribes to textChanged
        CountingSource editor{"typed in the editor"};
        session.state.setTextSource(editor.function());
        QCOMPARE(session.log.take(), QStringList({"will-change", "text: \"typed in the editor\""}));
        QCOMPARE(session.state.text(), QStringLiteral("typed in the editor"));
        QCOMPARE(editor.reads, 1);
    }

    // An editor tells in O(1) whether the state still holds the text it pushed last.
    void textRevisionTellsWhoseTextItIs() {
        DocumentSession session;
        CountingSource editor{"mine"};
        const quint64 pushed = session.state.setTextSource(editor.function());
        QCOMPARE(session.state.textRevision(), pushed);
        // Changing another field must not move the revision, or an editor would take its own text
        // for a foreign one.
        session.state.setSearchText("unrelated");
        QCOMPARE(session.state.textRevision(), pushed);
        // Assigns the very same characters. The revision still changes, because it identifies the
        // assignment and not the content.
        session.state.setText("mine");
        QVERIFY(session.state.textRevision() != pushed);
    }

    // Releasing with the current revision makes the state read the source a last time and keep the
    // text, so the source may be destroyed afterwards.
    void releasedTextSourceKeepsItsText() {
        ScriptedFilePanels panels;
        RecordingWindowList windows;
        AppState state(panels, windows);
        // Lives on the heap so that the test can destroy it midway. function() is called only on
        // this final object, since the function keeps its address.
        auto editor = std::make_unique<CountingSource>(CountingSource{"kept"});
        const quint64 pushed = state.setTextSource(editor->function());
        int announcements = 0;
        // Connected after setTextSource, so only an announcement made by the release would be
        // counted. The text does not change by it, and none is expected.
        connect(&state, &AppState::objectWillChange, this, [&] { ++announcements; });

        state.releaseTextSource(pushed);
        QCOMPARE(editor->reads, 1);
        editor.reset(); // the editor's document is gone
        QCOMPARE(state.text(), QStringLiteral("kept"));
        QCOMPARE(announcements, 0);
    }

    // The revision passed to the release is no longer the current one, as when an old editor goes
    // away after a new one has taken over. The call must then do nothing: neither source is read,
    // and the new one still supplies the text.
    void staleReleaseLeavesTheNewSource() {
        ScriptedFilePanels panels;
        RecordingWindowList windows;
        AppState state(panels, windows);
        CountingSource oldEditor{"old"};
        CountingSource newEditor{"new"};
        const quint64 old = state.setTextSource(oldEditor.function());
        state.setTextSource(newEditor.function());
        state.releaseTextSource(old);
        QCOMPARE(oldEditor.reads, 0);
        QCOMPARE(newEditor.reads, 0);
        QCOMPARE(state.text(), QStringLiteral("new"));
    }

    // An explicit text drops the source without reading it. Text that the editor had not delivered
    // yet must not come back over the opened one.
    void setTextReplacesTheSource() {
        ScriptedFilePanels panels;
        RecordingWindowList windows;
        AppState state(panels, windows);
        CountingSource editor{"from the editor"};
        state.setTextSource(editor.function());
        state.setText("opened");
        QCOMPARE(state.text(), QStringLiteral("opened"));
        QCOMPARE(editor.reads, 0);
    }

    void updateWindowTitleRunsLaterInOrder() {
        DocumentSession session;
        session.state.updateWindowTitle("a.kryp");
        session.state.updateWindowTitle("b.kryp");
        QCOMPARE(session.state.windowTitle(), QStringLiteral("Orvantel"));
        QCOMPARE(session.log.entries(), QStringList());
        // One turn is enough for both titles, because the quit that ends the turn is enqueued
        // behind them.
        turnMainQueue();
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "windowTitle: \"a.kryp\"", "will-change", "windowTitle: \"b.kryp\""}));
    }

    void mainQueueNeverRunsInsideTheEnqueuingCall() {
        QObject context;
        QStringList order;
        enqueueOnMainQueue(&context, [&] {
            order << "first";
            enqueueOnMainQueue(&context, [&] { order << "third"; });
            order << "first returns";
        });
        enqueueOnMainQueue(&context, [&] { order << "second"; });
        order << "enqueued";
        turnMainQueue();
        // "third" is enqueued while "first" runs, and so after the quit of the first turn. The
        // second turn makes sure that it has run before the order is checked.
        turnMainQueue();
        QCOMPARE(order, QStringList({"enqueued", "first", "first returns", "second", "third"}));
    }

    // The setup moves the state away from its initial values, so that fields cleared by the reset
    // can be told from fields it leaves alone. The log pins the order of the five assignments, and
    // the checks after it cover what has to survive.
    void resetDocumentKeepsFlagsAndQueuesTitle() {
        DocumentSession session;
        AppState& state = session.state;
        session.openDocument("notes.kryp", "some text", "pw");
        state.setIsMarkdownMode(true);
        state.setShowSearchBar(true);
        state.setSearchText("text");
        state.setShowAbout(true);
        state.setPasswordErrorMessage(AppState::openFailedMessage);
        state.requestOpen(session.url("other.kryp"));
        session.log.take();

        state.resetDocument();

        QCOMPARE(session.log.take(), QStringList({
                                         "will-change",
                                         "text: \"\"",
                                         "will-change",
                                         "currentFileURL: absent",
                                         "will-change",
                                         "showPasswordPrompt: false",
                                         "will-change",
                                         "isNewDocument: true",
                                         "will-change",
                                         "passwordErrorMessage: \"\"",
                                     }));
        // The reset only queues the new title, so the old one is still stored here and changes
        // when the queue is drained below.
        QCOMPARE(state.windowTitle(), QStringLiteral("notes.kryp"));
        QCOMPARE(state.isMarkdownMode(), true);
        QCOMPARE(state.showSearchBar(), true);
        QCOMPARE(state.searchText(), QStringLiteral("text"));
        QCOMPARE(state.showAbout(), true);
        QCOMPARE(state.currentPassword(), QStringLiteral("pw"));
        QCOMPARE(state.pendingSaveURL(), session.url("other.kryp"));
        QCOMPARE(state.pendingOperation(), AppState::PendingOperation::open);

        session.drain();
        QCOMPARE(session.log.take(), QStringList({"will-change", "windowTitle: \"Orvantel\""}));
    }
};

// Provides a QCoreApplication without a GUI, which the event loops of the main queue helpers need.
// The moc include after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(AppStateTest)
#include "app_state_test.moc"
