/*
 * Drives a password prompt widget inside a real dialog with simulated keys and clicks, and checks
 * what is displayed and what reaches the caller. Each test builds its own PromptHarness, whose
 * binding stores the typed text in a plain string and whose counter records confirmations, so a
 * test compares the widget's state with those two. Checks on focus or geometry need show() to have
 * succeeded first, while texts, fonts and isVisibleTo can be read from a prompt that is not on
 * screen. A slot ending in _data supplies rows to the slot of the same name, which fetches the
 * columns by name and runs once per row.
 */
#include "ui/password_prompt_view.h"
#include "widget_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvantel;

namespace {

// A prompt inside a dialog, as its presenter shows it, with its password held by the harness.
struct PromptHarness {
    // The binding's two lambdas capture this and read and write the member directly. A test can
    // therefore assign it to play the presenter changing the value.
    QString password;
    // The confirm callback only counts, so neither hiding the dialog nor emptying the password
    // after a confirmation can come from the harness.
    int confirmations = 0;
    // Declared after password and confirmations, so it is destroyed before them. The prompt is its
    // child, and its callbacks reach both members, which must outlive it.
    QDialog dialog;
    PasswordPromptView* prompt = nullptr;

    PromptHarness(bool isNewDocument, const QString& errorMessage) {
        // An empty initial password means that the prompt starts with nothing typed.
        Binding<QString> binding([this] { return password; }, [this](const QString& value) { password = value; });
        prompt = new PasswordPromptView(binding, isNewDocument, errorMessage, [this] { ++confirmations; });
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout belongs to the dialog, so adding the prompt makes the dialog its parent and
        // owner. The raw pointer is never deleted here.
        layout->addWidget(prompt);
    }

    // Returns false instead of failing the test itself, so that the caller's QVERIFY ends the test
    // function. It can be called again after the dialog was hidden.
    bool show() {
        if (!test::showActive(dialog))
            return false;
        prompt->passwordField()->setFocus();
        return true;
    }

    // isVisibleTo tells whether the label would show if the prompt did, so the answer does not
    // depend on the dialog being on screen.
    bool errorShown() const { return prompt->errorLabel()->isVisibleTo(prompt); }

    // Types into the password field, and the same into the repeat field while it is asked for.
    void type(const QString& text) {
        // Keys are added to what a field already holds. Filling both fields alike is what lets
        // Confirm become enabled for a new document; tests about a blank or different repeat type
        // into the fields directly.
        QTest::keyClicks(prompt->passwordField(), text);
        if (prompt->repeatField()->isVisibleTo(prompt))
            QTest::keyClicks(prompt->repeatField(), text);
    }

