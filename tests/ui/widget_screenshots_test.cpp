// Pictures of every view in light and dark, saved into the build folder for a person to look at;
// each also checks the colours that make the view what it is.
#include "ui/about_view.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"
#include "ui/sheet_overlay.h"
#include "ui/symbol_icon.h"
#include "ui/widget_appearance.h"
#include "widget_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvantel;
using orvantel::test::Appearance;

namespace {

// "passport" occurs four times, in three different spellings of upper and lower case; the
// highlight count below relies on that.
const QString sampleText = QStringLiteral(
    "Packing list for the trip\n"
    "\n"
    "Passport, tickets and the spare key. Keep the passport in the inner pocket; the old passport "
    "stays at home.\n"
    "Chargers: phone, camera, laptop.\n"
    "Ask Anna whether the PASSPORT photos need renewing.\n");

// A backdrop of the window colour, so that translucent views are seen as they are on a window.
class Backdrop : public QWidget {
public:
    // The layout makes the content a child of the backdrop, which then deletes it. Content
    // therefore has to be created with new and not on the stack.
    explicit Backdrop(QWidget* content) {
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(content);
    }
};

} // namespace

// The tests share one path: set the appearance, build the view, show it, save its picture and
// count pixels near a telling colour. The appearance comes first because the view and the expected
// colours both depend on the application's palette.
class WidgetScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, so a dark palette does not leak into the next one.
    void cleanup() { test::useAppearance(Appearance::light); }

    // Qt Test looks for a test's rows in a slot with the test's name plus _data, so the tests
    // below each have one that passes on to this shared table.
    void views_data();
    void editorWithHighlights();
    void editorWithHighlights_data() { views_data(); }
    void searchBar();
    void searchBar_data() { views_data(); }
    void passwordPromptWithError();
    void passwordPromptWithError_data() { views_data(); }
    void passwordPromptModes();
    void passwordPromptModes_data();
    void aboutView();
    void aboutView_data() { views_data(); }
    void wholeContentView();
    void wholeContentView_data() { views_data(); }
    void promptSheetOverTheContent();
    void promptSheetOverTheContent_data() { views_data(); }
};

// clang-format off
void WidgetScreenshotsTest::views_data() {
    QTest::addColumn<Appearance>("appearance");
    QTest::newRow("light") << Appearance::light;
    QTest::newRow("dark") << Appearance::dark;
}
// clang-format on

void WidgetScreenshotsTest::editorWithHighlights() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    test::StateFixture fixture;
    fixture.state.setText(sampleText);
    EditorView editor(EditorTextBinding::of(fixture.state), 14);
    editor.resize(640, 260);
    QVERIFY(test::showActive(editor));
    editor.updateView(QStringLiteral("passport"));
    // Three matches in the passport line and one in capitals in the last line: the search ignores
    // case.
    QCOMPARE(editor.highlightedRanges().size(), 4);
    const QImage image = test::saveScreenshot(editor, QStringLiteral("editor_") + test::appearanceName(appearance));
    // The narrow tolerance counts the flat highlight fill and hardly any of the blended edges of
    // the letters.
    QVERIFY(test::pixelsNear(image, systemYellow(QApplication::palette()), 2) > 200);
}

void WidgetScreenshotsTest::searchBar() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    test::StateFixture fixture;
    fixture.state.setSearchText(QStringLiteral("passport"));
    // No delete is needed, as the backdrop takes the bar over. The fixture is declared earlier and
    // so outlives both, which keeps the bindings into its state valid.
    auto* bar = new SearchBarView(fixture.state.searchTextBinding(), fixture.state.showSearchBarBinding(), [] {});
    bar->setFixedWidth(400);
    Backdrop backdrop(bar);
    QVERIFY(test::showActive(backdrop));
    // The bound search text is not empty, so there is something to clear.
    QVERIFY(bar->clearButton()->isVisible());
    const QImage image = test::saveScreenshot(backdrop,
                                              QStringLiteral("search_bar_") + test::appearanceName(appearance));
    // The symbols are drawn in the system gray.
    QVERIFY(test::pixelsNear(image, symbolGray(), 12) > 20);
}

