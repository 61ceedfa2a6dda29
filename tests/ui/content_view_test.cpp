/*
 * Drives ContentView through changes to an AppState and checks what the view shows, where the
 * keyboard is and what is written back to the state. ContentHarness joins the two: a test changes
 * the state or sends keys, calls render() to let the queued render run, and then reads the view.
 * The state holds a new value at once while the widgets follow on the next turn of the event loop,
 * so a check made before render() still sees the old widgets. A QPointer tells a test whether a
 * widget has been deleted.
 */
#include "ui/about_view.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"
#include "ui/markdown_preview.h"
#include "ui/password_prompt_view.h"
#include "ui/question_view.h"
#include "ui/search_bar_view.h"
#include "ui/sheet_overlay.h"
#include "widget_test_support.h"
#include <QAbstractTextDocumentLayout>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

using namespace orvantel;

namespace {

// A content view over a fresh document state, shown in an active window.
struct ContentHarness {
    // The order of these members matters: the view is built on the state, so the fixture comes
    // first, and members are destroyed in reverse, so the view goes before the state it refers to.
    test::StateFixture fixture;
    AppState& state = fixture.state;
    ContentView view{state};

    // Above the view's minimum of 590 x 324, so the size is taken as given; the position checks
    // below count on 700 x 400.
    ContentHarness() { view.resize(700, 400); }

    // Tests that look at the focus need this to succeed first: QApplication::focusWidget() is null
    // while none of the application's windows is active.
    bool show() { return test::showActive(view); }

    // Lets the render that follows the last change run.
    static void render() { QCoreApplication::processEvents(); }

    // Finds the bars that exist as widgets, including one still sliding out, which
    // view.searchBar() no longer returns.
    QList<SearchBarView*> searchBarChildren() const { return view.findChildren<SearchBarView*>(); }
};

} // namespace

class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The light appearance gives the dimming check in
    // sheetsAreDrawnInsideTheWindow() a bright background to compare with.
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    void rendersOnceAfterSeveralChanges();
    void editorKeepsItsPlaceAcrossModeSwitches();
    void previewOpensWhereTheEditorShowedTheText();
    void typingInTheEditorReachesTheState();
    void switchingToTheEditorMidBuildLosesNothing();
    void switchingToThePreviewMidFillLosesNothing();
    void searchBarFloatsCentredNearTheTop();
    void hiddenSearchBarMeansNoHighlights();
    void typingInTheSearchFieldHighlights();
    void menuToggleHidesTheBarAtOnce();
    void closingTheBarAnimatesItsWayOut();
    void neverSmallerThanTheMinimum();
    void dismissingASheetLowersItsFlag_data();
    void dismissingASheetLowersItsFlag();
    void sheetsAreDrawnInsideTheWindow_data();
    void sheetsAreDrawnInsideTheWindow();
    void contentBehindASheetTakesNoInput_data();
    void contentBehindASheetTakesNoInput();
    void tabStaysInsideThePrompt();
    void keyboardReturnsWhenTheSheetGoes();
    void aboutClosesWithItsButton();
    void loweringTheFlagClosesTheSheet();
    void onlyOneSheetAtATime();
    void confirmationEmptiesThePassword();
    void confirmationHandsOverTheTypedPassword();
    void promptClosedWithoutConfirmingForgetsTheTypedText();
    void questionIsAnsweredFromTheKeyboard_data();
    void questionIsAnsweredFromTheKeyboard();
};

// Building the view counts as the first render. Three changes in a row are then gathered into one
// more, and a turn of the loop without a change adds none.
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
    // A match is a position and a length: the only "x" of "x marks the spot" is at 0 and is 1
    // long.
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{0, 1}}));
    h.render();
    QCOMPARE(h.view.renderCount(), 2);
}