    // Where a button of the prompt lies in the prompt.
    QRect inPrompt(const QWidget* widget) const { return QRect(widget->mapTo(prompt, QPoint(0, 0)), widget->size()); }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration, leaving out those ending in _data as tests of their own.
class PasswordPromptViewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the light appearance is requested before
    // any prompt is built.
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    void confirmIsEnabledByAnyCharacter_data();
    void confirmIsEnabledByAnyCharacter();
    void titleFollowsTheDocument_data();
    void titleFollowsTheDocument();
    void fontSizesAreInPixels();
    void errorLineIsPresentOnlyWithAMessage();
    void returnConfirmsWhenEnabled();
    void revealedPasswordNeedsNoRepeat();
    void cancelRunsTheCancelAction();
    void theFieldIsMaskedAndBound();
    void clearingEmptiesFieldAndBinding();
    void revealShowsTheTypedCharacters();
    void revealIsReachedByKeyboard();
    void revealIsUndoneByConfirmClearAndShowingAgain_data();
    void revealIsUndoneByConfirmClearAndShowingAgain();
    void strengthIsRatedOnlyWhileSettingAPassword_data();
    void strengthIsRatedOnlyWhileSettingAPassword();
    void strengthLineDoesNotMoveTheRows();
    void strengthShowsWholeInAWideFont();
    void strengthNeverBlocksConfirm();
};

// clang-format off
void PasswordPromptViewTest::confirmIsEnabledByAnyCharacter_data() {
    // Rows must stream their values in the order and with the exact types of these columns.
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty, new document") << true << QString() << QString() << 0 << false;
    QTest::newRow("empty, existing document") << false << QString() << QString() << 0 << false;
    // An error message alone must not enable Confirm.
    QTest::newRow("empty, with an error") << false << QStringLiteral("Incorrect password or corrupted file") << QString()
                                          << 0 << false;
    // A space counts as a character, so the typed text must not be trimmed before the check.
    QTest::newRow("a single space") << true << QString() << QStringLiteral(" ") << 0 << true;
    QTest::newRow("a word") << false << QString() << QStringLiteral("secret") << 0 << true;
    // "ab" goes into both fields, then two Backspaces empty the password field only. Confirm must
    // be disabled although the repeat field still holds "ab".
    QTest::newRow("typed and erased") << true << QString() << QStringLiteral("ab") << 2 << false;
}
// clang-format on

void PasswordPromptViewTest::confirmIsEnabledByAnyCharacter() {
    QFETCH(bool, isNewDocument);
    QFETCH(QString, errorMessage);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(bool, enabled);
    PromptHarness h(isNewDocument, errorMessage);
    QVERIFY(h.show());
    h.type(typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(h.prompt->passwordField(), Qt::Key_Backspace);
    QCOMPARE(h.prompt->confirmButton()->isEnabled(), enabled);
    // The click is sent even when Confirm is disabled. A disabled button ignores it, so the count
    // must stay 0; otherwise exactly one confirmation is expected.
    QTest::mouseClick(h.prompt->confirmButton(), Qt::LeftButton);
    QCOMPARE(h.confirmations, enabled ? 1 : 0);
    QVERIFY(h.dialog.isVisible()); // the prompt never closes itself
}

// clang-format off
void PasswordPromptViewTest::titleFollowsTheDocument_data() {
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("title");
    QTest::newRow("new document") << true << QStringLiteral("Set a password");
    QTest::newRow("existing document") << false << QStringLiteral("Enter password");
}
// clang-format on

void PasswordPromptViewTest::titleFollowsTheDocument() {
    QFETCH(bool, isNewDocument);
    QFETCH(QString, title);
    PromptHarness h(isNewDocument, QString());
    // The dialog is not shown in this test, as texts and isVisibleTo are enough.
    QCOMPARE(h.prompt->titleLabel()->text(), title);
    // A second field only while a password is being set; Confirm and Cancel.
    QCOMPARE(h.prompt->repeatField()->isVisibleTo(h.prompt), isNewDocument);
    // The reveal button is a QToolButton, not a QPushButton, so it is not part of this count.
    QCOMPARE(h.prompt->findChildren<QPushButton*>().size(), 2);
    QCOMPARE(h.prompt->confirmButton()->text(), QStringLiteral("Confirm"));
    QVERIFY(h.prompt->cancelButton());
    // Switching the mode of an existing prompt must replace the title too, so the title cannot be
    // set in the constructor alone.
    h.prompt->updateView(!isNewDocument, QString());
    QVERIFY(h.prompt->titleLabel()->text() != title);
    // The prompt names the file the password is for.
    QVERIFY(!h.prompt->fileLabel()->isVisibleTo(h.prompt));
    // The file line stays hidden until a name is set, and the name is then shown in curly quotes,
    // which are part of the compared text.
    h.prompt->setFileName(QStringLiteral("notes.kryp"));
    QVERIFY(h.prompt->fileLabel()->isVisibleTo(h.prompt));
    QCOMPARE(h.prompt->fileLabel()->text(), QStringLiteral("for “notes.kryp”"));
}

// Sizes in logical pixels, as in the editor and the preview, never in typographic points: the
// controls 12, the strength line 11.
void PasswordPromptViewTest::fontSizesAreInPixels() {
    // Both modes are built with an error message, so the error and strength labels are checked in
    // each.
    for (const bool isNewDocument : {false, true}) {
        PromptHarness h(isNewDocument, QStringLiteral("Incorrect password or corrupted file"));
        QCOMPARE(h.prompt->passwordField()->font().pixelSize(), 12);
        QCOMPARE(h.prompt->errorLabel()->font().pixelSize(), 12);
        QCOMPARE(h.prompt->strengthLabel()->font().pixelSize(), 11);
        // The search is recursive. A font sized in points reports a pixel size of -1, so one
        // widget left with such a font fails the test, and its class name is printed.
        for (const QWidget* widget : h.prompt->findChildren<QWidget*>())
            QVERIFY2(widget->font().pixelSize() > 0, widget->metaObject()->className());
    }
}

void PasswordPromptViewTest::errorLineIsPresentOnlyWithAMessage() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QCOMPARE(h.prompt->size(), QSize(300, 150));
    QVERIFY(!h.errorShown());
    // The button is mapped into the prompt because it may lie in a nested container, while the
    // field's geometry is relative to its own parent. This gap is the reference for the last check
    // of the test.
    const int gapWithout = h.inPrompt(h.prompt->confirmButton()).y() - h.prompt->passwordField()->geometry().bottom();

    h.prompt->updateView(false, QStringLiteral("Incorrect password or corrupted file"));
    // Layout changes are carried out by posted events, so these must run before any geometry is
    // read.
    QCoreApplication::processEvents();
    QVERIFY(h.errorShown());
    QCOMPARE(h.prompt->errorLabel()->text(), QStringLiteral("Incorrect password or corrupted file"));
    QCOMPARE(h.prompt->width(), 300);
    const QRect field = h.prompt->passwordField()->geometry();
    // geometry() is relative to the label's parent. Adding that parent's position moves the
    // rectangle one level up, to compare it with the field's.
    const QRect error = h.prompt->errorLabel()->geometry().translated(h.prompt->errorLabel()->parentWidget()->pos());
    const QRect button = h.inPrompt(h.prompt->confirmButton());
    // bottom() is the last pixel row inside a rectangle. With a field bottom of 60 the error may
    // start at 65, which leaves the four rows 61 to 64 free.
    QVERIFY(error.top() >= field.bottom() + 5);
    QVERIFY(error.bottom() < button.top());
    const QColor red = h.prompt->errorLabel()->palette().color(QPalette::WindowText);
    // The limits accept a range of clear reds instead of one exact colour, so a small change of
    // shade does not fail the test.
    QVERIFY(red.red() > 200 && red.green() < 90 && red.blue() < 90);

    h.prompt->updateView(false, QString());
    QCoreApplication::processEvents();
    QVERIFY(!h.errorShown());
    // The gap must return to its first value: a hidden error line may leave no space behind.
    QCOMPARE(h.inPrompt(h.prompt->confirmButton()).y() - h.prompt->passwordField()->geometry().bottom(), gapWithout);
}

// Return does what Confirm does, and only while Confirm is enabled: a new password typed the same
// twice, or revealed; an existing one as soon as it holds a character.
void PasswordPromptViewTest::returnConfirmsWhenEnabled() {
    PromptHarness h(true, QString());
    QVERIFY(h.show());
    QLineEdit* field = h.prompt->passwordField();
    QLineEdit* repeat = h.prompt->repeatField();
    // Return is pressed with the repeat field still empty, then Enter, the keypad's key, with
    // "pW", which differs from "pw" only in case. Neither may confirm, so the count is still 0.
    QTest::keyClicks(field, QStringLiteral("pw"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(repeat, QStringLiteral("pW"));
    QTest::keyClick(repeat, Qt::Key_Enter);
    QCOMPARE(h.confirmations, 0);
    QVERIFY(!h.prompt->confirmButton()->isEnabled());
    // Backspace removes the "W" and the "w" completes "pw", so the fields now match and the next
    // Return confirms once.
    QTest::keyClick(repeat, Qt::Key_Backspace);
    QTest::keyClicks(repeat, QStringLiteral("w"));
    QVERIFY(h.prompt->confirmButton()->isEnabled());
    QTest::keyClick(repeat, Qt::Key_Return);
    QCOMPARE(h.confirmations, 1);
    QCOMPARE(h.password, QStringLiteral("pw"));

    PromptHarness existing(false, QString());
    QVERIFY(existing.show());
    // On an existing document the empty field must refuse Return; after "old" is typed the same
    // key confirms, with no repeat.
    QTest::keyClick(existing.prompt->passwordField(), Qt::Key_Return);
    QCOMPARE(existing.confirmations, 0);
    QTest::keyClicks(existing.prompt->passwordField(), QStringLiteral("old"));
    QTest::keyClick(existing.prompt->passwordField(), Qt::Key_Return);
    QCOMPARE(existing.confirmations, 1);
    QVERIFY(existing.dialog.isVisible()); // the prompt never closes itself
}

// While the new password is revealed it can be read, so the repeat field goes and is not needed;
// masked again, it is asked for again.
void PasswordPromptViewTest::revealedPasswordNeedsNoRepeat() {
    PromptHarness h(true, QString());
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), QStringLiteral("visible one"));
    QVERIFY(!h.prompt->confirmButton()->isEnabled());
    // Nothing was typed into the repeat field, so only the reveal can have enabled Confirm.
    h.prompt->revealButton()->click();
    QVERIFY(!h.prompt->repeatField()->isVisibleTo(h.prompt));
    QVERIFY(h.prompt->confirmButton()->isEnabled());
    // Masking brings the comparison back. The repeat field is still empty, so Confirm is disabled
    // again.
    h.prompt->revealButton()->click();
    QVERIFY(h.prompt->repeatField()->isVisibleTo(h.prompt));
    QVERIFY(!h.prompt->confirmButton()->isEnabled());
}

void PasswordPromptViewTest::cancelRunsTheCancelAction() {
    PromptHarness h(false, QString());
    int cancels = 0;
    // The harness passes no cancel action, so a second prompt with one is built and put into the
    // same dialog. Its binding reads as empty and drops what is written.
    auto* prompt = new PasswordPromptView(
        Binding<QString>([] { return QString(); }, [](const QString&) {}), false, QString(), [] {},
        [&cancels] { ++cancels; });
    h.dialog.layout()->addWidget(prompt);
    QVERIFY(h.show());
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    QCOMPARE(cancels, 1);
    // An ampersand in a button's text marks its shortcut letter and is not displayed, so it is
    // taken out before comparing.
    QCOMPARE(prompt->cancelButton()->text().remove(u'&'), QStringLiteral("Cancel"));
}

void PasswordPromptViewTest::theFieldIsMaskedAndBound() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QCOMPARE(h.prompt->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(h.prompt->passwordField()->placeholderText(), QStringLiteral("Enter Password"));
    // Key_A without Shift types a lowercase "a". The binding is checked after each key, so the
    // value must be passed on while typing and not only on confirming.
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_A);
    QCOMPARE(h.password, QStringLiteral("a"));
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_B);
    QCOMPARE(h.password, QStringLiteral("ab"));
    // The presenter's value shows when the prompt is rebuilt.
    h.password = QStringLiteral("xyz");
    // Assigning the harness string notifies nobody; updateView has to read the binding again.
    h.prompt->updateView(false, QString());
    QCOMPARE(h.prompt->passwordField()->text(), QStringLiteral("xyz"));
}