void WidgetScreenshotsTest::passwordPromptWithError() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    // Declared before the prompt, because the binding's lambdas refer to it for as long as the
    // prompt lives.
    QString password = QStringLiteral("hunter2");
    PasswordPromptView prompt(
        Binding<QString>([&] { return password; }, [&](const QString& value) { password = value; }), false,
        QStringLiteral("Incorrect password or corrupted file"), [] {});
    // There is no sheet or backdrop behind the prompt here, so it fills in the window colour
    // itself.
    prompt.setAutoFillBackground(true);
    QVERIFY(test::showActive(prompt));
    const QImage image = test::saveScreenshot(prompt,
                                              QStringLiteral("password_prompt_") + test::appearanceName(appearance));
    // The picture is measured in device pixels: at a ratio of 2 it is 600 wide, which gives 300
    // again.
    QCOMPARE(image.width() / image.devicePixelRatio(), 300);
    QVERIFY(image.height() / image.devicePixelRatio() >= 150);
    // Thin red letters are mostly blended edges, hence a wider tolerance than for the highlights.
    QVERIFY(test::pixelsNear(image, systemRed(QApplication::palette()), 40) > 20);
}

// clang-format off
void WidgetScreenshotsTest::passwordPromptModes_data() {
    QTest::addColumn<Appearance>("appearance");
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<bool>("revealed");
    QTest::addColumn<QString>("name");
    const QString saveError = QStringLiteral("Failed to save encrypted file: Permission denied");
    // Three rows for each appearance, six in all. The last column is the picture's file name, such
    // as password_prompt_set_dark, and must differ between rows or one picture would overwrite
    // another.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString look = test::appearanceName(appearance);
        QTest::addRow("set, %s", qPrintable(look)) << appearance << true << QString() << false << QStringLiteral("password_prompt_set_") + look;
        QTest::addRow("set with an error, %s", qPrintable(look))
            << appearance << true << saveError << false << QStringLiteral("password_prompt_set_error_") + look;
        QTest::addRow("enter, revealed, %s", qPrintable(look))
            << appearance << false << QString() << true << QStringLiteral("password_prompt_enter_revealed_") + look;
    }
}
// clang-format on

// Both modes, with the eye and, while a password is set, the rating line: nothing overlaps and the
// frame keeps its size.
void WidgetScreenshotsTest::passwordPromptModes() {
    QFETCH(Appearance, appearance);
    QFETCH(bool, isNewDocument);
    QFETCH(QString, errorMessage);
    QFETCH(bool, revealed);
    QFETCH(QString, name);
    test::useAppearance(appearance);
    QString password;
    PasswordPromptView prompt(
        Binding<QString>([&] { return password; }, [&](const QString& value) { password = value; }), isNewDocument,
        errorMessage, [] {});
    prompt.setAutoFillBackground(true);
    QVERIFY(test::showActive(prompt));
    // Typed into the field rather than preset through the binding, so the rating has to follow the
    // user's input. This password must be rated weak.
    QTest::keyClicks(prompt.passwordField(), QStringLiteral("dragon12"));
    if (revealed)
        prompt.revealButton()->click();
    // Handles posted events such as layout requests before the picture is taken and positions are
    // read.
    QCoreApplication::processEvents();
    const QImage image = test::saveScreenshot(prompt, name);
    QCOMPARE(image.width() / image.devicePixelRatio(), 300);
    QVERIFY(image.height() / image.devicePixelRatio() >= 150);
    QCOMPARE(prompt.strengthLabel()->isVisible(), isNewDocument);
    const QRect field = prompt.passwordField()->geometry();
    // Mapped into the prompt's coordinates, since geometry() alone is relative to the button's own
    // parent.
    const QRect button(prompt.confirmButton()->mapTo(&prompt, QPoint(0, 0)), prompt.confirmButton()->size());
    // bottom() is the last row inside the rectangle: in a prompt 150 high, 149 still passes.
    QVERIFY(button.bottom() < prompt.height());
    if (isNewDocument) {
        const QRect strength = prompt.strengthLabel()->geometry();
        QVERIFY(strength.top() > field.bottom());
        QVERIFY(strength.bottom() < button.top());
        QVERIFY(prompt.strengthLabel()->text().startsWith(QStringLiteral("Weak")));
        // The text wrapped to the label's width must not need more height than the label was
        // given.
        QVERIFY(prompt.strengthLabel()->heightForWidth(strength.width()) <= strength.height());
    }
    if (!errorMessage.isEmpty()) {
        // The label's geometry is relative to its parent, so the parent's position is added. This
        // covers one level of nesting; a deeper one would need mapTo as for the button.
        const QRect error = prompt.errorLabel()->geometry().translated(prompt.errorLabel()->parentWidget()->pos());
        QVERIFY(error.bottom() < button.top());
        // The whole message fits: nothing squeezed out of the fixed frame.
        QVERIFY(prompt.errorLabel()->heightForWidth(error.width()) <= error.height());
        QVERIFY(test::pixelsNear(image, systemRed(QApplication::palette()), 40) > 20);
    }
    // The eye is drawn in the system gray inside the field.
    QVERIFY(field.contains(prompt.revealButton()->geometry().translated(field.topLeft())));
    QVERIFY(test::pixelsNear(image, symbolGray(), 12) > 8);
}

