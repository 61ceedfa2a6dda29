// A 100 MB document through the whole window: opened with its password typed into the prompt,
// edited with real key events, searched with the bar open, saved and closed, without a crash.
// While the open blocks the window, the wait cursor is shown.
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "document/app_state.h"
#include "stress_files.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"
#include "versioned_text.h"
#include "window_open.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace orvantel;
using namespace orvantel::stress;

namespace {

const std::string password = "large document password";

std::size_t documentBytes() {
    const QByteArray mib = qgetenv("ORVANTEL_LARGE_DOCUMENT_MIB");
    return std::size_t{mib.isEmpty() ? 100u : mib.toUInt()} << 20;
}

// The override cursor's shape each time `signal` of `sender` fires.
class CursorProbe {
public:
    template <typename Sender, typename Signal>
    CursorProbe(Sender* sender, Signal signal) {
        connection_ = QObject::connect(sender, signal, [this] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            shapes_.append(cursor ? cursor->shape() : Qt::ArrowCursor);
        });
    }
    ~CursorProbe() { QObject::disconnect(connection_); }
    CursorProbe(const CursorProbe&) = delete;
    CursorProbe& operator=(const CursorProbe&) = delete;

    const QList<Qt::CursorShape>& shapes() const { return shapes_; }

private:
    QMetaObject::Connection connection_;
    QList<Qt::CursorShape> shapes_;
};

} // namespace

class LargeDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void openEditSearchSaveAndClose() {
        const std::size_t bytes = documentBytes();
        ScratchFolder folder;
        const std::string path = folder.file("large.kryp");
        const std::string original = versionedText(1, bytes);
        writeBytes(path, encryptedFile(original, password));

        auto controller = std::make_unique<MainWindowController>(nullptr);
        AppState& state = controller->appState();
        ContentView& content = controller->contentView();
        QVERIFY(test::typePasswordToOpen(*controller, QString::fromStdString(path), QString::fromStdString(password)));
        // Two steps block the window: reading, decoding and decrypting inside the confirmation,
        // and filling the editor in the render after it. What the first announces at its end and
        // what the editor's document reports while it fills must both happen under the wait
        // cursor. Checked at the end, so the other steps still run.
        QVERIFY(content.editor() != nullptr);
        EditorView* editor = content.editor();
        bool waitCursorWhileDecrypting = false;
        {
            const CursorProbe probe(&state, &AppState::objectWillChange);
            QTest::mouseClick(content.passwordPrompt()->confirmButton(), Qt::LeftButton);
            QVERIFY(!probe.shapes().isEmpty());
            waitCursorWhileDecrypting = probe.shapes().first() == Qt::WaitCursor;
        }
        bool waitCursorWhileFilling = false;
        {
            const CursorProbe probe(editor->document(), &QTextDocument::contentsChanged);
            QTRY_VERIFY_WITH_TIMEOUT(state.currentFileURL().has_value(), 120000);
            QTRY_VERIFY_WITH_TIMEOUT(content.editor() == editor && !editor->document()->isEmpty(), 120000);
            QVERIFY(!probe.shapes().isEmpty());
            waitCursorWhileFilling = probe.shapes().first() == Qt::WaitCursor;
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // The rest of 100 MiB goes in a slice per turn: minutes on a busy two-core machine.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isFilling(), 600000);
        QVERIFY(editor->document()->characterCount() > qsizetype(bytes / 2));

        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " appended by hand");
        QTRY_VERIFY(state.text().endsWith(" appended by hand"));

        state.setShowSearchBar(true);
        QTRY_VERIFY(content.searchBar() != nullptr);
        QTest::keyClicks(content.searchBar()->field(), "kryp");
        QTRY_VERIFY(!editor->highlightedRanges().isEmpty());
        editor->moveCursor(QTextCursor::Start);
        QTest::keyClicks(editor, "Top: ");
        QTRY_VERIFY(state.text().startsWith("Top: version"));
        QTRY_VERIFY(!editor->highlightedRanges().isEmpty());

        state.saveDocument();
        QVERIFY2(state.passwordErrorMessage().isEmpty(), qPrintable(state.passwordErrorMessage()));
        const Opened saved = openWithCodec(path, password);
        QVERIFY2(saved.ok(), saved.ok() ? "" : saved.failure().c_str());
        QVERIFY(saved.text() == "Top: " + original + " appended by hand");

        controller->window().close();
        QTRY_VERIFY(!state.currentPassword().has_value());
        controller.reset();
        QVERIFY2(waitCursorWhileDecrypting, "no wait cursor while the file was read and decrypted");
        QVERIFY2(waitCursorWhileFilling, "no wait cursor while the editor took in the opened text");
    }
};

QTEST_MAIN(LargeDocumentTest)
#include "large_document_test.moc"
