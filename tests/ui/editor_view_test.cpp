#include "document/encrypted_document_file.h"
#include "emoji_cases.h"
#include "paragraph_direction_cases.h"
#include "ui/editor_view.h"
#include "widget_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantel;
using orvantel::test::Appearance;

// Lets the highlight rows carry a list of ranges through addColumn() and QFETCH, which move values
// by their metatype. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(QList<orvantel::TextMatch>)

namespace {

using Ranges = QList<TextMatch>;

// An editor wired to a document state the way the content view wires it: every change
// announcement updates the editor once, on the next turn of the event loop.
struct EditorHarness {
    test::StateFixture fixture;
    AppState& state = fixture.state;
    QString search;
    std::unique_ptr<EditorView> editor;
    bool updatePending = false;
    QTemporaryDir folder;
    int opened = 0;

    EditorHarness() {
        editor = std::make_unique<EditorView>(EditorTextBinding::of(state), 14);
        QObject::connect(&state, &AppState::objectWillChange, editor.get(), [this] {
            if (std::exchange(updatePending, true))
                return;
            QMetaObject::invokeMethod(
                editor.get(),
                [this] {
                    updatePending = false;
                    editor->updateView(search);
                },
                Qt::QueuedConnection);
        });
        editor->resize(600, 400);
        editor->updateView(search);
    }

    bool show() { return test::showActive(*editor); }

    // Sets the text on the state and not on the editor, which makes it a change from elsewhere. On
    // return the queued update has run and the editor shows the text.
    void setText(const QString& text) {
        state.setText(text);
        settle();
    }

    // `text` opened from a file, as the user opens a document: the editor takes it as it was
    // decrypted and converts it as it goes in.
    bool open(const QString& text) {
        if (!folder.isValid())
            return false;
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("opened %1.kryp").arg(++opened)));
        const QString password = QStringLiteral("opened");
        if (writeEncryptedDocument(url, text, password))
            return false;
        state.requestOpen(url);
        if (!state.showPasswordPrompt())
            return false;
        state.confirmPassword(password);
        // The open finishes on the main queue, the editor's update on a turn after.
        const auto shown = [&] {
            return state.currentFileURL() == url && editor->textSync()->knownRevision() == state.textRevision();
        };
        for (int turn = 0; turn < 100 && !shown(); ++turn)
            settle();
        return shown();
    }

    // `text` as opened from a file, or as set from elsewhere.
    bool fill(const QString& text, bool fromFile) {
        if (fromFile)
            return open(text);
        setText(text);
        return true;
    }

    // The text, and the turns of the event loop that take a long one in whole.
    bool setWholeText(const QString& text) {
        setText(text);
        for (int turns = 0; editor->isFilling(); ++turns) {
            if (turns > 1'000'000)
                return false;
            settle();
        }
        return true;
    }

    // Calls the editor directly, so the highlights can be read right away without a turn of the
    // event loop.
    void setSearch(const QString& text) {
        search = text;
        editor->updateView(search);
    }

    static void settle() { QCoreApplication::processEvents(); }

    // Every character format in the document, as stored (not as drawn).
    QList<QTextCharFormat> storedFormats() const {
        QList<QTextCharFormat> formats;
        // Visits every run of equal format, block by block. Empty lines have no runs and add
        // nothing, and highlights drawn as extra selections do not appear here.
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                formats.append(it.fragment().charFormat());
        return formats;
    }
};

} // namespace

class EditorViewTest : public QObject {
    Q_OBJECT

    // Each fill case twice: the text set from elsewhere (held in UTF-16), and opened from a file
    // (held as it was decrypted, in UTF-8).
    static void fromFileOrNot() {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("set") << false;
        QTest::newRow("opened from a file") << true;
    }

private slots:
    // highlightColourFollowsTheAppearance switches to dark and returns to this setting when it is
    // done.
    void initTestCase() { test::useAppearance(Appearance::light); }

    void typingReachesTheDocumentText();
    void paragraphsFollowTheirTextsDirection_data() { test::paragraphDirectionCases(); }
    void paragraphsFollowTheirTextsDirection();
    void emojiInColour();
    void typingKeepsTheEditorsOwnTextAndHistory();
    void undoAndRedoAreTheEditorsOwn();
    void editingKeepsTheLineEndings_data();
    void editingKeepsTheLineEndings();
    void linesKeepTheirEndingsThroughEdits_data();
    void linesKeepTheirEndingsThroughEdits();
    void typingStaysOneUndoStepNextToMarkedLines();
    void aChangeFromElsewhereReplacesTheWholeText();
    void pasteInsertsPlainText_data();
    void pasteInsertsPlainText();
    void copyGivesPlainTextOnly_data();
    void copyGivesPlainTextOnly();
    void aPasteThatWouldNotFitIsRefused();
    void highlights_data();
    void highlights();
    void typingCreatesAndRemovesHighlights();
    void changingTheSearchLeavesNoStaleHighlight();
    void highlightsStayOutOfTheDocument();
    void scrollingHighlightsWhatComesIntoView();
    void highlightColourFollowsTheAppearance_data();
    void highlightColourFollowsTheAppearance();
    void theEditorLooksLikeAPlainTextView();
    void longLinesWrapAtTheViewsWidth();
    void editingTheWidestLineKeepsTheTextAsWideAsTheView();
    void caretAndSelectionFollowWrappedLines();
    void inputMethodTextReachesTheDocument();
    void textInPiecesIsTheWholeText_data();
    void textInPiecesIsTheWholeText();
    void savedPiecesDecryptToTheDocumentsText_data();
    void savedPiecesDecryptToTheDocumentsText();
    void largeMixedTextSavesByteExact();
    void anOpenedTextGoesInWhileTheWindowAnswers_data() { fromFileOrNot(); }
    void anOpenedTextGoesInWhileTheWindowAnswers();
    void editsDuringTheFillLandWhereTyped_data();
    void editsDuringTheFillLandWhereTyped();
    void selectAllAndCopyDuringTheFillTakeEverything_data() { fromFileOrNot(); }
    void selectAllAndCopyDuringTheFillTakeEverything();
    void replacingEverythingDuringTheFillTakesTheRestToo_data();
    void replacingEverythingDuringTheFillTakesTheRestToo();
    void lineEndingsSurviveTheFill_data() { fromFileOrNot(); }
    void lineEndingsSurviveTheFill();
    void anOpenedTextArrivesWhole_data();
    void anOpenedTextArrivesWhole();
    void theScrollBarCoversTheWholeTextDuringTheFill_data() { fromFileOrNot(); }
    void theScrollBarCoversTheWholeTextDuringTheFill();
    void eachTurnOfTheFillChangesOnlyWhatItAdds_data();
    void eachTurnOfTheFillChangesOnlyWhatItAdds();
    void textSyncIgnoresOtherSenders();
    void closingTheEditorKeepsItsText();
};

void EditorViewTest::typingReachesTheDocumentText() {
    EditorHarness h;
    QVERIFY(h.show());
    // Counts changes of the text's revision, one for each keystroke, although no update of the
    // editor has run in between.
    QSignalSpy revisions(&h.state, &AppState::textRevisionChanged);
    QTest::keyClicks(h.editor.get(), QStringLiteral("Hi"));
    QCOMPARE(revisions.count(), 2); // announced per keystroke, before any render
    // Return starts a new block in the document, which the state's text shows as "\n".
    QTest::keyClick(h.editor.get(), Qt::Key_Return);
    // A no-break space and a line separator are characters of the text like any other.
    for (const QString& character : {QStringLiteral("a"), QStringLiteral("\u00A0"), QStringLiteral("b"),
                                     QStringLiteral("\u2028"), QStringLiteral("c")})
        QTest::sendKeyEvent(QTest::Click, h.editor.get(), Qt::Key_unknown, character, Qt::NoModifier);
    // QTextDocument::toPlainText() would turn the no-break space into a plain space and the line
    // separator into a line break, so the state's text must be read in another way.
    QCOMPARE(h.state.text(), QStringLiteral("Hi\na\u00A0b\u2028c"));
}