void PasswordPromptViewTest::clearingEmptiesFieldAndBinding() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), QStringLiteral("secret"));
    // Both sides are checked, because emptying only the field would leave the password in the
    // presenter's string.
    h.prompt->clearPassword();
    QCOMPARE(h.prompt->passwordField()->text(), QString());
    QCOMPARE(h.password, QString());
    QVERIFY(!h.prompt->confirmButton()->isEnabled());
}

void PasswordPromptViewTest::revealShowsTheTypedCharacters() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QToolButton* eye = h.prompt->revealButton();
    QLineEdit* field = h.prompt->passwordField();
    QTest::keyClicks(field, QStringLiteral("hunter2"));
    // Off by default, and named for what it will do.
    QVERIFY(!eye->isChecked());
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->accessibleName(), QStringLiteral("Show password"));
    QVERIFY(!eye->icon().isNull());
    // Inside the field, at its trailing edge, clear of the text.
    QVERIFY(eye->parentWidget() == field && eye->isVisible());
    // The eye must end within the field and start in its right half.
    QVERIFY(eye->geometry().right() <= field->rect().right() && eye->x() > field->width() / 2);
    // The text margin must be at least as wide as the eye, or long text would run beneath it.
    QVERIFY(field->textMargins().right() >= eye->width());
    // At the trailing edge in a right-to-left layout too.
    h.prompt->setLayoutDirection(Qt::RightToLeft);
    // No events are processed after the direction changes, so the eye and the text margin must
    // have switched sides within the call.
    QVERIFY(eye->x() < field->width() / 2 && field->textMargins().left() >= eye->width());
    h.prompt->setLayoutDirection(Qt::LeftToRight);
    QVERIFY(eye->x() > field->width() / 2);

    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(eye->isChecked());
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->accessibleName(), QStringLiteral("Hide password"));
    QVERIFY(field->hasFocus()); // a click leaves the focus where the typing goes on
    // The "!" must land after "hunter2", so revealing may neither move the cursor nor select the
    // text.
    QTest::keyClicks(field, QStringLiteral("!"));
    QCOMPARE(h.password, QStringLiteral("hunter2!"));

    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(!eye->isChecked());
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->accessibleName(), QStringLiteral("Show password"));
}