// Ctrl+M twice gives back the editor as it was: its caret, selection and scroll position, so
// that typing goes on where it stopped; the highlights stay.
void ContentViewTest::editorKeepsItsPlaceAcrossModeSwitches() {
    ContentHarness h;
    QVERIFY(h.show());
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("line %1 with a word\n").arg(i);
    h.state.setText(text);
    h.state.setSearchText(QStringLiteral("word"));
    h.state.setShowSearchBar(true);
    h.render();
    // Becomes null if the view deletes the editor, which is how the loop below tells a hidden
    // editor from one built afresh.
    QPointer<EditorView> editor = h.view.editor();
    QVERIFY(editor);
    QTextCursor cursor(editor->document()->findBlockByNumber(432));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
    editor->setFocus();
    const int scrolled = editor->verticalScrollBar()->value();
    // A place well away from the top is needed: an editor that had lost its scroll position would
    // stand at 0, and the comparison below would prove nothing if this were 0 too.
    QVERIFY(scrolled > 300);
    const int anchor = cursor.anchor();
    const int position = cursor.position();

    // The second round catches a place that is restored only once, or that drifts a little with
    // each switch.
    for (int round = 0; round < 2; ++round) {
        h.state.setIsMarkdownMode(true);
        h.render();
        QVERIFY(h.view.preview());
        QVERIFY(h.view.preview()->isVisible());
        QVERIFY(editor); // kept, hidden
        QVERIFY(!editor->isVisible());
        h.state.setIsMarkdownMode(false);
        h.render();
        QVERIFY(!h.view.preview());
        QCOMPARE(h.view.editor(), editor.data());
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->textCursor().anchor(), anchor);
        QCOMPARE(editor->textCursor().position(), position);
        QCOMPARE(editor->verticalScrollBar()->value(), scrolled);
        QVERIFY(!editor->highlightedRanges().isEmpty());
    }
    h.state.setShowSearchBar(false);
    h.render();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor));
    editor->setTextCursor(QTextCursor(editor->document()->findBlockByNumber(432)));
    QTest::keyClicks(editor, "typed ");
    h.render();
    QVERIFY(h.state.text().contains(QStringLiteral("typed line 432 with")));
    // The first line is unchanged, so the keys did not land at the start of the text.
    QVERIFY(h.state.text().startsWith(QStringLiteral("line 0 ")));
}

// The preview opens at the block made of the first line the editor shows, and a preview scrolled
// elsewhere leaves the editor where it was.
void ContentViewTest::previewOpensWhereTheEditorShowedTheText() {
    ContentHarness h;
    QVERIFY(h.show());
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("## Heading %1\n\nParagraph %1.\n\n").arg(i);
    h.state.setText(text);
    h.render();
    EditorView* editor = h.view.editor();
    QVERIFY(editor);
    editor->verticalScrollBar()->setValue(4 * 250 + 2); // the second line of heading 250's paragraph
    const int firstLine = editor->cursorForPosition(QPoint(0, 0)).blockNumber();
    const int shownHeading = firstLine / 4;
    QVERIFY(shownHeading >= 240);
    const int editorScroll = editor->verticalScrollBar()->value();

    h.state.setIsMarkdownMode(true);
    h.render();
    MarkdownPreview* preview = h.view.preview();
    QVERIFY(preview);
    // The build runs in the event loop, which this wait keeps turning; the position is read once
    // the document is complete.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->isBuilding(), 60000);
    QTextBrowser* browser = preview->browser();
    // The text is short enough for a single browser. A paged preview shows its text through
    // pages() instead, and the lookup below would not apply.
    QVERIFY(!preview->isPaged());
    // hitTest() takes document coordinates, so the scroll value is added to reach the first
    // visible row. The fuzzy hit gives the nearest position even where the point falls between two
    // blocks.
    const int top = browser->document()->documentLayout()->hitTest(
        QPointF(40, browser->verticalScrollBar()->value() + 5), Qt::FuzzyHit);
    // At the heading of the part the editor showed, or the paragraph just after it.
    QTextBlock block = browser->document()->findBlock(top);
    // Skips empty blocks at the top. If none with text follows, the block becomes invalid, its
    // text is empty and the check below fails with an empty message.
    while (block.isValid() && block.text().trimmed().isEmpty())
        block = block.next();
    const QString shown = block.text();
    QVERIFY2(shown == QStringLiteral("Heading %1").arg(shownHeading)
                 || shown == QStringLiteral("Paragraph %1.").arg(shownHeading),
             qPrintable(shown));

    // The preview is now far from the editor's place; switching back must not carry this position
    // over.
    browser->verticalScrollBar()->setValue(0);
    h.state.setIsMarkdownMode(false);
    h.render();
    QCOMPARE(editor->verticalScrollBar()->value(), editorScroll);
}