// After typing, the queued update finds a state that has changed, but by the editor itself. It
// must see that and not assign the text again.
void EditorViewTest::typingKeepsTheEditorsOwnTextAndHistory() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("start"));
    h.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.editor.get(), QStringLiteral(" more"));
    // The update that could replace the text runs here, so the checks have to come after it.
    h.settle();
    // A replacement would have reset both the caret and the undo history.
    QCOMPARE(h.editor->textCursor().position(), 10);
    QVERIFY(h.editor->document()->isUndoAvailable());
    QCOMPARE(h.editor->toPlainText(), QStringLiteral("start more"));
}

// clang-format off
void EditorViewTest::editingKeepsTheLineEndings_data() {
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("afterTypingAtTheEnd");
    QTest::addColumn<QString>("afterANewLine");
    QTest::newRow("unix") << QStringLiteral("one\ntwo\n") << QStringLiteral("one\ntwo\n!") << QStringLiteral("one\ntwo\n!\n?");
    QTest::newRow("windows") << QStringLiteral("one\r\ntwo\r\n") << QStringLiteral("one\r\ntwo\r\n!") << QStringLiteral("one\r\ntwo\r\n!\r\n?");
    QTest::newRow("old mac") << QStringLiteral("one\rtwo\r") << QStringLiteral("one\rtwo\r!") << QStringLiteral("one\rtwo\r!\r?");
    QTest::newRow("mixed, tied") << QStringLiteral("one\r\ntwo\nthree") << QStringLiteral("one\r\ntwo\nthree!") << QStringLiteral("one\r\ntwo\nthree!\n?");
    QTest::newRow("mixed") << QStringLiteral("a\r\nb\rc\nd") << QStringLiteral("a\r\nb\rc\nd!") << QStringLiteral("a\r\nb\rc\nd!\n?");
    QTest::newRow("mostly crlf") << QStringLiteral("a\r\nb\nc\r\n\r\r\n") << QStringLiteral("a\r\nb\nc\r\n\r\r\n!") << QStringLiteral("a\r\nb\nc\r\n\r\r\n!\r\n?");
    QTest::newRow("cr before a break") << QStringLiteral("a\r\r\nb\n\r") << QStringLiteral("a\r\r\nb\n\r!") << QStringLiteral("a\r\r\nb\n\r!\r?");
    QTest::newRow("paragraph and line separators") << QStringLiteral("a\u2029b\u2028c\nd") << QStringLiteral("a\u2029b\u2028c\nd!") << QStringLiteral("a\u2029b\u2028c\nd!\n?");
    QTest::newRow("frame characters") << QStringLiteral("a\uFDD0b\uFDD1c") << QStringLiteral("a\uFDD0b\uFDD1c!") << QStringLiteral("a\uFDD0b\uFDD1c!\n?");
    QTest::newRow("no line break") << QStringLiteral("one") << QStringLiteral("one!") << QStringLiteral("one!\n?");
}
// clang-format on

void EditorViewTest::editingKeepsTheLineEndings() {
    QFETCH(QString, opened);
    QFETCH(QString, afterTypingAtTheEnd);
    QFETCH(QString, afterANewLine);
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(opened);
    h.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.editor.get(), QStringLiteral("!"));
    QCOMPARE(h.state.text(), afterTypingAtTheEnd);
    QTest::keyClick(h.editor.get(), Qt::Key_Return);
    QTest::keyClicks(h.editor.get(), QStringLiteral("?"));
    QCOMPARE(h.state.text(), afterANewLine);
}

// clang-format off
void EditorViewTest::linesKeepTheirEndingsThroughEdits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor"); // of a selection up to the position; -1: none
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    const QString mixed = QStringLiteral("a\r\nb\rc\nd");
    // In "a\r\nb\rc\nd": a at 0, b at 2, c at 4, d at 6.
    QTest::newRow("new line at the end of b") << mixed << -1 << 3 << int(Qt::Key_Return) << QStringLiteral("a\r\nb\n\rc\nd");
    QTest::newRow("new line before b") << mixed << -1 << 2 << int(Qt::Key_Return) << QStringLiteral("a\r\n\nb\rc\nd");
    QTest::newRow("b joined to a") << mixed << -1 << 2 << int(Qt::Key_Backspace) << QStringLiteral("ab\rc\nd");
    QTest::newRow("c joined to b") << mixed << -1 << 3 << int(Qt::Key_Delete) << QStringLiteral("a\r\nbc\nd");
    QTest::newRow("line b emptied") << mixed << -1 << 3 << int(Qt::Key_Backspace) << QStringLiteral("a\r\n\rc\nd");
    // "\r" and then "\n" would read back as one break, losing the line between.
    QTest::newRow("new line at the start of c") << mixed << -1 << 4 << int(Qt::Key_Return) << QStringLiteral("a\r\nb\r\rc\nd");
    QTest::newRow("lines b and c selected, deleted") << mixed << 2 << 5 << int(Qt::Key_Backspace) << QStringLiteral("a\r\n\nd");
    QTest::newRow("from a into c, typed over") << mixed << 1 << 5 << int(Qt::Key_X) << QStringLiteral("ax\nd");
    // A text of "\n" lines with one "\r\n" among them (a line pasted from another system).
    const QString lf = QStringLiteral("one\ntwo\r\nthree\nfour\n");
    QTest::newRow("lf text, the line after crlf joined") << lf << -1 << 8 << int(Qt::Key_Backspace) << QStringLiteral("one\ntwothree\nfour\n");
    QTest::newRow("lf text, crlf line joined to the one before") << lf << -1 << 4 << int(Qt::Key_Backspace) << QStringLiteral("onetwo\r\nthree\nfour\n");
    QTest::newRow("lf text, the crlf line's end deleted") << lf << -1 << 7 << int(Qt::Key_Delete) << QStringLiteral("one\ntwothree\nfour\n");
    QTest::newRow("lf text, a selection over the crlf") << lf << 5 << 10 << int(Qt::Key_Delete) << QStringLiteral("one\ntree\nfour\n");
}
// clang-format on

void EditorViewTest::linesKeepTheirEndingsThroughEdits() {
    // A line the user did not touch keeps its break wherever the lines around it are edited, and
    // Undo brings every break an edit took out back as it was; Redo takes it out again.
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, key);
    QFETCH(QString, expected);
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(text);
    QTextCursor cursor = h.editor->textCursor();
    cursor.setPosition(anchor >= 0 ? anchor : position);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(cursor);
    QTest::keyClick(h.editor.get(), Qt::Key(key));
    h.settle();
    QCOMPARE(h.state.text(), expected);
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), text);
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    h.settle();
    QCOMPARE(h.state.text(), expected);
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), text);
}

void EditorViewTest::typingStaysOneUndoStepNextToMarkedLines() {
    // Only edits that may take a line break out carry the marks; typed characters still undo as one.
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("one\ntwo\r\nthree\n"));
    QTextCursor cursor = h.editor->textCursor();
    cursor.setPosition(6);
    h.editor->setTextCursor(cursor);
    QTest::keyClicks(h.editor.get(), QStringLiteral("abc"));
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("one\ntwabco\r\nthree\n"));
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("one\ntwo\r\nthree\n"));
    // A shortcut over a selection of those lines that changes nothing adds no step either.
    const int steps = h.editor->document()->availableUndoSteps();
    cursor.setPosition(2);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(cursor);
    QTest::keyClick(h.editor.get(), Qt::Key_C, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.editor->document()->availableUndoSteps(), steps);
}

// Undo and redo change the state's text just as typing does. Settling after each step shows that
// the update that follows does not wipe the history, as redo still works after an undo.
void EditorViewTest::undoAndRedoAreTheEditorsOwn() {
    EditorHarness h;
    QVERIFY(h.show());
    QTest::keyClicks(h.editor.get(), QStringLiteral("abc"));
    h.settle();
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    // The three letters were typed in one go, and Qt joins such typing into one undo step, so a
    // single undo empties the text.
    QCOMPARE(h.state.text(), QString());
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("abc"));
    QCOMPARE(h.editor->toPlainText(), QStringLiteral("abc"));
}

