#include "ui/content_view.h"
#include "ui/mac_editor_view.h"
#include "ui/markdown_preview.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"
#include "ui/sheet_dialog.h"
#include "widget_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvantel;

namespace {

// A content view over a fresh document state, shown in an active window.
struct ContentHarness {
    test::StateFixture fixture;
    AppState& state = fixture.state;
    ContentView view{state};

    ContentHarness() { view.resize(700, 400); }

    bool show() { return test::showActive(view); }

    // Lets the render that follows the last change run.
    static void render() { QCoreApplication::processEvents(); }

    QList<SearchBarView*> searchBarChildren() const { return view.findChildren<SearchBarView*>(); }
};

} // namespace

class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    void rendersOnceAfterSeveralChanges();
    void editorIsMadeAnewOnEveryModeSwitch();
    void typingInTheEditorReachesTheState();
    void switchingToTheEditorMidBuildLosesNothing();
    void searchBarFloatsCentredNearTheTop();
    void hiddenSearchBarMeansNoHighlights();
    void typingInTheSearchFieldHighlights();
    void menuToggleHidesTheBarAtOnce();
    void closingTheBarAnimatesItsWayOut();
    void neverSmallerThanTheMinimum();
    void dismissingASheetLowersItsFlag_data();
    void dismissingASheetLowersItsFlag();
    void loweringTheFlagClosesTheSheet();
    void onlyOneSheetAtATime();
    void confirmationEmptiesThePassword();
    void confirmationHandsOverTheTypedPassword();
    void promptClosedWithoutConfirmingKeepsTheTypedText();
};

void ContentViewTest::rendersOnceAfterSeveralChanges() {
    ContentHarness h;
    QCOMPARE(h.view.renderCount(), 1);
    QVERIFY(h.view.editor());
    h.state.setSearchText(QStringLiteral("x"));
    h.state.setShowSearchBar(true);
    h.state.setText(QStringLiteral("x marks the spot"));
    QCOMPARE(h.view.renderCount(), 1); // nothing before the next turn of the loop
    QVERIFY(!h.view.searchBar());
    h.render();
    QCOMPARE(h.view.renderCount(), 2);
    QVERIFY(h.view.searchBar());
    QCOMPARE(h.view.editor()->toPlainText(), QStringLiteral("x marks the spot"));
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{0, 1}}));
    h.render();
    QCOMPARE(h.view.renderCount(), 2);
}

void ContentViewTest::editorIsMadeAnewOnEveryModeSwitch() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setText(QStringLiteral("# Title\n\nfind the word"));
    h.state.setSearchText(QStringLiteral("word"));
    h.state.setShowSearchBar(true);
    h.render();
    QPointer<MacEditorView> first = h.view.editor();
    QVERIFY(first);
    first->moveCursor(QTextCursor::End);

    h.state.setIsMarkdownMode(true);
    h.render();
    QVERIFY(!first);
    QVERIFY(h.view.preview());
    QVERIFY(!h.view.editor());
    QVERIFY(h.view.preview()->isVisible());
    QCOMPARE(h.view.preview()->geometry(), h.view.rect());

    h.state.setIsMarkdownMode(false);
    h.render();
    QVERIFY(!h.view.preview());
    QVERIFY(h.view.editor());
    QCOMPARE(h.view.editor()->toPlainText(), QStringLiteral("# Title\n\nfind the word"));
    QCOMPARE(h.view.editor()->textCursor().position(), 0); // the caret is not carried over
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{18, 4}}));
}

// A long document is previewed a slice per turn of the event loop; leaving the preview while
// it is being built drops the build and gives the editor the whole text at once.
void ContentViewTest::switchingToTheEditorMidBuildLosesNothing() {
    ContentHarness h;
    QVERIFY(h.show());
    QString text;
    for (int i = 0; text.size() < 400 * 1024; ++i) {
        text += QStringLiteral("## Part %1\n\nSome *text* %1.\n\n```\ncode %1\n```\n\n| a | b |\n|---|---|\n"
                               "| %1 | x |\n\n> quote %1\n\n").arg(i);
    }
    h.state.setText(text);
    h.state.setIsMarkdownMode(true);
    h.render();
    QPointer<MarkdownPreview> preview = h.view.preview();
    QVERIFY(preview);
    QVERIFY(preview->isBuilding());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(preview->isBuilding());

    h.state.setIsMarkdownMode(false);
    h.render();
    QVERIFY(!preview);
    QVERIFY(h.view.editor());
    QCOMPARE(h.view.editor()->toPlainText(), text);
    h.view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.view.editor(), QStringLiteral("tail"));
    h.render();
    QCOMPARE(h.state.text(), text + QStringLiteral("tail"));

    // And back: the new build shows the whole text, the typing included.
    h.state.setIsMarkdownMode(true);
    h.render();
    QVERIFY(h.view.preview());
    QTRY_VERIFY_WITH_TIMEOUT(!h.view.preview()->isBuilding(), 30000);
    QVERIFY(h.view.preview()->browser()->document()->toPlainText().trimmed().endsWith(QStringLiteral("tail")));
}