// A long document is previewed a slice per turn of the event loop; leaving the preview while
// it is being built drops the build and gives the editor the whole text at once.
void ContentViewTest::switchingToTheEditorMidBuildLosesNothing() {
    ContentHarness h;
    QVERIFY(h.show());
    QString text;
    // size() counts UTF-16 units, so the text grows past 409,600 of them, long enough for the
    // build to be still running at the checks below. arg() replaces every %1 of the part with the
    // same number.
    for (int i = 0; text.size() < 400 * 1024; ++i) {
        text += QStringLiteral(
                    "## Part %1\n\nSome *text* %1.\n\n```\ncode %1\n```\n\n| a | b |\n|---|---|\n"
                    "| %1 | x |\n\n> quote %1\n\n")
                    .arg(i);
    }
    h.state.setText(text);
    h.state.setIsMarkdownMode(true);
    h.render();
    QPointer<MarkdownPreview> preview = h.view.preview();
    QVERIFY(preview);
    QVERIFY(preview->isBuilding());
    // Shown as pages, and the keyboard is with them.
    QVERIFY(preview->isPaged());
    // Waiting for the focus turns the event loop, and so do the three calls after it, so the build
    // moves on meanwhile. The second isBuilding() check makes sure that the switch below really
    // interrupts it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(preview->scrollArea()));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(preview->isBuilding());

    h.state.setIsMarkdownMode(false);
    h.render();
    // The preview is deleted when it is left, unlike the editor, which is kept hidden.
    QVERIFY(!preview);
    QVERIFY(h.view.editor());
    QCOMPARE(h.state.text(), text);
    // The editor takes a long text in pieces too, so its content is compared only after the fill
    // has ended; the state has had the whole text all along.
    QTRY_VERIFY(!h.view.editor()->isFilling());
    QCOMPARE(h.view.editor()->toPlainText(), text);
    // The caret is moved to the end first, so "tail" becomes the last text of the document, where
    // the last page of the new preview is checked for it.
    h.view.editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.view.editor(), QStringLiteral("tail"));
    h.render();
    QCOMPARE(h.state.text(), text + QStringLiteral("tail"));

    // And back: the new build shows the whole text, the typing included.
    h.state.setIsMarkdownMode(true);
    h.render();
    QVERIFY(h.view.preview());
    QTRY_VERIFY_WITH_TIMEOUT(!h.view.preview()->isBuilding(), 240000); // sanitizer builds are slow
    QVERIFY(h.view.preview()->isPaged());
    QVERIFY(h.view.preview()->pages().last()->document()->toPlainText().trimmed().endsWith(QStringLiteral("tail")));
}

void ContentViewTest::typingInTheEditorReachesTheState() {
    ContentHarness h;
    QVERIFY(h.show());
    // The editor has the keyboard as soon as the window is shown, without a click.
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    QTest::keyClicks(h.view.editor(), QStringLiteral("hello"));
    h.render();
    QCOMPARE(h.state.text(), QStringLiteral("hello"));
    // The render after the typing must not load the text into the editor again: that would put the
    // caret back to 0 instead of leaving it after the five letters.
    QCOMPARE(h.view.editor()->textCursor().position(), 5);
}

