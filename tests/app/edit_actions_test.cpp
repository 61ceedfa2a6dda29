// Undo, Redo, Copy, Paste and Select All follow the focused text widget and are enabled only
// while it can perform them.
#include "app/edit_actions.h"
#include "ui/markdown_preview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvantel;

namespace {

// Five actions bound to one EditActions and a window with one widget for each case to test. Member
// order matters: `actions` takes the five QActions when it is built, so they must be declared
// before it and outlive it. The window comes after both, so its widgets are destroyed while the
// actions still exist. The widgets are children of the window, which deletes them.
struct EditFixture {
    QAction undo{"Undo"}, redo{"Redo"}, copy{"Copy"}, paste{"Paste"}, selectAll{"Select All"};
    EditActions actions{undo, redo, copy, paste, selectAll};
    QWidget window;
    QPlainTextEdit* editor = new QPlainTextEdit(&window);
    QLineEdit* field = new QLineEdit(&window);
    QLineEdit* password = new QLineEdit(&window);
    QTextBrowser* preview = new QTextBrowser(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Confirm"), &window);

    EditFixture() {
        auto* layout = new QVBoxLayout(&window);
        // The list type is spelled out because the pointers have different classes, and a plain
        // braced list could not settle on one.
        for (QWidget* w : std::initializer_list<QWidget*>{editor, field, password, preview, button})
            layout->addWidget(w);
        password->setEchoMode(QLineEdit::Password);
        preview->setPlainText(QStringLiteral("rendered words"));
        window.show();
        // In a constructor QVERIFY can only return from the constructor: the failure is recorded
        // but the fixture exists all the same. Tests therefore check QTest::currentTestFailed()
        // right after building one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    QWidget* widget(const QString& name) {
        if (name == u"editor")
            return editor;
        if (name == u"field")
            return field;
        if (name == u"password")
            return password;
        if (name == u"preview")
            return preview;
        // Any name not matched above ends here, so a misspelt widget name in the table would
        // quietly test the button.
        return button;
    }

    void focus(QWidget* target) {
        target->setFocus(Qt::OtherFocusReason);
        // The focus change can arrive through the event loop, so this waits for it instead of
        // comparing at once. A timeout returns from this helper alone, not from the calling test.
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }

    // "undo redo copy paste selectAll" as 1/0.
    QString enabled() const {
        QString flags;
        // The order of this list fixes the position of each digit: "10101" means Undo, Copy and
        // Select All are enabled, Redo and Paste are not.
        for (const QAction* a : {&undo, &redo, &copy, &paste, &selectAll})
            flags += a->isEnabled() ? u'1' : u'0';
        return flags;
    }
};

} // namespace

class EditActionsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The clipboard is shared by the whole process, so
    // text left by one row would enable Paste in the next.
    void init() { QGuiApplication::clipboard()->clear(); }
    void enabling_data();
    void enabling();
    void actionsActOnTheFocusedWidget();
    void readOnlyChangeIsSeenBeforeActing();
    void anOpenMenuKeepsTheFocusedWidget();
    void copyAndSelectAllReachEveryPageOfALongPreview();
};

// clang-format off
void EditActionsTest::enabling_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("selectAllFirst");
    QTest::addColumn<bool>("undoOnce");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected"); // undo redo copy paste selectAll

    QTest::newRow("a button can do none of them") << "button" << "" << false << false << "" << "00000";
    QTest::newRow("empty editor, empty clipboard") << "editor" << "" << false << false << "" << "00001";
    QTest::newRow("editor after typing") << "editor" << "abc" << false << false << "" << "10001";
    // The typed "abc" is one undo step: a single Ctrl+Z leaves nothing more to undo and one step
    // to redo, hence 01001.
    QTest::newRow("editor after an undo") << "editor" << "abc" << false << true << "" << "01001";
    QTest::newRow("editor with a selection") << "editor" << "abc" << true << false << "" << "10101";
    QTest::newRow("editor with text on the clipboard") << "editor" << "" << false << false << "x" << "00011";
    QTest::newRow("search field after typing") << "field" << "word" << false << false << "" << "10001";
    QTest::newRow("search field, selection and clipboard") << "field" << "word" << true << false << "x"
                                                           << "10111";
    // Undo, Paste and Select All work as in a plain field (10011). Copy stays 0 although the text
    // is selected.
    QTest::newRow("a password field never copies") << "password" << "secret" << true << false << "x"
                                                   << "10011";
    // Paste stays 0 although the clipboard holds "x", because the widget cannot be edited.
    QTest::newRow("read-only preview copies a selection only") << "preview" << "" << true << false << "x"
                                                               << "00101";
}
// clang-format on

void EditActionsTest::enabling() {
    QFETCH(QString, widget);
    QFETCH(QString, typed);
    QFETCH(bool, selectAllFirst);
    QFETCH(bool, undoOnce);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);

    EditFixture fixture;
    if (QTest::currentTestFailed())
        return;
    QWidget* target = fixture.widget(widget);
    fixture.focus(target);
    if (!typed.isEmpty())
        QTest::keyClicks(target, typed);
    // The keys go straight to the widget, not through the actions, so the row checks that the
    // actions notice changes they did not cause.
    if (undoOnce)
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    if (selectAllFirst)
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    // Set last, with the focus already in place, so Paste has to follow a clipboard change that
    // comes without any focus change.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);
    QCOMPARE(fixture.enabled(), expected);

    // Moving the focus away disables everything again.
    fixture.focus(fixture.button);
    // The clipboard may still hold text here, so Paste has to go off because of the button alone.
    QCOMPARE(fixture.enabled(), QStringLiteral("00000"));
}