void PasswordPromptViewTest::revealIsReachedByKeyboard() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QLineEdit* field = h.prompt->passwordField();
    // Some text is needed here: a disabled Confirm would not take the focus, and Tab would skip
    // it. The existing-document mode also keeps the repeat field out of the way.
    QTest::keyClicks(field, QStringLiteral("pw"));
    // Tab goes through both buttons, in the platform's order, and then to the eye.
    QTest::keyClick(field, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    QTest::keyClick(first, Qt::Key_Tab);
    QWidget* second = QApplication::focusWidget();
    // Comparing sets accepts either order of Confirm and Cancel. The next check still requires the
    // focus to move from left to right.
    const QSet<QWidget*> buttons{first, second};
    QCOMPARE(buttons, (QSet<QWidget*>{h.prompt->confirmButton(), h.prompt->cancelButton()}));
    QVERIFY(h.inPrompt(first).x() < h.inPrompt(second).x());
    QTest::keyClick(second, Qt::Key_Tab);
    QVERIFY(h.prompt->revealButton()->hasFocus());
    // Space toggles the focused eye and must not count as a confirmation.
    QTest::keyClick(h.prompt->revealButton(), Qt::Key_Space);
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(h.confirmations, 0);
    // Shift+Tab from the field goes straight to the eye.
    field->setFocus();
    // Qt reports Shift+Tab as Key_Backtab.
    QTest::keyClick(field, Qt::Key_Backtab);
    QVERIFY(h.prompt->revealButton()->hasFocus());
    QTest::keyClick(h.prompt->revealButton(), Qt::Key_Space);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // Confirmed from the keyboard and emptied by the presenter, as after a wrong password: the
    // typing goes on in the field.
    h.prompt->confirmButton()->setFocus();
    QTest::keyClick(h.prompt->confirmButton(), Qt::Key_Space);
    QCOMPARE(h.confirmations, 1);
    // Emptying the field disables Confirm, which has the focus, and Qt moves the focus off a
    // disabled widget. The password field must be the one that receives it.
    h.prompt->clearPassword();
    QVERIFY(field->hasFocus());
    // The keys go to whichever widget has the focus, so "again" reaches the binding only if that
    // is the password field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("again"));
    QCOMPARE(h.password, QStringLiteral("again"));
}