void WidgetScreenshotsTest::aboutView() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    AboutView about;
    about.setAutoFillBackground(true);
    QVERIFY(test::showActive(about));
    const QImage image = test::saveScreenshot(about, QStringLiteral("about_") + test::appearanceName(appearance));
    // The icon's blue lock.
    QVERIFY(test::pixelsNear(image, QColor(0x2F, 0x6C, 0xD2), 30) > 30);
}

void WidgetScreenshotsTest::wholeContentView() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    test::StateFixture fixture;
    fixture.state.setText(sampleText.repeated(3));
    fixture.state.setSearchText(QStringLiteral("passport"));
    fixture.state.setShowSearchBar(true);
    ContentView view(fixture.state);
    view.resize(720, 420);
    QVERIFY(test::showActive(view));
    QCoreApplication::processEvents();
    // The bar is there because the state asked for it before the view was built.
    QVERIFY(view.searchBar());
    const QImage image = test::saveScreenshot(view, QStringLiteral("content_view_") + test::appearanceName(appearance));
    // Unlike in the editor's own test, the search term reaches the highlights through the state,
    // with no direct call to updateView.
    QVERIFY(test::pixelsNear(image, systemYellow(QApplication::palette()), 2) > 200);
}

void WidgetScreenshotsTest::promptSheetOverTheContent() {
    QFETCH(Appearance, appearance);
    test::useAppearance(appearance);
    test::StateFixture fixture;
    fixture.state.setText(sampleText.repeated(3));
    // The message and the flag are both set before the view exists, so the sheet must come from
    // the state the view starts with.
    fixture.state.setPasswordErrorMessage(AppState::openFailedMessage);
    fixture.state.setShowPasswordPrompt(true);
    ContentView view(fixture.state);
    view.resize(720, 420);
    QVERIFY(test::showActive(view));
    QCoreApplication::processEvents();
    QVERIFY(view.passwordSheet());
    const QImage image = test::saveScreenshot(view, QStringLiteral("content_view_prompt_")
                                                        + test::appearanceName(appearance));
    QVERIFY(test::pixelsNear(image, systemRed(QApplication::palette()), 40) > 20);
    // The editor's empty background beside the sheet shows dimmed.
    const QColor base = QApplication::palette().color(QPalette::Base);
    // A point near the top right, past the end of the short first line, so no letter is hit. It is
    // scaled to device pixels: (1300, 16) at a ratio of 2.
    const QColor beside = image.pixelColor(QPoint(650, 8) * image.devicePixelRatio());
    // Lightness runs from 0 to 255. The dark base has 30, so the dimmed pixel must be below 25; a
    // white base of 255 asks for less than 250.
    QVERIFY2(beside.lightness() < base.lightness() - 5, qPrintable(beside.name() + QLatin1Char(' ') + base.name()));
}

// Creates the QApplication that widgets, styles and palettes need before the tests run.
QTEST_MAIN(WidgetScreenshotsTest)
#include "widget_screenshots_test.moc"