void ContentViewTest::typingInTheEditorReachesTheState() {
    ContentHarness h;
    QVERIFY(h.show());
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    QTest::keyClicks(h.view.editor(), QStringLiteral("hello"));
    h.render();
    QCOMPARE(h.state.text(), QStringLiteral("hello"));
    QCOMPARE(h.view.editor()->textCursor().position(), 5);
}

void ContentViewTest::searchBarFloatsCentredNearTheTop() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowSearchBar(true);
    h.render();
    SearchBarView* bar = h.view.searchBar();
    QVERIFY(bar);
    QCOMPARE(bar->width(), 400);
    QCOMPARE(bar->y(), 20);
    QCOMPARE(bar->x(), (700 - 400) / 2);
    QVERIFY(bar->isFocused());
    // Drawn above the editing area.
    QVERIFY(h.view.childAt(bar->geometry().center()) == bar || bar->isAncestorOf(h.view.childAt(bar->geometry().center())));
    h.view.resize(1000, 500);
    QCoreApplication::processEvents();
    QCOMPARE(bar->x(), (1000 - 400) / 2);
    QCOMPARE(bar->y(), 20);
    QCOMPARE(h.view.editor()->geometry(), h.view.rect());
}

void ContentViewTest::hiddenSearchBarMeansNoHighlights() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setText(QStringLiteral("alpha beta alpha"));
    h.state.setSearchText(QStringLiteral("alpha"));
    h.render();
    QCOMPARE(h.view.editor()->searchString(), QString());
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    h.state.setShowSearchBar(true);
    h.render();
    QCOMPARE(h.view.editor()->searchString(), QStringLiteral("alpha"));
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{0, 5}, {11, 5}}));
    QCOMPARE(h.view.searchBar()->field()->text(), QStringLiteral("alpha"));
}

void ContentViewTest::typingInTheSearchFieldHighlights() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setText(QStringLiteral("one two three two"));
    h.state.setShowSearchBar(true);
    h.render();
    QLineEdit* field = h.view.searchBar()->field();
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("tw"));
    h.render();
    QCOMPARE(h.state.searchText(), QStringLiteral("tw"));
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{4, 2}, {14, 2}}));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_H);
    h.render();
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{8, 2}}));
    QTest::mouseClick(h.view.searchBar()->clearButton(), Qt::LeftButton);
    h.render();
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    QVERIFY(h.view.searchBar());
}

void ContentViewTest::menuToggleHidesTheBarAtOnce() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setSearchText(QStringLiteral("kept"));
    h.state.setShowSearchBar(true);
    h.render();
    QVERIFY(h.view.searchBar()->isFocused());
    h.state.setShowSearchBar(!h.state.showSearchBar());
    h.render();
    QVERIFY(!h.view.searchBar());
    QVERIFY(h.searchBarChildren().isEmpty());
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    // Shown again, it keeps the earlier search text and its highlights.
    h.state.setText(QStringLiteral("kept it"));
    h.state.setShowSearchBar(!h.state.showSearchBar());
    h.render();
    QCOMPARE(h.view.searchBar()->field()->text(), QStringLiteral("kept"));
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{0, 4}}));
}

void ContentViewTest::closingTheBarAnimatesItsWayOut() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setText(QStringLiteral("word"));
    h.state.setSearchText(QStringLiteral("word"));
    h.state.setShowSearchBar(true);
    h.render();
    QCOMPARE(h.view.editor()->highlightedRanges().size(), 1);
    QTest::keyClick(h.view.searchBar()->field(), Qt::Key_Escape);
    h.render();
    QVERIFY(!h.view.searchBar());
    QCOMPARE(h.state.searchText(), QString());
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    // The leaving bar slides up through the top edge, then is gone.
    QCOMPARE(h.searchBarChildren().size(), 1);
    QPointer<SearchBarView> leaving = h.searchBarChildren().first();
    QTRY_VERIFY(leaving && leaving->y() < 20);
    QTRY_VERIFY(!leaving);
}

void ContentViewTest::neverSmallerThanTheMinimum() {
    ContentHarness h;
    QCOMPARE(h.view.minimumSize(), QSize(590, 324));
    QVERIFY(h.show());
    h.view.resize(100, 100);
    QCoreApplication::processEvents();
    QVERIFY(h.view.width() >= 590 && h.view.height() >= 324);
}