// A text set on the state replaces the editor's text as a whole: the caret goes to 0 and the undo
// history is dropped, so undo cannot bring back text from the document before.
void EditorViewTest::aChangeFromElsewhereReplacesTheWholeText() {
    EditorHarness h;
    QVERIFY(h.show());
    QTest::keyClicks(h.editor.get(), QStringLiteral("typed"));
    h.settle();
    h.setText(QStringLiteral("opened document"));
    QCOMPARE(h.editor->toPlainText(), QStringLiteral("opened document"));
    QCOMPARE(h.editor->textCursor().position(), 0);
    QVERIFY(!h.editor->document()->isUndoAvailable());
    QCOMPARE(h.state.text(), QStringLiteral("opened document"));
    // The same text assigned again is still an assignment from elsewhere.
    QTest::keyClicks(h.editor.get(), QStringLiteral("x"));
    h.settle();
    // The caret was at 0, so the editor now holds "xopened document". Comparing the new text with
    // the one last assigned would show no difference and leave the x standing.
    h.setText(QStringLiteral("opened document"));
    QCOMPARE(h.editor->toPlainText(), QStringLiteral("opened document"));
}

void EditorViewTest::aPasteThatWouldNotFitIsRefused() {
    // Qt's text document does not survive running out of memory while a text goes in: a paste too
    // large for the address space left is refused with a message, and the text stays as it was.
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit leaves AddressSanitizer no room for its shadow memory");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("an address-space limit leaves AddressSanitizer no room for its shadow memory");
#endif
#endif
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("unsaved notes\r\nkept"));
    auto* clip = new QMimeData;
    clip->setText(QStringLiteral("a\n").repeated(5'000'000)); // over a gigabyte in the editor
    QGuiApplication::clipboard()->setMimeData(clip);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
        const rlimit room{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &room) != 0)
            ::_exit(3);
        QString message;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        answer.start(10);
        QTest::keyClick(h.editor.get(), Qt::Key_V, Qt::ControlModifier);
        h.settle();
        const bool said = message == QStringLiteral("There is not enough memory to paste this text.");
        const bool kept = h.state.text() == QStringLiteral("unsaved notes\r\nkept");
        ::_exit(said ? (kept ? 0 : 2) : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the paste ended the process");
    QCOMPARE(WEXITSTATUS(status), 0); // 1: no message; 2: the text changed
}

// clang-format off
void EditorViewTest::pasteInsertsPlainText_data() {
    // Both rows expect the same result, so it must not matter whether the clipboard offers plain
    // text or only HTML.
    QTest::addColumn<bool>("withPlainText");
    QTest::newRow("styled text with a plain alternative") << true;
    QTest::newRow("styled text only") << false;
}
// clang-format on

void EditorViewTest::copyGivesPlainTextOnly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("copied");
    QTest::newRow("lines") << QStringLiteral("one\ntwo\n") << QStringLiteral("one\ntwo\n");
    QTest::newRow("no-break spaces, emoji, a line separator")
        << QStringLiteral("caf\u00E9\u00A0\U0001F600\u2028next\nend")
        << QStringLiteral("caf\u00E9 \U0001F600\nnext\nend");
    QTest::newRow("crlf and lone cr") << QStringLiteral("a\r\nb\rc") << QStringLiteral("a\nb\nc");
}

void EditorViewTest::copyGivesPlainTextOnly() {
    // Qt's own copy also offers HTML and OpenDocument, which it writes out in full the first time
    // anyone asks for the text: minutes for a long document. The editor offers the text alone.
    QFETCH(QString, text);
    QFETCH(QString, copied);
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(text);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(h.editor.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(h.editor.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    QVERIFY(clip != nullptr);
    QCOMPARE(clip->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(clip->text(), copied);
    QCOMPARE(clip->text(), h.editor->document()->toPlainText());
}

void EditorViewTest::pasteInsertsPlainText() {
    QFETCH(bool, withPlainText);
    EditorHarness h;
    QVERIFY(h.show());
    // Not deleted here: setMimeData() hands the object over to the clipboard. It must be filled
    // before that call.
    auto* clip = new QMimeData;
    clip->setHtml(
        QStringLiteral("<h1 style=\"color:red\">Big</h1><p><b>bold</b> <span style=\"font-size:40pt;"
                       "background:blue\">huge</span></p>"));
    if (withPlainText)
        clip->setText(QStringLiteral("Big\nbold huge"));
    QGuiApplication::clipboard()->setMimeData(clip);
    QTest::keyClick(h.editor.get(), Qt::Key_V, Qt::ControlModifier);
    h.settle();
    // The heading and the paragraph become two lines, so with HTML alone the same text has to come
    // out of the markup.
    QCOMPARE(h.state.text(), QStringLiteral("Big\nbold huge"));
    const QFont font = h.editor->font();
    // Asks whether the properties are set at all, not for their values: pasted text without them
    // follows the editor's own font and colours.
    for (const QTextCharFormat& format : h.storedFormats()) {
        QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!format.hasProperty(QTextFormat::BackgroundBrush));
        QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
        QVERIFY(!format.hasProperty(QTextFormat::FontPointSize));
    }
    // A heading level is stored with the block and not with its characters, so storedFormats()
    // would miss it.
    for (QTextBlock block = h.editor->document()->begin(); block.isValid(); block = block.next())
        QCOMPARE(block.blockFormat().headingLevel(), 0);
}

// clang-format off
void EditorViewTest::highlights_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<Ranges>("expected");
    QTest::newRow("one letter in mixed case") << QStringLiteral("Anna and ALMA") << QStringLiteral("a")
                                              << Ranges{{0, 1}, {3, 1}, {5, 1}, {9, 1}, {12, 1}};
    QTest::newRow("three capitals for a small letter") << QStringLiteral("xXx") << QStringLiteral("x")
                                                       << Ranges{{0, 1}, {1, 1}, {2, 1}};
    // Matches do not overlap. After the one at 0 the search goes on at 2, so "aaaa" gives two
    // matches, and in "aaaaa" the last letter stays unmatched.
    QTest::newRow("two letters in a run of four") << QStringLiteral("aaaa") << QStringLiteral("aa")
                                                  << Ranges{{0, 2}, {2, 2}};
    QTest::newRow("two letters in a run of five") << QStringLiteral("aaaaa") << QStringLiteral("aa")
                                                  << Ranges{{0, 2}, {2, 2}};
    QTest::newRow("empty search") << QStringLiteral("anything") << QString() << Ranges{};
    QTest::newRow("no occurrence") << QStringLiteral("anything") << QStringLiteral("zz") << Ranges{};
    // The search text is taken literally; read as a pattern, the dot would match all seven
    // characters.
    QTest::newRow("a dot is only a dot") << QStringLiteral("a.b axb") << QStringLiteral(".") << Ranges{{1, 1}};
    QTest::newRow("accents are not ignored") << QStringLiteral("café cafe") << QStringLiteral("cafe") << Ranges{{5, 4}};
    // Positions and lengths count UTF-16 units, of which this emoji takes two: x is at 0, the
    // first emoji at 1 and 2, y at 3, the second emoji at 4.
    QTest::newRow("emoji") << QStringLiteral("x😀y😀") << QStringLiteral("😀") << Ranges{{1, 2}, {4, 2}};
    // A line break counts as one character, and so does the empty line's: the third word starts at
    // 3 + 1 + 3 + 1 + 1 = 9.
    QTest::newRow("on several lines") << QStringLiteral("Cat\ncat\n\nCAT") << QStringLiteral("cat")
                                      << Ranges{{0, 3}, {4, 3}, {9, 3}};
    // A match may run over a block boundary, so blocks cannot be searched one by one. In
    // "ab\nab\nab" the first match covers 1 to 3 and the next starts at 4.
    QTest::newRow("across a line break") << QStringLiteral("ab\nab\nab") << QStringLiteral("b\na")
                                         << Ranges{{1, 3}, {4, 3}};
    QTest::newRow("the whole text") << QStringLiteral("Word") << QStringLiteral("WORD") << Ranges{{0, 4}};
}
// clang-format on

void EditorViewTest::highlights() {
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(Ranges, expected);
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(text);
    h.setSearch(search);
    // highlightedRanges() covers only what is in view. These texts are a few lines at most, so the
    // whole list can be expected.
    QCOMPARE(h.editor->highlightedRanges(), expected);
    // The same ranges as the one shared whole-text scan.
    QCOMPARE(h.editor->highlightedRanges(), TextSearch(search).all(text));
}

// Keeps the search fixed and changes the text, so the highlights must be worked out again by the
// update that follows typing.
void EditorViewTest::typingCreatesAndRemovesHighlights() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setSearch(QStringLiteral("cat"));
    QTest::keyClicks(h.editor.get(), QStringLiteral("a ca"));
    h.settle();
    QCOMPARE(h.editor->highlightedRanges(), Ranges{});
    // Completes "a cat", in which the word starts at 2.
    QTest::keyClick(h.editor.get(), Qt::Key_T);
    h.settle();
    QCOMPARE(h.editor->highlightedRanges(), (Ranges{{2, 3}}));
    // Moves the caret between a and t, so Backspace removes the a. "a ct" has no match, and the
    // old range must be gone instead of staying on the two letters left.
    QTest::keyClick(h.editor.get(), Qt::Key_Left);
    QTest::keyClick(h.editor.get(), Qt::Key_Backspace);
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("a ct"));
    QCOMPARE(h.editor->highlightedRanges(), Ranges{});
}