void PasswordPromptViewTest::revealIsUndoneByConfirmClearAndShowingAgain_data() {
    // The value selects a branch in the test; anything other than "confirm" or "clear" takes the
    // path that hides and shows the dialog.
    QTest::addColumn<QString>("event");
    QTest::newRow("confirm") << QStringLiteral("confirm");
    QTest::newRow("clear") << QStringLiteral("clear");
    QTest::newRow("shown again") << QStringLiteral("shown again");
}
// clang-format on

void PasswordPromptViewTest::revealIsUndoneByConfirmClearAndShowingAgain() {
    QFETCH(QString, event);
    PromptHarness h(false, QStringLiteral("Incorrect password or corrupted file"));
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), QStringLiteral("secret"));
    h.prompt->revealButton()->click();
    QCOMPARE(h.prompt->passwordField()->echoMode(), QLineEdit::Normal);
    if (event == QLatin1String("confirm")) {
        QTest::mouseClick(h.prompt->confirmButton(), Qt::LeftButton);
        QCOMPARE(h.confirmations, 1);
    } else if (event == QLatin1String("clear")) {
        h.prompt->clearPassword();
    } else {
        // The same prompt object survives being hidden, so it has to mask the password again by
        // itself.
        h.dialog.hide();
        QVERIFY(h.show());
    }
    // The button's state, the field's echo mode and the accessible name must all go back together.
    QVERIFY(!h.prompt->revealButton()->isChecked());
    QCOMPARE(h.prompt->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(h.prompt->revealButton()->accessibleName(), QStringLiteral("Show password"));
}