void ContentViewTest::dismissingASheetLowersItsFlag_data() {
    QTest::addColumn<bool>("passwordSheet");
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("password prompt, Escape") << true << true;
    QTest::newRow("password prompt, window closed") << true << false;
    QTest::newRow("About, Escape") << false << true;
    QTest::newRow("About, window closed") << false << false;
}

void ContentViewTest::dismissingASheetLowersItsFlag() {
    QFETCH(bool, passwordSheet);
    QFETCH(bool, byEscape);
    ContentHarness h;
    QVERIFY(h.show());
    if (passwordSheet)
        h.state.setShowPasswordPrompt(true);
    else
        h.state.setShowAbout(true);
    h.render();
    SheetDialog* sheet = passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    if (byEscape)
        QTest::keyClick(sheet, Qt::Key_Escape);
    else
        QVERIFY(sheet->close());
    QCOMPARE(passwordSheet ? h.state.showPasswordPrompt() : h.state.showAbout(), false);
    h.render();
    QVERIFY(!(passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet()));
}

void ContentViewTest::loweringTheFlagClosesTheSheet() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowAbout(true);
    h.render();
    QPointer<SheetDialog> sheet = h.view.aboutSheet();
    QVERIFY(sheet && sheet->isVisible());
    int announcements = 0;
    connect(&h.state, &AppState::objectWillChange, this, [&] { ++announcements; });
    h.state.setShowAbout(false);
    h.render();
    QVERIFY(!h.view.aboutSheet());
    QTRY_VERIFY(!sheet);
    QCOMPARE(announcements, 1); // closing it wrote nothing back
}

void ContentViewTest::onlyOneSheetAtATime() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowAbout(true);
    h.state.setShowPasswordPrompt(true);
    h.render();
    QVERIFY(h.view.passwordSheet());
    QVERIFY(!h.view.aboutSheet());
    h.state.setShowPasswordPrompt(false);
    h.render();
    QVERIFY(!h.view.passwordSheet());
    QVERIFY(h.view.aboutSheet());
}

void ContentViewTest::confirmationEmptiesThePassword() {
    QTemporaryDir dir;
    ContentHarness h;
    QVERIFY(h.show());
    h.state.requestOpen(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.kryp"))));
    h.render();
    PasswordPromptView* prompt = h.view.passwordPrompt();
    QVERIFY(prompt);
    QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Enter password"));
    QTest::keyClicks(prompt->passwordField(), QStringLiteral("wrong"));
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    QCOMPARE(prompt->passwordField()->text(), QString());
    h.render();
    // Rejected: the prompt stays, with the message and an empty field for the next attempt.
    QCOMPARE(h.view.passwordPrompt(), prompt);
    QVERIFY(h.state.showPasswordPrompt());
    QCOMPARE(prompt->errorLabel()->text(), AppState::openFailedMessage);
    QVERIFY(prompt->errorLabel()->isVisibleTo(prompt));
    QCOMPARE(prompt->passwordField()->text(), QString());
    QVERIFY(!prompt->confirmButton()->isEnabled());
}

void ContentViewTest::confirmationHandsOverTheTypedPassword() {
    QTemporaryDir dir;
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("note.kryp")));
    {
        test::StateFixture writer;
        writer.state.setText(QStringLiteral("the secret note"));
        writer.state.writeEncryptedFile(file, QStringLiteral("correct horse"));
    }
    ContentHarness h;
    QVERIFY(h.show());
    h.state.requestOpen(file);
    h.render();
    QVERIFY(h.view.passwordPrompt());
    QTest::keyClicks(h.view.passwordPrompt()->passwordField(), QStringLiteral("correct horse"));
    QTest::mouseClick(h.view.passwordPrompt()->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(h.view.editor()->toPlainText(), QStringLiteral("the secret note"));
    QVERIFY(!h.view.passwordSheet());
    QCOMPARE(h.state.currentPassword(), std::optional<QString>(QStringLiteral("correct horse")));
}

void ContentViewTest::promptClosedWithoutConfirmingKeepsTheTypedText() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowPasswordPrompt(true);
    h.render();
    QTest::keyClicks(h.view.passwordPrompt()->passwordField(), QStringLiteral("half"));
    QTest::keyClick(h.view.passwordSheet(), Qt::Key_Escape);
    h.render();
    QVERIFY(!h.view.passwordPrompt());
    h.state.setShowPasswordPrompt(true);
    h.render();
    QCOMPARE(h.view.passwordPrompt()->passwordField()->text(), QStringLiteral("half"));
    QVERIFY(h.view.passwordPrompt()->confirmButton()->isEnabled());
}

QTEST_MAIN(ContentViewTest)
#include "content_view_test.moc"