void EditorViewTest::changingTheSearchLeavesNoStaleHighlight() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("note 😀 to self 😀"));
    h.setSearch(QStringLiteral("😀"));
    // "note " puts the first emoji at 5. It takes two units and " to self " takes nine, so the
    // second one is at 16.
    QCOMPARE(h.editor->highlightedRanges(), (Ranges{{5, 2}, {16, 2}}));
    // The new match is elsewhere and has another length, so a range left over from the emoji
    // search would show up in the list.
    h.setSearch(QStringLiteral("note"));
    QCOMPARE(h.editor->highlightedRanges(), (Ranges{{0, 4}}));
    h.setSearch(QString());
    QCOMPARE(h.editor->highlightedRanges(), Ranges{});
}

// Highlights are laid over the text when it is drawn. If they were stored as formats, each search
// would add an undo step and leave a background in the document.
void EditorViewTest::highlightsStayOutOfTheDocument() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("one two one"));
    h.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.editor.get(), QStringLiteral(" one"));
    h.settle();
    // Taken after the typing and before the search, so that any rise is due to the highlighting.
    const int undoSteps = h.editor->document()->availableUndoSteps();
    h.setSearch(QStringLiteral("one"));
    QCOMPARE(h.editor->highlightedRanges().size(), 3);
    QCOMPARE(h.editor->document()->availableUndoSteps(), undoSteps);
    for (const QTextCharFormat& format : h.storedFormats())
        QVERIFY(!format.hasProperty(QTextFormat::BackgroundBrush));
    QCOMPARE(h.state.text(), QStringLiteral("one two one one"));
    // One undo takes back the typing, not a highlight.
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("one two one"));
}

// The text has 3000 matches, one per line, but only those near the visible lines are highlighted.
// Each list is compared with the matching stretch of the full scan, so a gap or a wrong position
// inside the view fails.
void EditorViewTest::scrollingHighlightsWhatComesIntoView() {
    EditorHarness h;
    QVERIFY(h.show());
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(QStringLiteral("line %1 holds a Needle").arg(i));
    const QString text = lines.join(u'\n');
    h.setText(text);
    h.setSearch(QStringLiteral("needle"));
    const Ranges all = TextSearch(QStringLiteral("needle")).all(text);

    const Ranges atTop = h.editor->highlightedRanges();
    QVERIFY(!atTop.isEmpty());
    // Far fewer than 3000: the point is that the work stays bound to the view, not the exact
    // number of lines that fit.
    QVERIFY(atTop.size() < 200);
    // At the top the list must be the beginning of the full scan; with 30 highlights, for
    // instance, it equals the first 30 matches.
    QCOMPARE(atTop, all.mid(0, atTop.size()));

    QTest::keyClick(h.editor.get(), Qt::Key_End, Qt::ControlModifier);
    h.settle();
    const Ranges atEnd = h.editor->highlightedRanges();
    QVERIFY(!atEnd.isEmpty());
    QCOMPARE(atEnd.last(), all.last());
    // At the end it must be the tail of the full scan: with 30 highlights, the matches from 2970
    // on.
    QCOMPARE(atEnd, all.mid(all.size() - atEnd.size()));

    // No turn of the event loop follows, so moving the scroll bar must itself refresh the
    // highlights.
    h.editor->verticalScrollBar()->setValue(h.editor->verticalScrollBar()->maximum() / 2);
    const Ranges middle = h.editor->highlightedRanges();
    QVERIFY(!middle.isEmpty());
    // In the middle neither end is known. The first highlight is looked up in the full scan, and
    // the rest must follow it without a gap.
    QCOMPARE(middle, all.mid(all.indexOf(middle.first()), middle.size()));
    QVERIFY(middle.first().position > atTop.last().position);

    // A taller view shows more lines, and their matches too.
    h.editor->resize(600, 900);
    // Lets the resize take effect. The first visible line may differ afterwards, so its place in
    // the full scan is looked up again.
    QCoreApplication::processEvents();
    const Ranges taller = h.editor->highlightedRanges();
    QVERIFY(taller.size() > middle.size());
    QCOMPARE(taller, all.mid(all.indexOf(taller.first()), taller.size()));
}

// clang-format off
void EditorViewTest::highlightColourFollowsTheAppearance_data() {
    // Carries the appearance itself, so the test can switch to it while the editor is open.
    QTest::addColumn<Appearance>("appearance");
    QTest::addColumn<QColor>("yellow");
    QTest::newRow("light") << Appearance::light << QColor(0xFF, 0xCC, 0x00);
    QTest::newRow("dark") << Appearance::dark << QColor(0xFF, 0xD6, 0x0A);
}
// clang-format on

void EditorViewTest::highlightColourFollowsTheAppearance() {
    QFETCH(Appearance, appearance);
    QFETCH(QColor, yellow);
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("find me"));
    h.setSearch(QStringLiteral("me"));
    test::useAppearance(appearance); // changed while the editor is shown
    QCoreApplication::processEvents();
    // Read from the extra selections, which is where the highlights live. "find me" holds one
    // match, so there is exactly one.
    const QList<QTextEdit::ExtraSelection> selections = h.editor->extraSelections();
    QCOMPARE(selections.size(), 1);
    QCOMPARE(selections.first().format.background().color(), yellow);
    // The appearance belongs to the whole application and not to this editor, so the tests that
    // follow would otherwise run in the dark one.
    test::useAppearance(Appearance::light);
}

