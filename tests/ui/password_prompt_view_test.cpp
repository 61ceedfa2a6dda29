#include "ui/password_prompt_view.h"
#include "widget_test_support.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvantel;

namespace {

// A prompt inside a dialog, as its presenter shows it, with its password held by the harness.
struct PromptHarness {
    QString password;
    int confirmations = 0;
    QDialog dialog;
    PasswordPromptView* prompt = nullptr;

    PromptHarness(bool isNewDocument, const QString& errorMessage) {
        Binding<QString> binding([this] { return password; }, [this](const QString& value) { password = value; });
        prompt = new PasswordPromptView(binding, isNewDocument, errorMessage, [this] { ++confirmations; });
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(prompt);
    }

    bool show() {
        if (!test::showActive(dialog))
            return false;
        prompt->passwordField()->setFocus();
        return true;
    }

    bool errorShown() const { return prompt->errorLabel()->isVisibleTo(prompt); }
};

} // namespace

class PasswordPromptViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    void confirmIsEnabledByAnyCharacter_data();
    void confirmIsEnabledByAnyCharacter();
    void titleFollowsTheDocument_data();
    void titleFollowsTheDocument();
    void errorLineIsPresentOnlyWithAMessage();
    void returnRunsNothing();
    void theFieldIsMaskedAndBound();
    void clearingEmptiesFieldAndBinding();
};

void PasswordPromptViewTest::confirmIsEnabledByAnyCharacter_data() {
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty, new document") << true << QString() << QString() << 0 << false;
    QTest::newRow("empty, existing document") << false << QString() << QString() << 0 << false;
    QTest::newRow("empty, with an error") << false << QStringLiteral("Incorrect password or corrupted file") << QString()
                                          << 0 << false;
    QTest::newRow("a single space") << true << QString() << QStringLiteral(" ") << 0 << true;
    QTest::newRow("a word") << false << QString() << QStringLiteral("secret") << 0 << true;
    QTest::newRow("typed and erased") << true << QString() << QStringLiteral("ab") << 2 << false;
}

void PasswordPromptViewTest::confirmIsEnabledByAnyCharacter() {
    QFETCH(bool, isNewDocument);
    QFETCH(QString, errorMessage);
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(bool, enabled);
    PromptHarness h(isNewDocument, errorMessage);
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), typed);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(h.prompt->passwordField(), Qt::Key_Backspace);
    QCOMPARE(h.prompt->confirmButton()->isEnabled(), enabled);
    QTest::mouseClick(h.prompt->confirmButton(), Qt::LeftButton);
    QCOMPARE(h.confirmations, enabled ? 1 : 0);
    QVERIFY(h.dialog.isVisible()); // the prompt never closes itself
}

void PasswordPromptViewTest::titleFollowsTheDocument_data() {
    QTest::addColumn<bool>("isNewDocument");
    QTest::addColumn<QString>("title");
    QTest::newRow("new document") << true << QStringLiteral("Set a password");
    QTest::newRow("existing document") << false << QStringLiteral("Enter password");
}

void PasswordPromptViewTest::titleFollowsTheDocument() {
    QFETCH(bool, isNewDocument);
    QFETCH(QString, title);
    PromptHarness h(isNewDocument, QString());
    QCOMPARE(h.prompt->titleLabel()->text(), title);
    // One field, even when a new password is being set, and no cancel button.
    QCOMPARE(h.prompt->findChildren<QLineEdit*>().size(), 1);
    QCOMPARE(h.prompt->findChildren<QPushButton*>().size(), 1);
    QCOMPARE(h.prompt->confirmButton()->text(), QStringLiteral("Confirm"));
    h.prompt->updateView(!isNewDocument, QString());
    QVERIFY(h.prompt->titleLabel()->text() != title);
}

void PasswordPromptViewTest::errorLineIsPresentOnlyWithAMessage() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QCOMPARE(h.prompt->size(), QSize(300, 150));
    QVERIFY(!h.errorShown());
    const int gapWithout = h.prompt->confirmButton()->y() - h.prompt->passwordField()->geometry().bottom();

    h.prompt->updateView(false, QStringLiteral("Incorrect password or corrupted file"));
    QCoreApplication::processEvents();
    QVERIFY(h.errorShown());
    QCOMPARE(h.prompt->errorLabel()->text(), QStringLiteral("Incorrect password or corrupted file"));
    QCOMPARE(h.prompt->size(), QSize(300, 150));
    const QRect field = h.prompt->passwordField()->geometry();
    const QRect error = h.prompt->errorLabel()->geometry().translated(h.prompt->errorLabel()->parentWidget()->pos());
    const QRect button = h.prompt->confirmButton()->geometry();
    QVERIFY(error.top() >= field.bottom() + 5);
    QVERIFY(error.bottom() < button.top());
    const QColor red = h.prompt->errorLabel()->palette().color(QPalette::WindowText);
    QVERIFY(red.red() > 200 && red.green() < 90 && red.blue() < 90);

    h.prompt->updateView(false, QString());
    QCoreApplication::processEvents();
    QVERIFY(!h.errorShown());
    QCOMPARE(h.prompt->confirmButton()->y() - h.prompt->passwordField()->geometry().bottom(), gapWithout);
}

void PasswordPromptViewTest::returnRunsNothing() {
    PromptHarness h(true, QString());
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), QStringLiteral("pw"));
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_Return);
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_Enter);
    QCOMPARE(h.confirmations, 0);
    QVERIFY(h.dialog.isVisible());
    QCOMPARE(h.dialog.result(), 0);
    QVERIFY(!h.prompt->confirmButton()->isDefault());
    QVERIFY(!h.prompt->confirmButton()->autoDefault());
}

void PasswordPromptViewTest::theFieldIsMaskedAndBound() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QCOMPARE(h.prompt->passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(h.prompt->passwordField()->placeholderText(), QStringLiteral("Enter Password"));
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_A);
    QCOMPARE(h.password, QStringLiteral("a"));
    QTest::keyClick(h.prompt->passwordField(), Qt::Key_B);
    QCOMPARE(h.password, QStringLiteral("ab"));
    // The presenter's value shows when the prompt is rebuilt.
    h.password = QStringLiteral("xyz");
    h.prompt->updateView(false, QString());
    QCOMPARE(h.prompt->passwordField()->text(), QStringLiteral("xyz"));
}

void PasswordPromptViewTest::clearingEmptiesFieldAndBinding() {
    PromptHarness h(false, QString());
    QVERIFY(h.show());
    QTest::keyClicks(h.prompt->passwordField(), QStringLiteral("secret"));
    h.prompt->clearPassword();
    QCOMPARE(h.prompt->passwordField()->text(), QString());
    QCOMPARE(h.password, QString());
    QVERIFY(!h.prompt->confirmButton()->isEnabled());
}

QTEST_MAIN(PasswordPromptViewTest)
#include "password_prompt_view_test.moc"
