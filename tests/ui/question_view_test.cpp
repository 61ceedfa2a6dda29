/*
 * Checks the view that puts a question to the user: which answers each kind offers, which one
 * Return gives, and how the title and detail are worded. Each test builds a question value with
 * the helper below and hands it to a view together with a callback. Answers come back through that
 * callback, and the wording is read from the labels or straight from the static titleText. The
 * enums travel through the data tables as ints and are cast back in the tests.
 */
#include "ui/question_view.h"
#include "widget_test_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace orvantel;

namespace {

using Question = AppState::Question;
using Answer = Question::Answer;
using Kind = Question::Kind;
using Cause = SaveResult::Cause;

// The defaults let a test spell out just the parts it is about. An empty name stands for a
// document without a file name.
Question question(Kind kind, const QString& name = QStringLiteral("notes.kryp"), Cause cause = Cause::other,
                  const QString& description = QString()) {
    return Question{kind, name, cause, description};
}

} // namespace

class QuestionViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppearance(test::Appearance::light); }

    // clang-format off
    void eachQuestionOffersItsAnswers_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("defaultAnswer");
        QTest::newRow("unsaved changes") << int(Kind::unsavedChanges)
            << QList<int>{int(Answer::save), int(Answer::discard), int(Answer::cancel)} << int(Answer::save);
        QTest::newRow("save failed") << int(Kind::saveFailed)
            << QList<int>{int(Answer::saveElsewhere), int(Answer::cancel)} << int(Answer::saveElsewhere);
        // Cancel is the default here, so a Return pressed in haste does not replace what the other
        // program wrote.
        QTest::newRow("file changed") << int(Kind::fileChanged)
            << QList<int>{int(Answer::replace), int(Answer::saveElsewhere), int(Answer::cancel)} << int(Answer::cancel);
    }
    // clang-format on

    void eachQuestionOffersItsAnswers() {
        QFETCH(int, kind);
        QFETCH(QList<int>, answers);
        QFETCH(int, defaultAnswer);
        QList<int> given;
        // The callback just records, so the buttons can be clicked one after another on the same
        // view.
        QuestionView view(question(Kind(kind)), [&](Answer answer) { given.append(int(answer)); });
        QVERIFY(test::showActive(view));
        // Catches a surplus button, which the loop below would not look for.
        QCOMPARE(view.findChildren<QPushButton*>().size(), answers.size());
        for (const int answer : answers) {
            QPushButton* button = view.button(Answer(answer));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(given, answers);
        QCOMPARE(view.defaultButton(), view.button(Answer(defaultAnswer)));
        // Return presses the focused button, at first the default.
        given.clear();
        view.defaultButton()->setFocus();
        QTest::keyClick(view.defaultButton(), Qt::Key_Return);
        // Exactly one entry: Return must not answer twice.
        QCOMPARE(given, QList<int>{defaultAnswer});
    }

    // clang-format off
    void failuresAreNamedInPlainWords_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("words");
        QTest::newRow("disk full") << int(Cause::diskFull) << "No space left on device" << "The disk is full.";
        QTest::newRow("folder gone") << int(Cause::folderMissing) << "No such file or directory" << "The folder no longer exists.";
        QTest::newRow("read-only") << int(Cause::readOnly) << "Permission denied" << "The file is read-only.";
        // Same description as the row above but other words, so the wording has to follow the
        // cause and not the system's text.
        QTest::newRow("no permission") << int(Cause::noPermission) << "Permission denied" << "You have no permission to save in this folder.";
        QTest::newRow("too large") << int(Cause::tooLarge) << "File too large" << "The file would be larger than this system allows.";
        // Without a cause of its own, the description itself is shown.
        QTest::newRow("anything else") << int(Cause::other) << "Compression failed" << "Compression failed";
    }
    // clang-format on

    void failuresAreNamedInPlainWords() {
        QFETCH(int, cause);
        QFETCH(QString, description);
        QFETCH(QString, words);
        // The callback may stay empty because no button is pressed in this test.
        QuestionView view(question(Kind::saveFailed, QStringLiteral("notes.kryp"), Cause(cause), description), {});
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("“notes.kryp” could not be saved."));
        // The line break in the comparison makes the words a complete first line, with more text
        // allowed below.
        QVERIFY2(view.detailLabel()->text().startsWith(words + u'\n'), qPrintable(view.detailLabel()->text()));
    }

    void titlesNameTheDocument() {
        QCOMPARE(QuestionView::titleText(question(Kind::unsavedChanges)),
                 QStringLiteral("Do you want to save the changes to “notes.kryp”?"));
        QCOMPARE(QuestionView::titleText(question(Kind::unsavedChanges, QString())),
                 QStringLiteral("Do you want to save the changes to this document?"));
        QCOMPARE(QuestionView::titleText(question(Kind::fileChanged)),
                 QStringLiteral("“notes.kryp” was changed by another program."));
    }
};

QTEST_MAIN(QuestionViewTest)
#include "question_view_test.moc"