void EditorViewTest::theEditorLooksLikeAPlainTextView() {
    EditorHarness h;
    // The 14 given to the editor by the harness is a size in pixels, not in points.
    QCOMPARE(h.editor->font().pixelSize(), 14);
    QCOMPARE(h.editor->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    QCOMPARE(h.editor->frameShape(), QFrame::NoFrame);
    QCOMPARE(h.editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The horizontal bar can stay off because lines wrap at the view's width; the layout tests
    // below check that nothing sticks out.
    QCOMPARE(h.editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(h.editor->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(h.editor->isUndoRedoEnabled());
    QVERIFY(!h.editor->isReadOnly());
}

namespace {

// One paragraph of prose long enough to wrap several times in a 600 pixel view.
QString longParagraph(int words) {
    QStringList list;
    // Every seventh word, from number 3 on (3, 10, 17 and so forth), is the longer "meadowlands",
    // so words differ in width while the text is the same on every run.
    for (int i = 0; i < words; ++i)
        list.append(i % 7 == 3 ? QStringLiteral("meadowlands") : QStringLiteral("word%1").arg(i));
    return list.join(u' ');
}

} // namespace

void EditorViewTest::longLinesWrapAtTheViewsWidth() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(longParagraph(120) + QStringLiteral("\nshort\n") + longParagraph(60));
    // Paints now and not on some later turn, so the first lines are laid out before they are
    // measured.
    h.editor->viewport()->repaint();
    const auto linesOf = [&](int blockNumber) {
        QTextBlock block = h.editor->document()->findBlockByNumber(blockNumber);
        h.editor->document()->documentLayout()->blockBoundingRect(block); // lays it out when it is not yet
        return block.layout()->lineCount();
    };
    const auto check = [&] {
        // The document keeps a margin on both sides, so a line has the viewport's width less two
        // margins.
        const qreal room = h.editor->viewport()->width() - 2 * h.editor->document()->documentMargin();
        for (QTextBlock block = h.editor->document()->begin(); block.isValid(); block = block.next()) {
            // Blocks out of view may not have been laid out yet, and would report no lines to
            // check without this call.
            h.editor->document()->documentLayout()->blockBoundingRect(block);
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= room);
        }
        QCOMPARE(h.editor->horizontalScrollBar()->maximum(), 0);
    };
    check();
    // Block 0 is the paragraph of 120 words and block 1 is "short", which must stay on one line.
    const int narrowLines = linesOf(0);
    QVERIFY(narrowLines > 3);
    QCOMPARE(linesOf(1), 1);
    const int narrowScroll = h.editor->verticalScrollBar()->maximum();

    h.editor->resize(1200, 400);
    QCoreApplication::processEvents();
    h.editor->viewport()->repaint();
    check();
    // Fewer lines than before, so the text was wrapped again for the wider view; still more than
    // one, so it has not simply stopped wrapping.
    QVERIFY(linesOf(0) < narrowLines);
    QVERIFY(linesOf(0) > 1);
    // With fewer wrapped lines there can be no more to scroll than in the narrow view.
    QVERIFY(h.editor->verticalScrollBar()->maximum() <= narrowScroll);
}

void EditorViewTest::editingTheWidestLineKeepsTheTextAsWideAsTheView() {
    // The widest line is what Qt's own layout measures the whole document for, again on every
    // narrowing of it; the editor's layout keeps none, and the text is as wide as the view.
    EditorHarness h;
    QVERIFY(h.show());
    // The first line is by far the widest, and it is the one edited below.
    QStringList lines{longParagraph(40)};
    for (int i = 0; i < 200; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    h.setText(lines.join(u'\n'));
    h.editor->viewport()->repaint();
    h.editor->moveCursor(QTextCursor::Start);
    // Goes to the end of the whole paragraph, not of its first wrapped line, so the keys below
    // work on the paragraph's last characters.
    h.editor->moveCursor(QTextCursor::EndOfBlock);
    // The paragraph ends in "meadowlands word39". Twelve characters take away "lands word39", and
    // the typing after that leaves "meadowab" at its end.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(h.editor.get(), Qt::Key_Backspace);
    QTest::keyClicks(h.editor.get(), QStringLiteral("ab"));
    h.settle();
    h.editor->viewport()->repaint();
    // The document reports the viewport's width itself, neither the widest line's nor one left
    // over from before the edit.
    QCOMPARE(h.editor->document()->documentLayout()->documentSize().width(), qreal(h.editor->viewport()->width()));
    QCOMPARE(h.editor->horizontalScrollBar()->maximum(), 0);
    // The same edit made on the plain string: twelve characters cut from the end of the first line
    // and "ab" put in their place.
    QCOMPARE(h.state.text(),
             lines.join(u'\n').remove(lines.first().size() - 12, 12).insert(lines.first().size() - 12, u"ab"));
}

void EditorViewTest::caretAndSelectionFollowWrappedLines() {
    EditorHarness h;
    QVERIFY(h.show());
    const QString paragraph = longParagraph(80);
    h.setText(paragraph + QStringLiteral("\nnext"));
    h.editor->moveCursor(QTextCursor::Start);
    h.editor->viewport()->repaint();
    // Taken after the repaint, as the block has no lines before it is laid out. The lines read
    // from it below stay usable because only the caret moves from here on, not the text.
    const QTextBlock block = h.editor->document()->firstBlock();
    QVERIFY(block.layout()->lineCount() >= 3);
    const QTextLine second = block.layout()->lineAt(1);
    const QTextLine third = block.layout()->lineAt(2);

    // From the start of the first wrapped line, Down goes to the start of the second, though both
    // belong to one block: it moves by lines as drawn.
    QTest::keyClick(h.editor.get(), Qt::Key_Down);
    QCOMPARE(h.editor->textCursor().position(), second.textStart());
    // A click where the caret is drawn puts it there again.
    const QRect caret = h.editor->cursorRect();
    // Takes the caret away, so the position found for the point cannot just be the one the caret
    // already has.
    h.editor->moveCursor(QTextCursor::Start);
    QCOMPARE(h.editor->cursorForPosition(caret.center()).position(), second.textStart());

    h.editor->setTextCursor(h.editor->cursorForPosition(caret.center()));
    // Shift extends the selection from the start of the second line to the start of the third,
    // which is one drawn line with the space at its end.
    QTest::keyClick(h.editor.get(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(h.editor->textCursor().selectedText(),
             paragraph.mid(second.textStart(), third.textStart() - second.textStart()));
    QVERIFY(h.editor->cursorRect().top() > caret.top());
}

void EditorViewTest::inputMethodTextReachesTheDocument() {
    EditorHarness h;
    QVERIFY(h.show());
    h.setText(QStringLiteral("caf"));
    h.editor->moveCursor(QTextCursor::End);
    // Text still being composed is shown at the caret but is not yet in the document, which is why
    // the surrounding text stays "caf".
    QInputMethodEvent composing(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(h.editor.get(), &composing);
    QCOMPARE(h.editor->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("caf"));
    // A commit ends the composition and takes its place: the result is "café", with no trace of
    // the "e" composed before.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9"));
    QCoreApplication::sendEvent(h.editor.get(), &commit);
    h.settle();
    QCOMPARE(h.state.text(), QStringLiteral("caf\u00E9"));
    // Input methods place their window by this rectangle, so it must be a real one.
    QVERIFY(h.editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

// clang-format off
void EditorViewTest::textInPiecesIsTheWholeText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << QStringLiteral("one line");
    // Lines without characters still contribute their breaks, at the start and at the end of the
    // text as well.
    QTest::newRow("empty lines") << QStringLiteral("\n\na\n\n");
    QTest::newRow("crlf") << QStringLiteral("one\r\ntwo\r\n");
    QTest::newRow("no-break space, line separator, emoji")
        << QStringLiteral("a\u00A0b\u2028c \U0001F600\nd\u2029e");
    // Several times the length of a piece in a single block, so pieces must be cut inside a line
    // and not only between lines.
    QTest::newRow("a long line") << QString(200000, u'x') + QStringLiteral("\nend");
    // Emoji take two units and line breaks one, so the breaks shift the pairs between even and odd
    // positions. A cut at a fixed length can then fall in the middle of a pair.
    QString pairs;
    for (int i = 0; i < 70000; ++i)
        pairs += (i % 500 == 0) ? QStringLiteral("\n") : QStringLiteral("\U0001F600");
    QTest::newRow("pairs across pieces") << pairs;
}
// clang-format on

void EditorViewTest::textInPiecesIsTheWholeText() {
    // A save streams these pieces; they must make the very text the document state would read.
    QFETCH(QString, text);
    EditorHarness h;
    QVERIFY(h.setWholeText(text));
    for (const bool crlf : {false, true}) {
        const LineBreaks breaks{crlf ? LineBreak::crlf : LineBreak::lf};
        QString joined;
        int pieces = 0;
        documentTextPieces(*h.editor->document(), breaks, [&](QStringView piece) {
            joined += piece;
            ++pieces;
            return true;
        });
        QCOMPARE(joined, documentText(*h.editor->document(), breaks));
        QVERIFY(pieces >= text.size() / (64 * 1024));
        int calls = 0;
        documentTextPieces(*h.editor->document(), breaks, [&](QStringView) { return ++calls < 2; });
        QCOMPARE(calls, std::min(2, pieces)); // stops when told
    }
}

namespace {

// What a document went through before the save: the storage behind it keeps deleted text for
// undo, and its runs stop being in the order the text was typed.
enum class History { none, deletedAndInsertedElsewhere, undoneAndRedone, typedAfterLineBreaks, loneSurrogate };

// Puts the document through one kind of editing before it is saved. Positions are partly fixed, so
// every history but none needs a text of at least two characters; the rows that use them have
// more.
void live(QTextDocument& document, History history) {
    QTextCursor cursor(&document);
    switch (history) {
    case History::none:
        break;
    case History::deletedAndInsertedElsewhere: {
        // characterCount() includes the document's final separator. The short row counts 32, so
        // positions 10 to 16 are cut, the "nd lin" of "second line", and moved to the start.
        cursor.setPosition(document.characterCount() / 3);
        cursor.setPosition(document.characterCount() / 2, QTextCursor::KeepAnchor);
        // Selected text has U+2029 where a line ends, and insertText() makes blocks of it again,
        // so a cut over several lines keeps them.
        const QString cut = cursor.selectedText();
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(cut);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("tail \U0001F600"));
        // Splits the text just moved to the front with characters that are easily changed when
        // text is read: a no-break space and a line separator.
        cursor.setPosition(1);
        cursor.insertText(QStringLiteral("\u00A0ahead\u2028"));
        break;
    }
    case History::undoneAndRedone:
        // Selects the second and third quarter. Dividing before multiplying rounds down, so the
        // end of the selection never passes the end of the document.
        cursor.setPosition(document.characterCount() / 4);
        cursor.setPosition(document.characterCount() / 4 * 3, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(QStringLiteral("replaced\nlines\n"));
        document.undo();
        document.redo();
        // Ends on an undo, so the storage holds inserted text that is no longer part of the
        // document and must not reach the file.
        document.undo();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("typed, then undone"));
        document.undo();
        break;
    case History::typedAfterLineBreaks:
        // Text typed right after a line break joins the break's run in the storage.
        cursor.movePosition(QTextCursor::End);
        // Each string is inserted by a call of its own, as separate typing would be. The last one
        // has breaks both inside and at its end.
        for (const QString& typed : {QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("\n"),
                                     QStringLiteral("b"), QStringLiteral("c\nd\n")})
            cursor.insertText(typed);
        // The same at the front of the document: "start\nmiddle" ends up as
        // "x\nystart\nmiddle\na\nbc\nd\n".
        cursor.setPosition(0);
        cursor.insertText(QStringLiteral("x\ny"));
        break;
    case History::loneSurrogate:
        // The high half goes after "ab" and the low half to the very end. They stay apart, so
        // neither finds a partner; side by side they would make one emoji.
        cursor.setPosition(2);
        cursor.insertText(QString(QChar(0xD83D)));
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString(QChar(0xDE00)));
        break;
    }
}

QString largeText() {
    QString text;
    // More than three million units, ending with a whole line. The accented letter, the emoji and
    // the two ideographs take two, four and three bytes in UTF-8, so positions in the text and in
    // the encoded file drift apart.
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text += QStringLiteral("line %1 caf\u00E9 \U0001F600 \u65E5\u672C\n").arg(line);
    return text;
}

} // namespace

// clang-format off
void EditorViewTest::savedPiecesDecryptToTheDocumentsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("crlf");
    // Carried as a number and cast back to History in the test.
    QTest::addColumn<int>("history");
    const QString pairs = [] {
        QString text;
        // A group of 776 emoji and one break has 1553 units. As that is odd, the pairs change
        // between even and odd positions from one line to the next.
        for (int i = 0; i < 140000; ++i)
            text += (i % 777 == 0) ? QStringLiteral("\n") : QStringLiteral("\U0001F600");
        return text;
    }();
    const auto row = [](const char* name, const QString& text, bool crlf, History history) {
        QTest::newRow(name) << text << crlf << int(history);
    };
    row("empty", QString(), false, History::none);
    row("empty, crlf", QString(), true, History::none);
    row("one line", QStringLiteral("one line"), false, History::none);
    row("line breaks only", QStringLiteral("\n\n\n"), false, History::none);
    // setPlainText() takes each "\r\n" as one line break, and the crlf flag puts the two
    // characters back when the text is read.
    row("crlf", QStringLiteral("one\r\ntwo\r\n\r\nthree"), true, History::none);
    row("no-break space, separators, emoji", QStringLiteral("a\u00A0b\u2028c \U0001F600\nd\u2029e\n"), false, History::none);
    row("pairs cut by every piece", pairs, false, History::none);
    row("pairs cut by every piece, crlf", pairs, true, History::none);
    row("deleted and inserted elsewhere", QStringLiteral("first\nsecond line\nthird\nfourth\n"), false,
        History::deletedAndInsertedElsewhere);
    row("large, deleted and inserted elsewhere", largeText(), false, History::deletedAndInsertedElsewhere);
    row("large, undone and redone, crlf", largeText(), true, History::undoneAndRedone);
    row("typed after line breaks", QStringLiteral("start\nmiddle"), false, History::typedAfterLineBreaks);
    row("typed after line breaks, crlf", QStringLiteral("start\r\nmiddle"), true, History::typedAfterLineBreaks);
    row("lone surrogates", QStringLiteral("ab\ncd"), false, History::loneSurrogate);
}
// clang-format on

void EditorViewTest::savedPiecesDecryptToTheDocumentsText() {
    // A save reads the editor's storage directly; the file must hold what a copy of the text holds.
    QFETCH(QString, text);
    QFETCH(bool, crlf);
    QFETCH(int, history);
    QTextDocument document;
    document.setPlainText(text);
    live(document, History(history));
    const LineBreaks breaks{crlf ? LineBreak::crlf : LineBreak::lf};
    const QString expected = documentText(document, breaks); // from a whole copy, the slow way

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("saved.kryp")));
    const QString password = QStringLiteral("pieces");
    const auto failure = writeEncryptedDocument(
        url, [&](const std::function<bool(QStringView)>& piece) { documentTextPieces(document, breaks, piece); },
        password);
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const std::optional<QString> saved = readEncryptedDocument(url, password);
    QVERIFY(saved);
    // Lone surrogates are stored as toUtf8() stores them.
    QCOMPARE(saved->toUtf8(), expected.toUtf8());
    if (History(history) != History::loneSurrogate)
        QCOMPARE(*saved, expected);
}

void EditorViewTest::largeMixedTextSavesByteExact() {
    // 10 MB of a log pasted from several systems: after one keystroke the save holds every other
    // byte as it came, read from the editor's storage as a save reads it.
    QString text;
    const QString breaks[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                              QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator)};
    for (int line = 0; text.size() < 10'000'000; ++line)
        text += QStringLiteral("%1 caf\u00E9 \U0001F600 entry\u2028more").arg(line) + breaks[line % 7 % 5];
    EditorHarness h;
    QVERIFY(h.show());
    QVERIFY(h.setWholeText(text));
    h.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(h.editor.get(), QStringLiteral("!"));
    h.settle();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("log.kryp")));
    const LineBreaks lineBreaks = h.editor->textSync()->lineBreaks();
    QVERIFY(lineBreaks.marked);
    const auto failure = writeEncryptedDocument(
        url,
        [&](const std::function<bool(QStringView)>& piece) {
            documentTextPieces(*h.editor->document(), lineBreaks, piece);
        },
        QStringLiteral("log"));
    QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
    const std::optional<QString> saved = readEncryptedDocument(url, QStringLiteral("log"));
    QVERIFY(saved);
    QVERIFY(*saved == text + u'!'); // QCOMPARE would print 10 MB
}

