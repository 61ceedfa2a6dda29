// The readers of a document's storage and the insertion outside its history, against what Qt's
// public API says of the same document. The build runs it on whichever path it compiled (Qt's
// private storage, or the public fallback under ORVANTEL_PUBLIC_QT_TEXT or another Qt).
#include "ui/raw_text_runs.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace orvantel;

namespace {

// What a document went through: its storage keeps deleted text for undo, and its runs stop being
// in the order the text was typed.
enum class Edits { none, cutAndPastedAhead, undoneAndRedone, typedAfterBreaks };

void edit(QTextDocument& document, Edits edits) {
    QTextCursor cursor(&document);
    switch (edits) {
    case Edits::none:
        break;
    case Edits::cutAndPastedAhead: {
        cursor.setPosition(document.characterCount() / 3);
        cursor.setPosition(document.characterCount() / 2, QTextCursor::KeepAnchor);
        const QString cut = cursor.selectedText();
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(cut);
        cursor.setPosition(1);
        cursor.insertText(QStringLiteral("\u00A0ahead\u2028"));
        break;
    }
    case Edits::undoneAndRedone:
        cursor.setPosition(document.characterCount() / 4);
        cursor.setPosition(document.characterCount() / 4 * 3, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(QStringLiteral("replaced\nlines\n"));
        document.undo();
        document.redo();
        document.undo();
        break;
    case Edits::typedAfterBreaks:
        cursor.movePosition(QTextCursor::End);
        for (const QString& typed : {QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("\nb\n")})
            cursor.insertText(typed);
        break;
    }
}

QString lines(int count) {
    QString text;
    for (int line = 0; line < count; ++line)
        text += QStringLiteral("line %1 caf\u00E9 \U0001F600\n").arg(line);
    return text;
}

} // namespace

class RawTextRunsTest : public QObject {
    Q_OBJECT

private slots:
    void runsMakeTheRawText_data();
    void runsMakeTheRawText();
    void runsStopWhenTold();
    void insertionKeepsTheUsersHistory();
    void insertionIntoADocumentWithoutHistory();
};

// clang-format off
void RawTextRunsTest::runsMakeTheRawText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("edits");
    const auto row = [](const char* name, const QString& text, Edits edits) {
        QTest::newRow(name) << text << int(edits);
    };
    row("empty", QString(), Edits::none);
    row("one line", QStringLiteral("one line"), Edits::none);
    row("no-break space, separators, emoji", QStringLiteral("a\u00A0b\u2028c \U0001F600\nd\u2029e\n"), Edits::none);
    row("cut and pasted ahead", lines(2000), Edits::cutAndPastedAhead);
    row("undone and redone", lines(2000), Edits::undoneAndRedone);
    row("typed after line breaks", QStringLiteral("start\nmiddle"), Edits::typedAfterBreaks);
}
// clang-format on

void RawTextRunsTest::runsMakeTheRawText() {
    QFETCH(QString, text);
    QFETCH(int, edits);
    QTextDocument document;
    document.setPlainText(text);
    edit(document, Edits(edits));

    QString joined;
    forEachRawTextRun(document, [&](QStringView run) {
        joined += run;
        return true;
    });
    QCOMPARE(joined, document.toRawText());

    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString blockText;
        forEachBlockTextRun(block, [&](qsizetype offset, QStringView run) {
            QCOMPARE(offset, blockText.size()); // in order, without gaps
            blockText += run;
        });
        QCOMPARE(blockText, block.text());
    }
}

void RawTextRunsTest::runsStopWhenTold() {
    QTextDocument document;
    document.setPlainText(lines(2000));
    edit(document, Edits::cutAndPastedAhead);
    int calls = 0;
    forEachRawTextRun(document, [&](QStringView) { return ++calls < 1; });
    QCOMPARE(calls, 1);
}

void RawTextRunsTest::insertionKeepsTheUsersHistory() {
    // The user typed; the text that comes in after is no step of theirs.
    QTextDocument document;
    document.setPlainText(QStringLiteral("first\n"));
    QTextCursor typing(&document);
    typing.movePosition(QTextCursor::End);
    typing.insertText(QStringLiteral("typed "));
    typing.insertBlock();
    typing.insertText(QStringLiteral("more"));
    const int steps = document.availableUndoSteps();
    QVERIFY(steps > 0);

    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    insertOutsideHistory(end, QStringLiteral("\ncame in\nafter"));
    QCOMPARE(document.toPlainText(), QStringLiteral("first\ntyped \nmore\ncame in\nafter"));
    QCOMPARE(document.availableUndoSteps(), steps);
    QVERIFY(!document.isRedoAvailable());
    QCOMPARE(end.position(), document.characterCount() - 1); // moved along with its insertion

    // Undo takes back what was typed and nothing of what came in; redo brings it back.
    while (document.isUndoAvailable())
        document.undo();
    QCOMPARE(document.toPlainText(), QStringLiteral("first\n\ncame in\nafter"));
    while (document.isRedoAvailable())
        document.redo();
    QCOMPARE(document.toPlainText(), QStringLiteral("first\ntyped \nmore\ncame in\nafter"));
}

void RawTextRunsTest::insertionIntoADocumentWithoutHistory() {
    for (const bool undoRedo : {true, false}) {
        QTextDocument document;
        document.setUndoRedoEnabled(undoRedo);
        document.setPlainText(QStringLiteral("opened"));
        QTextCursor end(&document);
        end.movePosition(QTextCursor::End);
        insertOutsideHistory(end, QStringLiteral(" text"));
        QCOMPARE(document.toPlainText(), QStringLiteral("opened text"));
        QVERIFY(!document.isUndoAvailable());
        QVERIFY(!document.isRedoAvailable());
    }
}

QTEST_MAIN(RawTextRunsTest)
#include "raw_text_runs_test.moc"