void ContentViewTest::switchingToThePreviewMidFillLosesNothing() {
    // The editor goes while its text is still going in, an edit made meanwhile with it: the preview
    // and the state have all of it, and so has the editor made afresh.
    ContentHarness h;
    QString text;
    // More than 2,097,152 UTF-16 units, so that one turn of the event loop does not finish the
    // fill.
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i)
        text += QStringLiteral("- entry %1, fixed\n").arg(i);
    h.state.setText(text);
    h.render();
    QPointer<EditorView> editor = h.view.editor();
    QVERIFY(editor);
    QVERIFY(editor->isFilling());
    // The edit goes in at the start while the rest of the text is still being added behind it.
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("top "));
    h.render();
    // Confirms that neither the typing nor the render ended the fill; otherwise the switch below
    // would not happen in the middle of it.
    QVERIFY(editor->isFilling());
    h.state.setIsMarkdownMode(true);
    h.render();
    QVERIFY(editor && !editor->isVisible()); // kept, with its place, while the preview shows
    QVERIFY(h.view.preview());
    const QString expected = QStringLiteral("top ") + text;
    // The state already has the edit and the full text although the editor held only a part of it,
    // so the unfinished editor content did not overwrite the state.
    QCOMPARE(h.state.text(), expected);

    h.state.setIsMarkdownMode(false);
    h.render();
    QVERIFY(h.view.editor());
    QTRY_VERIFY_WITH_TIMEOUT(!h.view.editor()->isFilling(), 60000);
    QCOMPARE(h.view.editor()->toPlainText(), expected);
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
    // Half of what the bar leaves free: 150 at a width of 700, and 300 after the resize to 1000
    // below.
    QCOMPARE(bar->x(), (700 - 400) / 2);
    QVERIFY(bar->isFocused());
    // Drawn above the editing area.
    QVERIFY(h.view.childAt(bar->geometry().center()) == bar
            || bar->isAncestorOf(h.view.childAt(bar->geometry().center())));
    h.view.resize(1000, 500);
    QCoreApplication::processEvents();
    QCOMPARE(bar->x(), (1000 - 400) / 2);
    QCOMPARE(bar->y(), 20);
    // The bar lies over the editor and takes no room from it: the editor still fills the whole
    // view.
    QCOMPARE(h.view.editor()->geometry(), h.view.rect());
}

void ContentViewTest::hiddenSearchBarMeansNoHighlights() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setText(QStringLiteral("alpha beta alpha"));
    h.state.setSearchText(QStringLiteral("alpha"));
    h.render();
    // The state has a search text, but the editor is given an empty one for as long as the bar is
    // hidden.
    QCOMPARE(h.view.editor()->searchString(), QString());
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    h.state.setShowSearchBar(true);
    h.render();
    QCOMPARE(h.view.editor()->searchString(), QStringLiteral("alpha"));
    // In "alpha beta alpha" the word starts at 0 and, after "alpha beta " with its 11 characters,
    // again at 11.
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
    // "tw" begins both words "two" of "one two three two", at 4 and at 14.
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{4, 2}, {14, 2}}));
    QTest::keyClick(field, Qt::Key_Backspace);
    // Without a modifier the key types a lower-case letter, so after the Backspace the field holds
    // "th", which is found once, at 8 in "three".
    QTest::keyClick(field, Qt::Key_H);
    h.render();
    QCOMPARE(h.view.editor()->highlightedRanges(), (QList<TextMatch>{{8, 2}}));
    QTest::mouseClick(h.view.searchBar()->clearButton(), Qt::LeftButton);
    h.render();
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    // Clearing the field empties the search but leaves the bar open.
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
    // Not even a bar on its way out is left: the toggle skips the animation that Escape starts in
    // closingTheBarAnimatesItsWayOut().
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
    // The view lets go of the bar at once, while the widget itself lives on for the animation.
    // Unlike the menu toggle, Escape also empties the search text.
    QVERIFY(!h.view.searchBar());
    QCOMPARE(h.state.searchText(), QString());
    QCOMPARE(h.view.editor()->highlightedRanges(), QList<TextMatch>{});
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    // The leaving bar slides up through the top edge, then is gone.
    QCOMPARE(h.searchBarChildren().size(), 1);
    QPointer<SearchBarView> leaving = h.searchBarChildren().first();
    // The bar rests at y 20, so a smaller value shows that it is moving up. The pointer is tested
    // first because the bar may be deleted between two polls.
    QTRY_VERIFY(leaving && leaving->y() < 20);
    QTRY_VERIFY(!leaving);
}

void ContentViewTest::neverSmallerThanTheMinimum() {
    ContentHarness h;
    QCOMPARE(h.view.minimumSize(), QSize(590, 324));
    QVERIFY(h.show());
    // Qt holds a resize to the widget's minimum size, so this request for less ends at 590 x 324
    // or more.
    h.view.resize(100, 100);
    QCoreApplication::processEvents();
    QVERIFY(h.view.width() >= 590 && h.view.height() >= 324);
}

// clang-format off
void ContentViewTest::dismissingASheetLowersItsFlag_data() {
    QTest::addColumn<bool>("passwordSheet");
    QTest::newRow("password prompt") << true;
    QTest::newRow("About") << false;
}
// clang-format on