// clang-format off
void PasswordPromptViewTest::strengthIsRatedOnlyWhileSettingAPassword_data() {
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("rating"); // empty: no rating shown
    const QString saveError = QStringLiteral("Failed to save encrypted file: Permission denied");
    QTest::newRow("set, nothing typed") << true << QString() << QString() << QString();
    // Adjacent literals join into one string, so the expected rating is two sentences split by a
    // line break.
    QTest::newRow("set, dictionary word") << true << QString() << QStringLiteral("dragon")
                                          << QStringLiteral("Weak: guessed offline in less than a second.\n"
                                                            "Use five or more random words instead.");
    QTest::newRow("set, four common words") << true << QString() << QStringLiteral("correct horse battery staple")
                                            << QStringLiteral("Fair: guessed offline in thousands of years.\n"
                                                              "Five or more random words are stronger.");
    QTest::newRow("set, five random words") << true << QString() << QStringLiteral("crab mosaic tulip velvet anchor")
                                            << QStringLiteral("Strong: guessing it offline takes more than a million years.");
    // With an error message on display the shorter wordings are expected, in place of the two-part
    // text for the same "dragon" above.
    QTest::newRow("set after a failed save, weak") << true << saveError << QStringLiteral("dragon")
                                                   << QStringLiteral("Weak: use five or more random words instead.");
    QTest::newRow("set after a failed save, strong") << true << saveError << QStringLiteral("crab mosaic tulip velvet anchor")
                                                     << QStringLiteral("Strong: more than a million years offline.");
    QTest::newRow("enter, dictionary word") << false << QString() << QStringLiteral("dragon") << QString();
    QTest::newRow("enter after a wrong password") << false << QStringLiteral("Incorrect password or corrupted file")
                                                  << QStringLiteral("dragon") << QString();
}
// clang-format on

void PasswordPromptViewTest::strengthIsRatedOnlyWhileSettingAPassword() {
    QFETCH(bool, isNewDocument);
    QFETCH(QString, errorMessage);
    QFETCH(QString, typed);
    QFETCH(QString, rating);
    PromptHarness h(isNewDocument, errorMessage);
    QVERIFY(h.show());
    // Only the password field is filled, so the rating must appear without a matching repeat and
    // while Confirm is disabled.
    QTest::keyClicks(h.prompt->passwordField(), typed);
    QLabel* strength = h.prompt->strengthLabel();
    QCOMPARE(strength->text(), rating);
    // The whole rating shows, however the font wraps it.
    if (!rating.isEmpty())
        QVERIFY2(strength->heightForWidth(strength->width()) <= strength->height(),
                 qPrintable(QStringLiteral("%1 px needed, %2 px shown")
                                .arg(strength->heightForWidth(strength->width()))
                                .arg(strength->height())));
    // Entering an existing file's password shows no rating line at all, not an empty one.
    QCOMPARE(strength->isVisibleTo(h.prompt), isNewDocument);
    if (!isNewDocument) {
        // Every label is searched, so a rating shown anywhere else in the prompt is caught as
        // well.
        const auto labels = h.prompt->findChildren<QLabel*>();
        for (const QLabel* label : labels)
            QVERIFY2(!label->isVisibleTo(h.prompt) || !label->text().contains(QStringLiteral("offline")),
                     qPrintable(label->text()));
    }
    // Switching the mode brings the line and the rating of what is typed, or takes both away.
    h.prompt->updateView(!isNewDocument, errorMessage);
    QCOMPARE(strength->isVisibleTo(h.prompt), !isNewDocument);
    // The typed text survives the switch. "dragon" entered for an existing document must now have
    // a rating, while a prompt that was setting a password must have an empty one.
    QCOMPARE(strength->text().isEmpty(), isNewDocument || typed.isEmpty());
}