namespace {

// A text that takes many turns to go in: short lines, as in a changelog, with `ending` after each.
QString fillText(const QString& ending = QStringLiteral("\n")) {
    QString text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
        text += QStringLiteral("  * entry %1: caf\u00E9 \U0001F600 fixed").arg(line) + ending;
    return text;
}

QString savedDuringTheFill(AppState& state, const QTemporaryDir& folder) {
    const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("filling.kryp")));
    state.writeEncryptedFile(url, QStringLiteral("fill"));
    return readEncryptedDocument(url, QStringLiteral("fill")).value_or(QStringLiteral("(not saved)"));
}

} // namespace

void EditorViewTest::anOpenedTextGoesInWhileTheWindowAnswers() {
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    const QString text = fillText();
    QVERIFY(h.fill(text, fromFile));
    QVERIFY(h.editor->isFilling());
    const int firstBlocks = h.editor->document()->blockCount();
    QVERIFY(firstBlocks > 30 && firstBlocks < text.count(u'\n') / 4);
    QCOMPARE(h.editor->cursorForPosition(QPoint(20, 20)).block().text(), text.left(text.indexOf(u'\n')));
    // Whoever reads the text meanwhile reads all of it, not the part that is in.
    QCOMPARE(h.state.text(), text);
    int turns = 0;
    while (h.editor->isFilling() && turns < 100000) {
        h.settle();
        ++turns;
    }
    QVERIFY(turns > 1);
    QVERIFY(!h.editor->isFilling());
    QCOMPARE(h.editor->toPlainText(), text);
    QCOMPARE(h.state.text(), text);
    // The fill is no edit: nothing to undo, nothing announced as typed.
    QVERIFY(!h.editor->document()->isUndoAvailable());
}

// clang-format off
void EditorViewTest::editsDuringTheFillLandWhereTyped_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("fromFile");
    for (const bool fromFile : {false, true}) {
        const char* const how = fromFile ? ", opened from a file" : "";
        QTest::addRow("at the start%s", how) << QStringLiteral("start") << fromFile;
        QTest::addRow("inside the filled part%s", how) << QStringLiteral("inside") << fromFile;
        QTest::addRow("at the end of the filled part%s", how) << QStringLiteral("fill point") << fromFile;
    }
}
// clang-format on