// Escape, pressed wherever the keyboard is inside the sheet, writes false back.
void ContentViewTest::dismissingASheetLowersItsFlag() {
    QFETCH(bool, passwordSheet);
    ContentHarness h;
    QVERIFY(h.show());
    if (passwordSheet)
        h.state.setShowPasswordPrompt(true);
    else
        h.state.setShowAbout(true);
    h.render();
    SheetOverlay* sheet = passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet();
    QVERIFY(sheet && sheet->isVisible());
    // The sheet has taken the focus, so the key below goes to a widget inside it and not to the
    // editor.
    QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The flag is lowered as the key is handled, before any render; the sheet itself goes with the
    // render that follows.
    QCOMPARE(passwordSheet ? h.state.showPasswordPrompt() : h.state.showAbout(), false);
    h.render();
    QVERIFY(!(passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet()));
}

// clang-format off
void ContentViewTest::sheetsAreDrawnInsideTheWindow_data() {
    QTest::addColumn<bool>("passwordSheet");
    QTest::addColumn<QSize>("minimumPanel");
    QTest::newRow("password prompt") << true << QSize(300, 150);
    QTest::newRow("About") << false << QSize(240, 160);
}
// clang-format on

// No window of its own: a panel at the top centre of the content, over a dimmed layer covering it.
void ContentViewTest::sheetsAreDrawnInsideTheWindow() {
    QFETCH(bool, passwordSheet);
    QFETCH(QSize, minimumPanel);
    ContentHarness h;
    h.state.setText(QStringLiteral("text behind the sheet"));
    QVERIFY(h.show());
    h.render();
    // Taken after a render, so the picture already has the text, and before the sheet is raised,
    // for the comparison at the end.
    const QImage before = h.view.grab().toImage();
    // A dialog or popup used for the sheet would add to this count, even one that is not visible.
    const int topLevels = QApplication::topLevelWidgets().size();
    if (passwordSheet)
        h.state.setShowPasswordPrompt(true);
    else
        h.state.setShowAbout(true);
    h.render();
    SheetOverlay* sheet = passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet();
    QVERIFY(sheet);
    QVERIFY(!sheet->isWindow());
    QCOMPARE(sheet->window(), h.view.window());
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
    QCOMPARE(sheet->geometry(), h.view.rect());

    const QRect panel = sheet->panel()->geometry();
    QCOMPARE(panel.top(), 0);
    // QRect::center() rounds down, but the same way on both sides: a panel 300 wide at x 200 and a
    // view 700 wide both give 349.
    QCOMPARE(panel.center().x(), h.view.rect().center().x());
    QVERIFY2(panel.width() >= minimumPanel.width() && panel.height() >= minimumPanel.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(panel.width()).arg(panel.height())));
    // The prompt's width is fixed, while its height may grow beyond 150.
    if (passwordSheet)
        QVERIFY(panel.width() == 300 && panel.height() >= 150);

    // Follows the window's size.
    h.view.resize(900, 500);
    QCoreApplication::processEvents();
    QCOMPARE(sheet->geometry(), h.view.rect());
    QCOMPARE(sheet->panel()->geometry().center().x(), h.view.rect().center().x());
    // Back to the first size, so that a point in the second picture shows the same spot as in the
    // first.
    h.view.resize(700, 400);
    QCoreApplication::processEvents();

    // Dimmed beside and below the panel, not blank.
    const QImage after = h.view.grab().toImage();
    // Ten pixels in from the bottom left corner, clear of the panel at the top centre. The point
    // is in logical pixels and is multiplied by each picture's ratio to find the pixel in it.
    const QPoint beside(10, h.view.height() - 10);
    const QColor was = before.pixelColor(beside * before.devicePixelRatio());
    const QColor is = after.pixelColor(beside * after.devicePixelRatio());
    // Darker by more than 10 but still above half: from a lightness of 255 the result has to lie
    // between 128 and 244. This tells a dimmed view from an untouched one and from one painted
    // over in black.
    QVERIFY2(is.lightness() < was.lightness() - 10 && is.lightness() > was.lightness() / 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(was.lightness()).arg(is.lightness())));
}

// clang-format off
void ContentViewTest::contentBehindASheetTakesNoInput_data() {
    QTest::addColumn<bool>("passwordSheet");
    QTest::addColumn<bool>("markdown");
    QTest::newRow("password prompt over the editor") << true << false;
    QTest::newRow("About over the editor") << false << false;
    QTest::newRow("password prompt over the preview") << true << true;
}
// clang-format on

