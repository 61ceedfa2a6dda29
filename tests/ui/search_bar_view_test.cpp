/*
 * Checks the search bar against a real application state: typing, clearing and closing have to
 * change the bound text and visibility and call onSearch a definite number of times. Each test
 * builds its own state, window and bar, and counts the calls in the harness. Changes made in the
 * state from outside reach the bar only when updateView is called, which is also when they count
 * as a search.
 */
#include "ui/search_bar_view.h"
#include "widget_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orvantel;

namespace {

// A search bar bound to a document state inside an active window, counting onSearch calls.
struct SearchBarHarness {
    // The order of the members matters: state refers into the fixture, and both outlive the
    // window, whose destruction deletes the bar with its bindings to that state.
    test::StateFixture fixture;
    AppState& state = fixture.state;
    int searches = 0;
    QWidget window;
    SearchBarView* bar = nullptr;

    explicit SearchBarHarness(const QString& initialText = QString()) {
        // Text and visibility are set before the bar exists, so it finds them as starting values
        // and not as changes.
        state.setSearchText(initialText);
        state.setShowSearchBar(true);
        window.resize(500, 120);
        auto* layout = new QVBoxLayout(&window);
        bar = new SearchBarView(state.searchTextBinding(), state.showSearchBarBinding(), [this] { ++searches; });
        layout->addWidget(bar);
        layout->addStretch();
    }

    bool show() { return test::showActive(window); }
    // Relative to the bar, so it also works for a window that was never shown.
    bool clearButtonShown() const { return bar->clearButton()->isVisibleTo(bar); }
};

} // namespace

class SearchBarViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    void showingTheBarFocusesTheField();
    void theFieldIsAPlainSearchField();
    void theShadowFollowsTheBar();
    void typingWritesTheTextAndCallsOnSearch();
    void theStartingTextIsNotAChange();
    void aChangeMadeElsewhereCounts();
    void clearButtonOnlyWhileThereIsText();
    void clearButtonCallsOnSearchTwice();
    void closing_data();
    void closing();
    void exitCommandWinsOverAMenuShortcut();
    void buttonsShowTheArrowCursor();
};

void SearchBarViewTest::showingTheBarFocusesTheField() {
    SearchBarHarness h;
    QVERIFY(!h.bar->isFocused());
    QVERIFY(h.show());
    // Showing the window is enough; the harness itself never sets the focus.
    QVERIFY(h.bar->isFocused());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("go"));
    QCOMPARE(h.state.searchText(), QStringLiteral("go"));
}

void SearchBarViewTest::theFieldIsAPlainSearchField() {
    SearchBarHarness h;
    QCOMPARE(h.bar->field()->placeholderText(), QStringLiteral("Search"));
    QVERIFY(!h.bar->field()->hasFrame());
    QVERIFY(h.bar->closeButton()->isVisibleTo(h.bar));
    // Sizes in logical pixels, as in the editor and the preview, never in typographic points.
    QCOMPARE(h.bar->field()->font().pixelSize(), 12);
    for (const QWidget* widget : h.bar->findChildren<QWidget*>())
        QVERIFY2(widget->font().pixelSize() > 0, widget->metaObject()->className());
}

void SearchBarViewTest::theShadowFollowsTheBar() {
    SearchBarHarness h;
    QVERIFY(h.show());
    QWidget* shadow = h.bar->shadow();
    QVERIFY(shadow);
    // The shadow is a sibling of the bar, since a child would be clipped to the bar's own area.
    // That is why it has to follow moves and hiding separately.
    QCOMPARE(shadow->parentWidget(), h.bar->parentWidget());
    QVERIFY(shadow->geometry().contains(h.bar->geometry()));
    QVERIFY(shadow->geometry().bottom() > h.bar->geometry().bottom()); // it falls downwards
    QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Sibling widgets are stacked in the order of the child list, with later ones on top.
    const QObjectList siblings = h.window.children();
    QVERIFY(siblings.indexOf(shadow) < siblings.indexOf(h.bar)); // drawn beneath the bar
    h.bar->move(h.bar->pos() + QPoint(7, 3));
    // No events are processed after the move, so the shadow has to follow at once.
    QVERIFY(shadow->geometry().contains(h.bar->geometry()));
    h.bar->hide();
    QVERIFY(!shadow->isVisible());
}

void SearchBarViewTest::typingWritesTheTextAndCallsOnSearch() {
    SearchBarHarness h;
    QVERIFY(h.show());
    QTest::keyClicks(h.bar->field(), QStringLiteral("ab"));
    QCOMPARE(h.state.searchText(), QStringLiteral("ab"));
    // One call for each character: two for ab, a third for the backspace, and none for Return.
    QCOMPARE(h.searches, 2);
    QTest::keyClick(h.bar->field(), Qt::Key_Backspace);
    QCOMPARE(h.state.searchText(), QStringLiteral("a"));
    QCOMPARE(h.searches, 3);
    // Return is nothing special.
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QCOMPARE(h.searches, 3);
    QVERIFY(h.state.showSearchBar());
}

void SearchBarViewTest::theStartingTextIsNotAChange() {
    SearchBarHarness h(QStringLiteral("kept"));
    QVERIFY(h.show());
    // updateView compares with the text the bar already knows, so an unchanged text causes no
    // search.
    h.bar->updateView();
    QCOMPARE(h.bar->field()->text(), QStringLiteral("kept"));
    QCOMPARE(h.searches, 0);
}