void EditorViewTest::editsDuringTheFillLandWhereTyped() {
    QFETCH(QString, where);
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    const QString text = fillText();
    QVERIFY(h.fill(text, fromFile));
    QVERIFY(h.editor->isFilling());
    const int filled = h.editor->document()->characterCount() - 1;
    const int position = where == u"start"    ? 0
                         : where == u"inside" ? h.editor->document()->findBlockByNumber(7).position()
                                              : filled;
    QTextCursor cursor = h.editor->textCursor();
    cursor.setPosition(position);
    h.editor->setTextCursor(cursor);
    QTest::keyClicks(h.editor.get(), QStringLiteral("typed "));
    h.settle(); // more text goes in between the keys
    h.settle();
    QVERIFY(h.editor->isFilling());
    QTest::keyClicks(h.editor.get(), QStringLiteral("there"));
    QString expected = text;
    expected.insert(position, QStringLiteral("typed there"));
    QCOMPARE(h.editor->textCursor().position(), position + 11);

    // A save meanwhile writes the whole text, the edit included.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(h.editor->isFilling());
    QCOMPARE(savedDuringTheFill(h.state, folder), expected);

    QTRY_VERIFY_WITH_TIMEOUT(!h.editor->isFilling(), 60000);
    QCOMPARE(h.editor->toPlainText(), expected);
    QCOMPARE(h.state.text(), expected);
    // Undo takes back what was typed, and nothing of the text that came in.
    QVERIFY(h.editor->document()->isUndoAvailable());
    while (h.editor->document()->isUndoAvailable())
        QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), text);
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    h.settle();
    QVERIFY(h.state.text().size() > text.size());
}

void EditorViewTest::selectAllAndCopyDuringTheFillTakeEverything() {
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    const QString text = fillText();
    QVERIFY(h.fill(text, fromFile));
    QVERIFY(h.editor->isFilling());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(h.editor.get(), Qt::Key_A, Qt::ControlModifier);
    h.settle();
    QVERIFY(h.editor->isFilling());
    QTest::keyClick(h.editor.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // A selection that stops short of the end takes what it shows.
    QTextCursor cursor = h.editor->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(cursor);
    QTest::keyClick(h.editor.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text.left(10));
}

// clang-format off
void EditorViewTest::replacingEverythingDuringTheFillTakesTheRestToo_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("fromFile");
    for (const bool fromFile : {false, true}) {
        const char* const how = fromFile ? ", opened from a file" : "";
        QTest::addRow("typed over%s", how) << int(Qt::Key_Q) << QStringLiteral("q") << fromFile;
        QTest::addRow("deleted%s", how) << int(Qt::Key_Delete) << QString() << fromFile;
        QTest::addRow("cut%s", how) << int(Qt::Key_X) << QString() << fromFile;
    }
}
// clang-format on