void PasswordPromptViewTest::strengthLineDoesNotMoveTheRows() {
    PromptHarness h(true, QString());
    QVERIFY(h.show());
    // Taken before anything is typed, while the strength line is empty; every later state is
    // compared with these rectangles.
    const QRect field = h.prompt->passwordField()->geometry();
    const QRect button = h.inPrompt(h.prompt->confirmButton());
    const QSize size = h.prompt->size();
    QCOMPARE(size.width(), 300);
    // The pieces add up in the field: "d", then "dragon", then "dragon mosaic tulip velvet
    // anchor". The rating changes while the rows must stay put.
    for (const QString& typed :
         {QStringLiteral("d"), QStringLiteral("ragon"), QStringLiteral(" mosaic tulip velvet anchor")}) {
        QTest::keyClicks(h.prompt->passwordField(), typed);
        QCoreApplication::processEvents();
        QVERIFY(!h.prompt->strengthLabel()->text().isEmpty());
        QCOMPARE(h.prompt->passwordField()->geometry(), field);
        QCOMPARE(h.inPrompt(h.prompt->confirmButton()), button);
        QCOMPARE(h.prompt->size(), size);
        QVERIFY(h.prompt->strengthLabel()->geometry().top() > field.bottom());
        QVERIFY(h.prompt->strengthLabel()->geometry().bottom() < button.top());
    }
}

void PasswordPromptViewTest::strengthShowsWholeInAWideFont() {
    // A monospaced family as the desktop's font wraps every rating onto more lines than usual.
    const QFont usual = QApplication::font();
    QFont wide = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Keeping the point size means that only the family differs from the usual font.
    wide.setPointSizeF(usual.pointSizeF());
    QApplication::setFont(wide);
    // A failing check returns from the function at once. The guard restores the application's font
    // then too, so later tests are not affected.
    const auto restore = qScopeGuard([&] { QApplication::setFont(usual); });
    for (const QString& errorMessage :
         {QString(), QStringLiteral("Failed to save encrypted file: Permission denied")}) {
        // Built after the font is changed, and anew for each message, so both the full and the
        // shorter wordings are laid out in the wide font.
        PromptHarness h(true, errorMessage);
        QVERIFY(h.show());
        const QSize size = h.prompt->size();
        QLabel* strength = h.prompt->strengthLabel();
        for (const QString& typed : {QStringLiteral("dragon"), QStringLiteral(" horse battery staple"),
                                     QStringLiteral(" mosaic tulip velvet anchor")}) {
            QTest::keyClicks(h.prompt->passwordField(), typed);
            QVERIFY(!strength->text().isEmpty());
            // heightForWidth gives the height the wrapped text needs at the label's present width;
            // more than the label's own height would cut the rating off.
            QVERIFY2(strength->heightForWidth(strength->width()) <= strength->height(),
                     qPrintable(QStringLiteral("%1: %2 px needed, %3 px shown")
                                    .arg(strength->text())
                                    .arg(strength->heightForWidth(strength->width()))
                                    .arg(strength->height())));
            // A rating with more lines must fit the space reserved from the start, not enlarge the
            // prompt.
            QCOMPARE(h.prompt->size(), size);
        }
    }
}

void PasswordPromptViewTest::strengthNeverBlocksConfirm() {
    PromptHarness h(true, QString());
    QVERIFY(h.show());
    // The text goes into both fields, so the repeat is satisfied and only the weak rating could
    // still hold Confirm back.
    h.type(QStringLiteral("1234"));
    QVERIFY(h.prompt->strengthLabel()->text().startsWith(QStringLiteral("Weak")));
    QVERIFY(h.prompt->confirmButton()->isEnabled());
    QTest::mouseClick(h.prompt->confirmButton(), Qt::LeftButton);
    QCOMPARE(h.confirmations, 1);
    QCOMPARE(h.password, QStringLiteral("1234"));
}

QTEST_MAIN(PasswordPromptViewTest)
#include "password_prompt_view_test.moc"