void SearchBarViewTest::aChangeMadeElsewhereCounts() {
    SearchBarHarness h;
    QVERIFY(h.show());
    h.state.setSearchText(QStringLiteral("from elsewhere"));
    // The first call notices the new text and searches once; the second finds nothing new and
    // leaves the count at 1.
    h.bar->updateView();
    QCOMPARE(h.bar->field()->text(), QStringLiteral("from elsewhere"));
    QCOMPARE(h.searches, 1);
    QVERIFY(h.clearButtonShown());
    h.bar->updateView(); // nothing changed since
    QCOMPARE(h.searches, 1);
}

void SearchBarViewTest::clearButtonOnlyWhileThereIsText() {
    SearchBarHarness h;
    QVERIFY(h.show());
    QVERIFY(!h.clearButtonShown());
    QTest::keyClick(h.bar->field(), Qt::Key_X);
    QVERIFY(h.clearButtonShown());
    QTest::keyClick(h.bar->field(), Qt::Key_Backspace);
    QVERIFY(!h.clearButtonShown());

    // A bar that starts with text has to offer the clear button at once, without any typing.
    SearchBarHarness withText(QStringLiteral("x"));
    QVERIFY(withText.clearButtonShown());
}

void SearchBarViewTest::clearButtonCallsOnSearchTwice() {
    SearchBarHarness h(QStringLiteral("abc"));
    QVERIFY(h.show());
    QTest::mouseClick(h.bar->clearButton(), Qt::LeftButton);
    QCOMPARE(h.state.searchText(), QString());
    QCOMPARE(h.bar->field()->text(), QString());
    // One click counts twice here, unlike a deleted character, which counts once. Code behind
    // onSearch must cope with the repeated call for the same empty text.
    QCOMPARE(h.searches, 2);
    QVERIFY(!h.clearButtonShown());
    QVERIFY(h.state.showSearchBar());
    QVERIFY(h.bar->isFocused()); // the click leaves the focus in the field
}

// clang-format off
void SearchBarViewTest::closing_data() {
    // The string in how selects the key or button used; each way of closing must give the same
    // result, with or without text.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("initialText");
    QTest::newRow("Escape") << QStringLiteral("escape") << QStringLiteral("word");
    QTest::newRow("Ctrl+period") << QStringLiteral("ctrl+.") << QStringLiteral("word");
    QTest::newRow("close button") << QStringLiteral("button") << QStringLiteral("word");
    QTest::newRow("close button, empty text") << QStringLiteral("button") << QString();
    QTest::newRow("Escape, empty text") << QStringLiteral("escape") << QString();
}
// clang-format on

void SearchBarViewTest::closing() {
    QFETCH(QString, how);
    QFETCH(QString, initialText);
    SearchBarHarness h(initialText);
    QVERIFY(h.show());
    // The spies are attached after the bar is set up and shown, so they record only what closing
    // itself causes.
    QSignalSpy texts(&h.state, &AppState::searchTextChanged);
    QSignalSpy visibility(&h.state, &AppState::showSearchBarChanged);
    if (how == QLatin1String("escape"))
        QTest::keyClick(h.bar->field(), Qt::Key_Escape);
    else if (how == QLatin1String("ctrl+."))
        QTest::keyClick(h.bar->field(), Qt::Key_Period, Qt::ControlModifier);
    else
        QTest::mouseClick(h.bar->closeButton(), Qt::LeftButton);
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(visibility.first().first().toBool(), false);
    // Even an empty text is assigned empty again.
    QCOMPARE(texts.count(), 1);
    QCOMPARE(texts.first().first().toString(), QString());
    // Closing searches once, even when the text was already empty, in contrast to the two calls of
    // the clear button.
    QCOMPARE(h.searches, 1);
    QVERIFY(h.bar->closedItself());
}

void SearchBarViewTest::exitCommandWinsOverAMenuShortcut() {
    SearchBarHarness h(QStringLiteral("word"));
    QAction menuItem(QStringLiteral("Something"), &h.window);
    // The action claims both closing keys for the whole window. Qt offers a key to the focused
    // widget before it looks for shortcuts, so the bar has to take it at that stage or the menu
    // item would run instead.
    menuItem.setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Period), QKeySequence(Qt::Key_Escape)});
    menuItem.setShortcutContext(Qt::WindowShortcut);
    h.window.addAction(&menuItem);
    QSignalSpy triggered(&menuItem, &QAction::triggered);
    QVERIFY(h.show());
    QTest::keyClick(h.bar->field(), Qt::Key_Period, Qt::ControlModifier);
    QCOMPARE(triggered.count(), 0);
    QVERIFY(!h.state.showSearchBar());
    QCOMPARE(h.state.searchText(), QString());
}

void SearchBarViewTest::buttonsShowTheArrowCursor() {
    SearchBarHarness h(QStringLiteral("x"));
    // A widget without a cursor of its own takes its parent's, and a line edit shows a text
    // cursor, so the buttons need the arrow set.
    QCOMPARE(h.bar->clearButton()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(h.bar->closeButton()->cursor().shape(), Qt::ArrowCursor);
    // Without a focus policy, a click on the clear button cannot take the focus from the field.
    QCOMPARE(h.bar->clearButton()->focusPolicy(), Qt::NoFocus);
}

// Generates main for the tests; the moc output has to follow the class because Q_OBJECT is used in
// this source file.
QTEST_MAIN(SearchBarViewTest)
#include "search_bar_view_test.moc"