void ContentViewTest::contentBehindASheetTakesNoInput() {
    QFETCH(bool, passwordSheet);
    QFETCH(bool, markdown);
    ContentHarness h;
    h.state.setText(QStringLiteral("unchanged\n").repeated(60));
    h.state.setIsMarkdownMode(markdown);
    QVERIFY(h.show());
    h.render();
    if (passwordSheet)
        h.state.setShowPasswordPrompt(true);
    else
        h.state.setShowAbout(true);
    h.render();
    // Kept to show that neither the click, the typing nor the commands below move the keyboard
    // away from this widget.
    QWidget* inSheet = QApplication::focusWidget();
    QVERIFY(inSheet);
    QVERIFY((passwordSheet ? h.view.passwordSheet() : h.view.aboutSheet())->isAncestorOf(inSheet));

    // A click and a wheel turn below the panel reach nothing behind it.
    QWidget* area = markdown ? static_cast<QWidget*>(h.view.preview()) : static_cast<QWidget*>(h.view.editor());
    const QPoint below(40, h.view.height() - 40);
    // QTest sends a click straight to the widget it is given, so the one really on top at this
    // point is looked up first. It must be neither the area nor a child of it, which means the
    // overlay covers the content.
    QWidget* hit = h.view.childAt(below);
    QVERIFY(hit);
    QVERIFY(!area->isAncestorOf(hit) && hit != area);
    // The point is given in the coordinates of the widget that was hit.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&h.view, below));
    QCOMPARE(QApplication::focusWidget(), inSheet);

    // Typed keys stay in the sheet; the text behind does not change.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QCOMPARE(h.state.text(), QStringLiteral("unchanged\n").repeated(60));
    QVERIFY(!area->isEnabled());

    // The menu's commands go on working behind the sheet, and what they build waits behind it too.
    h.state.setShowSearchBar(true);
    h.state.setIsMarkdownMode(!markdown);
    h.render();
    QVERIFY(h.view.searchBar() && !h.view.searchBar()->isEnabled());
    // Fetched anew because the mode has just been flipped: the view now shows the other area, and
    // a preview that is left is deleted, so the earlier pointer may no longer be used.
    QWidget* newArea = markdown ? static_cast<QWidget*>(h.view.editor()) : static_cast<QWidget*>(h.view.preview());
    QVERIFY(newArea && !newArea->isEnabled());
    QCOMPARE(QApplication::focusWidget(), inSheet);
    // The bar is 400 wide, centred, and starts at y 20, so this point lies within it; a click
    // there must not find its search field.
    QVERIFY(h.view.childAt(QPoint(h.view.width() / 2, 40)) != h.view.searchBar()->field());
}

void ContentViewTest::tabStaysInsideThePrompt() {
    ContentHarness h;
    QVERIFY(h.show());
    // Puts another text field behind the prompt, which Tab could reach if the focus were not held
    // inside the sheet.
    h.state.setShowSearchBar(true);
    h.state.setShowPasswordPrompt(true);
    h.render();
    PasswordPromptView* prompt = h.view.passwordPrompt();
    QCOMPARE(QApplication::focusWidget(), prompt->passwordField());
    QTest::keyClicks(prompt->passwordField(), QStringLiteral("x")); // Confirm takes the focus once enabled
    QSet<QWidget*> visited;
    // Three Tabs from the password field visit the other three widgets and three Backtabs lead
    // back to the field, so six steps are enough to see all four.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i < 3 ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY2(h.view.passwordSheet()->isAncestorOf(focused), qPrintable(focused->metaObject()->className()));
        visited.insert(focused);
    }
    // Confirm stays off until the new password is repeated.
    const QSet<QWidget*> reachable{prompt->passwordField(), prompt->repeatField(), prompt->cancelButton(),
                                   prompt->revealButton()};
    QCOMPARE(visited, reachable);
}