// Carries one text through the widgets: copied from the editor, pasted into the field, undone and
// redone there. Each step relies on the clipboard or undo state left by the one before.
void EditActionsTest::actionsActOnTheFocusedWidget() {
    EditFixture fixture;
    if (QTest::currentTestFailed())
        return;
    fixture.focus(fixture.editor);
    QTest::keyClicks(fixture.editor, "hello");
    fixture.selectAll.trigger();
    QCOMPARE(fixture.editor->textCursor().selectedText(), QStringLiteral("hello"));
    fixture.copy.trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));

    fixture.focus(fixture.field);
    fixture.paste.trigger();
    QCOMPARE(fixture.field->text(), QStringLiteral("hello"));
    fixture.undo.trigger();
    QCOMPARE(fixture.field->text(), QString());
    fixture.redo.trigger();
    QCOMPARE(fixture.field->text(), QStringLiteral("hello"));
    QCOMPARE(fixture.editor->toPlainText(), QStringLiteral("hello")); // the editor was not touched

    // The masked field's text never reaches the clipboard, even when asked directly.
    fixture.focus(fixture.password);
    QTest::keyClicks(fixture.password, "secret");
    fixture.selectAll.trigger();
    fixture.copy.trigger();
    // The clipboard still holds the "hello" copied from the editor, so finding it unchanged shows
    // that "secret" was not copied.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
}

// Undo is left enabled from an earlier state while the editor has turned read-only. Triggering it
// must look at the widget again, leave the text alone and switch the action off.
void EditActionsTest::readOnlyChangeIsSeenBeforeActing() {
    EditFixture fixture;
    if (QTest::currentTestFailed())
        return;
    fixture.focus(fixture.editor);
    QTest::keyClicks(fixture.editor, "abc");
    // Confirms the starting point: without an enabled Undo the trigger below would prove nothing.
    QVERIFY(fixture.undo.isEnabled());
    fixture.editor->setReadOnly(true); // no signal tells of this
    fixture.undo.trigger();
    QCOMPARE(fixture.editor->toPlainText(), QStringLiteral("abc"));
    QVERIFY(!fixture.undo.isEnabled());
    // Brings all five up to date at once. A read-only editor without a selection keeps Select All
    // alone, hence 00001.
    fixture.actions.refresh();
    QCOMPARE(fixture.enabled(), QStringLiteral("00001"));
}

void EditActionsTest::anOpenMenuKeepsTheFocusedWidget() {
    EditFixture fixture;
    if (QTest::currentTestFailed())
        return;
    fixture.focus(fixture.editor);
    QTest::keyClicks(fixture.editor, "abc");
    QCOMPARE(fixture.enabled(), QStringLiteral("10001"));

    QMenu menu;
    // QMenu::addAction does not take ownership of an existing action, so the fixture's members
    // stay valid when the menu is destroyed.
    menu.addAction(&fixture.undo);
    menu.addAction(&fixture.selectAll);
    menu.popup(fixture.window.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.setFocus(Qt::PopupFocusReason); // as an X11 desktop hands it the focus
    QTRY_COMPARE(QApplication::focusWidget(), &menu);
    // The application's focus is now on the menu, yet the target must remain the editor. If it
    // followed the focus, opening the Edit menu would disable the very entries it shows.
    QCOMPARE(fixture.actions.target(), fixture.editor);
    QCOMPARE(fixture.enabled(), QStringLiteral("10001"));
    fixture.undo.trigger(); // chosen from the open menu
    QCOMPARE(fixture.editor->toPlainText(), QString());
    menu.close();
}

QTEST_MAIN(EditActionsTest)
// The pages of a long preview keep the keyboard focus for themselves, not any one page: Select
// All selects every page, Copy copies all of them, also from the menu.
void EditActionsTest::copyAndSelectAllReachEveryPageOfALongPreview() {
    EditFixture f;
    auto* preview = new MarkdownPreview(&f.window);
    f.window.layout()->addWidget(preview);
    f.window.resize(900, 900);
    QString text;
    // Adds parts until the text reaches 1 << 20 = 1,048,576 characters. A part takes about 55 to
    // 63 of them, which makes roughly 17,000 parts, so part 9000, looked for below, lies well
    // inside the text.
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += QStringLiteral("## Part %1\n\nThe words of part %1, longer than a window.\n\n").arg(i);
    text += QStringLiteral("The last words.\n");
    preview->updateView(text, QString());
    // The view is built in the background, so pages and their count can be checked only once
    // building has ended; two minutes leave room for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->isBuilding(), 120000);
    QVERIFY(preview->isPaged());
    QVERIFY(preview->pages().size() > 10);
    // The focus goes to the scroll area around the pages, so the actions have to find the pages
    // from there.
    f.focus(preview->scrollArea());
    QCOMPARE(f.enabled(), QStringLiteral("00001"));
    f.selectAll.trigger();
    for (QTextBrowser* page : preview->pages())
        QVERIFY(page->textCursor().hasSelection());
    QCOMPARE(f.enabled(), QStringLiteral("00101"));
    f.copy.trigger();
    const QString copied = QGuiApplication::clipboard()->mimeData()->text();
    // "Part 0" without its "## " shows that the rendered text was copied, not the Markdown source.
    QVERIFY(copied.startsWith(QStringLiteral("Part 0\n")));
    QVERIFY(copied.trimmed().endsWith(QStringLiteral("The last words.")));
    QVERIFY(copied.contains(QStringLiteral("The words of part 9000,")));
    // Rendering drops heading marks and blank lines, so the copy is shorter than the source. More
    // than half of it must remain, which would fail if large runs of pages were left out.
    QVERIFY(copied.size() > text.size() / 2);
}

#include "edit_actions_test.moc"