void EditorViewTest::replacingEverythingDuringTheFillTakesTheRestToo() {
    QFETCH(int, key);
    QFETCH(QString, expected);
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    const QString text = fillText();
    QVERIFY(h.fill(text, fromFile));
    QVERIFY(h.editor->isFilling());
    QTest::keyClick(h.editor.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(h.editor.get(), Qt::Key(key), key == Qt::Key_X ? Qt::ControlModifier : Qt::NoModifier);
    h.settle();
    QVERIFY(!h.editor->isFilling());
    QCOMPARE(h.state.text(), expected);
    QCOMPARE(h.editor->toPlainText(), expected);
    if (key == Qt::Key_X)
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Undo brings all of it back.
    QTest::keyClick(h.editor.get(), Qt::Key_Z, Qt::ControlModifier);
    h.settle();
    QCOMPARE(h.state.text(), text);
    QCOMPARE(h.editor->toPlainText(), text);
    // A selection short of the end leaves the rest to come.
    h.setText(text);
    QVERIFY(h.editor->isFilling());
    QTextCursor cursor = h.editor->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    h.editor->setTextCursor(cursor);
    QTest::keyClick(h.editor.get(), Qt::Key_Delete);
    QVERIFY(h.editor->isFilling());
    QTRY_VERIFY_WITH_TIMEOUT(!h.editor->isFilling(), 60000);
    QCOMPARE(h.state.text(), text.mid(5));
}

void EditorViewTest::lineEndingsSurviveTheFill() {
    // Mostly "\r\n", with lone "\n" and "\r" among them: each line keeps its own, wherever the
    // slices are cut.
    QString text = fillText(QStringLiteral("\r\n"));
    for (qsizetype at = 1000; at < text.size(); at += 7919) {
        const qsizetype lineEnd = text.indexOf(u'\r', at);
        if (lineEnd < 0)
            break;
        text.remove(lineEnd + (at % 2 ? 1 : 0), 1); // "\n" alone, or "\r" alone
    }
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    QVERIFY(h.fill(text, fromFile));
    QVERIFY(h.editor->isFilling());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(savedDuringTheFill(h.state, folder), text);
    QTRY_VERIFY_WITH_TIMEOUT(!h.editor->isFilling(), 60000);
    QCOMPARE(documentText(*h.editor->document(), h.editor->textSync()->lineBreaks()), text);
    QCOMPARE(savedDuringTheFill(h.state, folder), text);
}

// clang-format off
void EditorViewTest::anOpenedTextArrivesWhole_data() {
    QTest::addColumn<QString>("text");
    const QString changelog = fillText();
    QString cjk;
    for (int line = 0; cjk.size() < 1'200'000; ++line)
        cjk += QStringLiteral("\u65E5\u672C\u8A9E\u306E\u884C %1 \u30C6\u30AD\u30B9\u30C8\U0001F600\n").arg(line);
    QString longLine = changelog.left(200'000);
    longLine.insert(50'000, QString(70'000, u'\u00E9') + QStringLiteral("x\U0001F600y").repeated(5000));
    QString separators = changelog;
    for (qsizetype at = 333; at < separators.size(); at += 4001) {
        const qsizetype lineEnd = separators.indexOf(u'\n', at);
        if (lineEnd < 0)
            break;
        const char16_t marks[] = {QChar::ParagraphSeparator, 0xFDD0, 0xFDD1};
        separators[lineEnd] = QChar(marks[(at / 4001) % 3]);
    }
    QString tenMegabytes;
    while (tenMegabytes.size() < 10'000'000)
        tenMegabytes += changelog;
    QTest::newRow("a leading U+FEFF, accents and emoji") << QStringLiteral("\uFEFF") + changelog;
    QTest::newRow("three bytes a character") << cjk;
    QTest::newRow("lines longer than a slice among short ones") << longLine;
    QTest::newRow("crlf throughout") << fillText(QStringLiteral("\r\n"));
    QTest::newRow("paragraph separators and frame marks") << separators;
    QTest::newRow("no line break at all") << QStringLiteral("caf\u00E9 \U0001F600 ").repeated(150'000);
    QTest::newRow("10 MB") << tenMegabytes;
}
// clang-format on

void EditorViewTest::anOpenedTextArrivesWhole() {
    // However the slices cut an opened text's bytes, every reader meanwhile and the editor
    // afterwards have each character as it was, each line ending as it was.
    QFETCH(QString, text);
    EditorHarness h;
    QVERIFY(h.show());
    QVERIFY(h.open(text));
    const bool filling = h.editor->isFilling();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(savedDuringTheFill(h.state, folder) == text); // QCOMPARE would print megabytes
    if (filling) {
        QVERIFY(h.editor->isFilling());
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(h.editor.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(h.editor.get(), Qt::Key_C, Qt::ControlModifier);
        // A copy has "\n" for each line break, as Qt copies the part that is in.
        QString copied = text;
        copied.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const char16_t lineBreak : {u'\r', char16_t(QChar::ParagraphSeparator), u'\uFDD0', u'\uFDD1'})
            copied.replace(QChar(lineBreak), u'\n');
        QVERIFY(QGuiApplication::clipboard()->text() == copied);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!h.editor->isFilling(), 120000);
    QVERIFY(documentText(*h.editor->document(), h.editor->textSync()->lineBreaks()) == text);
    QVERIFY(h.state.text() == text);
    QVERIFY(savedDuringTheFill(h.state, folder) == text);
    QVERIFY(!h.editor->document()->isUndoAvailable());
    QVERIFY(!h.state.isModified());
}

void EditorViewTest::theScrollBarCoversTheWholeTextDuringTheFill() {
    // While the text goes in, the scroll bar's range is that of the whole text (an estimate from
    // the lines in so far), not of the part that is in; the view stays at the top where the
    // document opened; taken to a line still to come, the view shows that line once it is in.
    QFETCH(bool, fromFile);
    EditorHarness h;
    QVERIFY(h.show());
    const QString text = fillText();
    const QStringList lines = text.split(u'\n');
    const int total = int(lines.size()); // the last one empty, as the document's last block
    QVERIFY(h.fill(text, fromFile));
    QScrollBar* bar = h.editor->verticalScrollBar();
    const auto topBlock = [&] { return h.editor->cursorForPosition(QPoint(20, 12)).block(); };
    const auto coversTheText = [&] {
        // Lines wrap only where they are laid out, and these fit the view's width.
        const int range = bar->maximum() + bar->pageStep();
        return range > total * 9 / 10 && range < total * 11 / 10;
    };
    for (int turn = 0; turn < 5; ++turn) {
        QVERIFY(h.editor->isFilling());
        QVERIFY(h.editor->document()->blockCount() < total / 2);
        QVERIFY2(coversTheText(), qPrintable(QStringLiteral("range %1 + %2 for %3 lines, %4 in")
                                                 .arg(bar->maximum())
                                                 .arg(bar->pageStep())
                                                 .arg(total)
                                                 .arg(h.editor->document()->blockCount())));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(topBlock().blockNumber(), 0);
        QCOMPARE(h.editor->textCursor().position(), 0);
        h.settle();
    }

    // Dragged to three quarters of the way down, where no text is in yet.
    const int target = bar->maximum() * 3 / 4;
    QVERIFY(target > h.editor->document()->blockCount());
    bar->setSliderDown(true);
    bar->setSliderPosition(target);
    bar->setSliderDown(false);
    h.settle();
    QCOMPARE(bar->value(), target);
    const QTextBlock top = topBlock();
    QVERIFY2(top.blockNumber() > target - 10 && top.blockNumber() <= target,
             qPrintable(QStringLiteral("line %1 at the top, taken to %2").arg(top.blockNumber()).arg(target)));
    QCOMPARE(top.text(), lines[top.blockNumber()]);
    QVERIFY(h.editor->document()->blockCount() > target + bar->pageStep());

    // The whole text in: the range is the text's own, and the view is still where it was taken.
    QTRY_VERIFY_WITH_TIMEOUT(!h.editor->isFilling(), 60000);
    h.settle();
    QVERIFY(coversTheText());
    QCOMPARE(bar->maximum() + bar->pageStep(), h.editor->document()->lineCount());
    QCOMPARE(topBlock().text(), top.text());
    QCOMPARE(h.state.text(), text);
}

void EditorViewTest::eachTurnOfTheFillChangesOnlyWhatItAdds_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QString>("text");
    QString plain;
    while (plain.size() < 3 * 1024 * 1024)
        plain += QStringLiteral("a plain line of text, number %1\n").arg(plain.size());
    QTest::newRow("emoji on every line, opened") << true << fillText();
    QTest::newRow("emoji on every line, set from elsewhere") << false << fillText();
    QTest::newRow("plain lines, opened") << true << plain;
}

void EditorViewTest::eachTurnOfTheFillChangesOnlyWhatItAdds() {
    // Laying out the lines on screen must leave no change behind that the next slice's would be
    // merged with: each slice would then reach back to the top, and the fill of a long text take
    // minutes, every turn going over all the blocks in so far.
    QFETCH(bool, fromFile);
    QFETCH(QString, text);
    EditorHarness h;
    QVERIFY(h.show());
    QVERIFY(h.fill(text, fromFile));
    QTextDocument* document = h.editor->document();
    int length = document->characterCount();
    int slices = 0;
    QStringList reachingBack;
    connect(document, &QTextDocument::contentsChange, document, [&](int from, int removed, int added) {
        if (added > removed) {
            ++slices;
            if (from < length - 1)
                reachingBack.append(
                    QStringLiteral("%1 -%2 +%3 at length %4").arg(from).arg(removed).arg(added).arg(length));
        }
        length = document->characterCount();
    });
    for (int turn = 0; turn < 1'000'000 && h.editor->isFilling(); ++turn) {
        h.editor->viewport()->repaint(); // the lines on screen laid out before every turn
        h.settle();
    }
    QVERIFY(!h.editor->isFilling());
    QVERIFY(slices > 10);
    QVERIFY2(reachingBack.isEmpty(), qPrintable(reachingBack.mid(0, 3).join(u'\n')));
    QCOMPARE(h.editor->toPlainText(), text);
}

void EditorViewTest::textSyncIgnoresOtherSenders() {
    EditorHarness h;
    QObject stranger;
    const quint64 before = h.state.textRevision();
    h.editor->textSync()->textDidChange(&stranger);
    h.editor->textSync()->textDidChange(nullptr);
    QCOMPARE(h.state.textRevision(), before);
    h.editor->textSync()->textDidChange(h.editor.get());
    QVERIFY(h.state.textRevision() > before);
}

void EditorViewTest::closingTheEditorKeepsItsText() {
    EditorHarness h;
    QVERIFY(h.show());
    QTest::keyClicks(h.editor.get(), QStringLiteral("kept"));
    h.settle();
    // Read after the queued update has run, so a later difference could only come from destroying
    // the editor.
    const quint64 revision = h.state.textRevision();
    // Destroys the editor while the state lives on. The state must keep the typed text without
    // relying on the editor's document, and the closing must not count as an edit.
    h.editor.reset();
    QCOMPARE(h.state.text(), QStringLiteral("kept"));
    QCOMPARE(h.state.textRevision(), revision);
}

// Also what is typed next to them: the layout reads the block's pieces as the document keeps them.
void EditorViewTest::emojiInColour() {
    if (!test::hasColourEmojiFont())
        QSKIP("Noto Color Emoji is not installed (fonts-noto-color-emoji)");
    EditorHarness h;
    h.state.setText(QStringLiteral("first line\n") + test::emojiLine);
    QVERIFY(h.show());
    QCoreApplication::processEvents();
    const QTextBlock block = h.editor->document()->findBlockByNumber(1);
    QCOMPARE(block.text(), test::emojiLine);
    test::verifyColourEmoji(*block.layout(), 0);
    h.editor->moveCursor(QTextCursor::Start);
    h.editor->moveCursor(QTextCursor::Down);
    QTest::keyClicks(h.editor.get(), QStringLiteral("typed "));
    QCoreApplication::processEvents();
    test::verifyColourEmoji(*h.editor->document()->findBlockByNumber(1).layout(), 6);
}

// Each paragraph takes the direction of its first strong character; typing keeps it so.
void EditorViewTest::paragraphsFollowTheirTextsDirection() {
    QFETCH(QString, paragraph);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, embedded);
    EditorHarness h;
    h.state.setText(QStringLiteral("An English line first\n") + paragraph + QStringLiteral("\nand one after"));
    QVERIFY(h.show());
    QCoreApplication::processEvents();
    QTextDocument* doc = h.editor->document();
    const qreal width = h.editor->viewport()->width();
    test::verifyParagraphDirection(doc->findBlockByNumber(1), width, rightToLeft, embedded);
    test::verifyParagraphDirection(doc->findBlockByNumber(0), width, false, QString());
    // A paragraph typed afresh lays out by its own text as well.
    h.editor->moveCursor(QTextCursor::End);
    QTest::keyClick(h.editor.get(), Qt::Key_Return);
    QInputMethodEvent typed; // as an input method for these scripts commits it
    typed.setCommitString(paragraph);
    QCoreApplication::sendEvent(h.editor.get(), &typed);
    QCoreApplication::processEvents();
    QCOMPARE(doc->lastBlock().text(), paragraph);
    test::verifyParagraphDirection(doc->lastBlock(), width, rightToLeft, embedded);
}

// Runs the slots inside a QApplication, which the widgets and the clipboard need. The moc file
// follows because the test class is defined in this source file.
QTEST_MAIN(EditorViewTest)
#include "editor_view_test.moc"