void ContentViewTest::keyboardReturnsWhenTheSheetGoes() {
    ContentHarness h;
    QVERIFY(h.show());
    h.render();
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    h.state.setShowAbout(true);
    h.render();
    QVERIFY(h.view.aboutSheet()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    h.render();
    QVERIFY(h.view.editor()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
    QTest::keyClicks(h.view.editor(), QStringLiteral("typed"));
    // Read without a render in between: the editor passes its edits on to the state as they are
    // typed.
    QCOMPARE(h.state.text(), QStringLiteral("typed"));

    // A search bar opened while the prompt showed has the keyboard once the prompt goes.
    h.state.setShowPasswordPrompt(true);
    h.render();
    // The bar is built while the sheet is up. It must not take the focus from the prompt, yet it
    // has to be the one that gets it afterwards.
    h.state.setShowSearchBar(true);
    h.render();
    QVERIFY(h.view.passwordSheet()->isAncestorOf(QApplication::focusWidget()));
    h.state.setShowPasswordPrompt(false);
    h.render();
    QVERIFY(h.view.searchBar()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), h.view.searchBar()->field());
}

// The Close button has the keyboard when About comes up; a click on it lowers the flag.
void ContentViewTest::aboutClosesWithItsButton() {
    ContentHarness h;
    QVERIFY(h.show());
    h.render();
    h.state.setShowAbout(true);
    h.render();
    QCOMPARE(QApplication::focusWidget(), h.view.aboutView()->closeButton());
    QTest::mouseClick(h.view.aboutView()->closeButton(), Qt::LeftButton);
    QCOMPARE(h.state.showAbout(), false);
    h.render();
    QVERIFY(!h.view.aboutSheet());
    // With About gone, the keyboard goes back to the editor, as it does after Escape.
    QCOMPARE(QApplication::focusWidget(), h.view.editor());
}

void ContentViewTest::loweringTheFlagClosesTheSheet() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowAbout(true);
    h.render();
    QPointer<SheetOverlay> sheet = h.view.aboutSheet();
    QVERIFY(sheet && sheet->isVisible());
    // Connected only after the sheet is up, so the count covers the lowering alone. A second
    // announcement would mean that the closing sheet had set the flag once more.
    int announcements = 0;
    connect(&h.state, &AppState::objectWillChange, this, [&] { ++announcements; });
    h.state.setShowAbout(false);
    h.render();
    QVERIFY(!h.view.aboutSheet());
    // The view has already let go of the sheet, but the widget may be deleted a little later, so
    // its end is waited for.
    QTRY_VERIFY(!sheet);
    QCOMPARE(announcements, 1); // closing it wrote nothing back
}

void ContentViewTest::onlyOneSheetAtATime() {
    ContentHarness h;
    QVERIFY(h.show());
    h.state.setShowAbout(true);
    // Both flags are up, and the prompt goes first whatever the order in which they were raised
    // here. About keeps its flag meanwhile and comes up once the prompt is gone, with no new
    // request.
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
    // The file does not exist, yet the prompt still comes up; the open fails only after the
    // confirmation, which gives the rejected attempt this test needs.
    h.state.requestOpen(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.kryp"))));
    h.render();
    PasswordPromptView* prompt = h.view.passwordPrompt();
    QVERIFY(prompt);
    QCOMPARE(prompt->titleLabel()->text(), QStringLiteral("Enter password"));
    QTest::keyClicks(prompt->passwordField(), QStringLiteral("wrong"));
    QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
    // The field is empty right after the click, before the view renders again, so the password
    // does not wait in it for the result of the open.
    QCOMPARE(prompt->passwordField()->text(), QString());
    h.render();
    // Rejected: the prompt stays, with the message and an empty field for the next attempt.
    QCOMPARE(h.view.passwordPrompt(), prompt);
    QVERIFY(h.state.showPasswordPrompt());
    QCOMPARE(prompt->errorLabel()->text(), AppState::openFailedMessage);
    QVERIFY(prompt->errorLabel()->isVisibleTo(prompt));
    QCOMPARE(prompt->passwordField()->text(), QString());
    // An empty field leaves nothing to confirm, so the button is off until something is typed
    // again.
    QVERIFY(!prompt->confirmButton()->isEnabled());
}

void ContentViewTest::confirmationHandsOverTheTypedPassword() {
    QTemporaryDir dir;
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("note.kryp")));
    {
        // A separate state writes the file and is gone before the view is built, so the text and
        // the password can reach the second state only through the file and the prompt.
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
    // The opened text is waited for rather than read at once, as the open may need further turns
    // of the event loop before the editor shows it.
    QTRY_COMPARE(h.view.editor()->toPlainText(), QStringLiteral("the secret note"));
    QVERIFY(!h.view.passwordSheet());
    QCOMPARE(h.state.currentPassword(), std::optional<QString>(QStringLiteral("correct horse")));
}

// Escape and Cancel both forget what was typed: the next prompt starts empty.
void ContentViewTest::promptClosedWithoutConfirmingForgetsTheTypedText() {
    // Each way of closing gets its own state and view, so the second round does not start from
    // what the first one left.
    for (const bool byButton : {false, true}) {
        ContentHarness h;
        QVERIFY(h.show());
        h.state.setShowPasswordPrompt(true);
        h.render();
        QTest::keyClicks(h.view.passwordPrompt()->passwordField(), QStringLiteral("half"));
        if (byButton)
            QTest::mouseClick(h.view.passwordPrompt()->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(h.view.passwordPrompt()->passwordField(), Qt::Key_Escape);
        h.render();
        QVERIFY(!h.view.passwordPrompt());
        QCOMPARE(h.state.showPasswordPrompt(), false);
        // Raising the flag again without confirming anything in between shows whether "half" was
        // kept anywhere.
        h.state.setShowPasswordPrompt(true);
        h.render();
        QCOMPARE(h.view.passwordPrompt()->passwordField()->text(), QString());
        QVERIFY(!h.view.passwordPrompt()->confirmButton()->isEnabled());
    }
}

// The question sheet opens on its default button; Tab follows the buttons left to right, Return
// presses the focused one and Escape answers Cancel. The content behind takes no keys meanwhile.
// clang-format off
void ContentViewTest::questionIsAnsweredFromTheKeyboard_data() {
    // Each row is a list of keys pressed in order and the answer they should give. Save has the
    // focus at first, so one Tab leads to Discard, and both Return and Space press it.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Return: Save") << QList<int>{Qt::Key_Return} << "save";
    QTest::newRow("Tab, Return: Discard") << QList<int>{Qt::Key_Tab, Qt::Key_Return} << "discard";
    QTest::newRow("Tab, Space: Discard") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << "discard";
    QTest::newRow("Escape: Cancel") << QList<int>{Qt::Key_Escape} << "cancel";
}
// clang-format on

void ContentViewTest::questionIsAnsweredFromTheKeyboard() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, answer);
    ContentHarness h;
    QVERIFY(h.show());
    h.render();
    QTest::keyClicks(h.view.editor(), QStringLiteral("typed"));
    // Only unsaved edits give the question something to ask about; a document without them would
    // leave the save and discard answers untested.
    QVERIFY(h.state.isModified());
    QString outcome;
    // The first function runs when the edits are let go, the second when the document stays as it
    // is. One of the two sets the outcome that is waited for below.
    h.state.askToKeepChanges([&] { outcome = QStringLiteral("discard"); }, [&] { outcome = QStringLiteral("kept"); });
    h.render();
    QVERIFY(h.view.questionView());
    QCOMPARE(h.view.questionView()->button(AppState::Question::Answer::save)->hasFocus(), true);
    QVERIFY(!h.view.editor()->isEnabled());
    h.fixture.panels.saveAnswers.clear(); // Save of a new document: its panel is cancelled
    // The focused widget is looked up again for each key, because a Tab moves the focus and the
    // next key has to go to the new button.
    for (const int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_VERIFY(!outcome.isEmpty());
    // Cancel and Save both end in "kept" here, since the save panel is cancelled and the document
    // stays unsaved.
    QCOMPARE(outcome, answer == u"discard" ? QStringLiteral("discard") : QStringLiteral("kept"));
    // Tells those two apart: Save asks for a file name once, while Cancel and Discard bring up no
    // panel.
    QCOMPARE(h.fixture.panels.suggestedSaveNames.size(), answer == u"save" ? 1 : 0);
    h.render();
    QVERIFY(!h.view.questionSheet());
    // The text stays even after Discard: the answer only calls the function it was given, which
    // here replaces nothing.
    QCOMPARE(h.view.editor()->toPlainText(), QStringLiteral("typed"));
}

// Makes the main function with a QApplication, which widgets need. The class is declared in a
// source file, so the moc output has to be included after it for its slots to be found.
QTEST_MAIN(ContentViewTest)
#include "content_view_test.moc"
