// The whole window: a document handed to the application, its password typed into the prompt
// with real key events, text typed into the editor, a search, a save and the window closed. Then
// the process's own memory is searched for the password and a phrase of the text.
//
// Every copy left is listed with whose buffer it lay in. The test fails on any copy of the
// password but the one temporary of Qt's named below, and on any copy of the text in a buffer of
// the project's own code (told apart under AddressSanitizer, which knows the stacks that allocated
// and freed each buffer). Copies inside Qt's own structures (the text document's blocks, text
// layouts, the line edit) are listed, not failed: Qt's API gives no way to wipe them.
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "document/app_state.h"
#include "document/secret_string.h"
#include "hygiene_secrets.h"
#include "stress_files.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"
#include "window_open.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <string_view>
#include <vector>

using namespace orvantel;
using namespace orvantel::stress;

namespace {

// QLineEdit::paintEvent measures the height of the field's real text (not the dots it shows) at
// every paint, as `text() + preeditAreaText()`. In Qt 6.4 that sum shares the text's buffer while
// nothing is being composed; Qt 6.8 builds it in a buffer of its own, which it frees unwiped before
// the paint returns. Nothing outside Qt ever holds that buffer, so such a copy of the password is
// listed, not failed, where AddressSanitizer shows that this function both allocated and freed it.
constexpr std::string_view lineEditPaint = "_ZN9QLineEdit10paintEventEP11QPaintEvent";

// The copies of the password (hits[0] in UTF-8, hits[1] in UTF-16) that the line edit's paint does
// not account for.
std::vector<MemoryHit> unexplainedPasswordCopies(const std::vector<std::vector<MemoryHit>>& hits) {
    std::vector<MemoryHit> copies = hits[0];
    for (const MemoryHit& hit : hits[1])
        if (!isTemporaryOf(hit.address, lineEditPaint))
            copies.push_back(hit);
    return copies;
}

void deliverDeferredDeletes() {
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

class MemoryHygieneWindowTest : public QObject {
    Q_OBJECT

private slots:
    void closedWindowLeavesNoCopyOfItsOwn() {
        Secrets secrets;
        ScratchFolder folder;
        const std::string path = folder.file("diary.kryp");
        const std::string original = encryptedFile(secrets.textUtf8(), secrets.passwordUtf8());
        writeBytes(path, original);
        {
            auto controller = std::make_unique<MainWindowController>(nullptr);
            AppState& state = controller->appState();
            ContentView& content = controller->contentView();
            {
                QString typed = secrets.password();
                QVERIFY(test::typePasswordToOpen(*controller, QString::fromStdString(path), typed));
                overwriteCharacters(typed);
            }
            QTest::mouseClick(content.passwordPrompt()->confirmButton(), Qt::LeftButton);
            QTRY_VERIFY(state.currentFileURL().has_value() && !state.showPasswordPrompt());
            QTRY_VERIFY(content.editor() != nullptr);

            content.editor()->moveCursor(QTextCursor::End);
            QTest::keyClicks(content.editor(), " More words.");
            state.setShowSearchBar(true);
            QTRY_VERIFY(content.searchBar() != nullptr);
            QTest::keyClicks(content.searchBar()->field(), "code");
            QTRY_VERIFY(!content.editor()->highlightedRanges().isEmpty());

            state.saveDocument();
            QTRY_COMPARE(state.windowTitle(), QStringLiteral("diary.kryp"));
            QVERIFY(state.passwordErrorMessage().isEmpty());

            controller->window().close();
            deliverDeferredDeletes();
            QVERIFY(!state.currentPassword().has_value());
        }
        deliverDeferredDeletes();
        // The save went through (the saved text itself is checked elsewhere: reading it back here
        // would make copies of its own).
        QVERIFY(readBytes(path) != original);

        const auto hits = secrets.scan();
        const std::string listing = secrets.describe(hits);
        qInfo("copies left after the window closed:%s", listing.empty() ? " none" : listing.c_str());
        QVERIFY2(unexplainedPasswordCopies(hits).empty(), ("the password survived the window:" + listing).c_str());
        for (const auto& found : hits)
            for (const MemoryHit& hit : found)
                QVERIFY2(holderOf(hit.address) != Holder::project,
                         ("a copy in a buffer of the project's own code:" + listing).c_str());
    }

    // A new document's password set in the prompt, rated at every keystroke, confirmed and
    // saved, the window closed: the rating leaves no copy anywhere.
    void settingAPasswordLeavesNoCopy() { setPasswordAndClose(false); }

    // The same with the eye turned on and off again. While shown, Qt's line edit lays the plain
    // text out for drawing and frees those buffers unwiped; like the text document's copies of
    // the text they are listed, not failed. A copy in a buffer of the project's own fails.
    void revealedPasswordLeavesNoCopyOfItsOwn() { setPasswordAndClose(true); }

private:
    void setPasswordAndClose(bool reveal) {
        Secrets secrets;
        ScratchFolder folder;
        const std::string path = folder.file("new.kryp");
        {
            auto controller = std::make_unique<MainWindowController>(nullptr);
            controller->showWindow();
            QVERIFY(QTest::qWaitForWindowExposed(&controller->window()));
            AppState& state = controller->appState();
            ContentView& content = controller->contentView();
            state.setText(QStringLiteral("A new page."));
            // What a choice in the save panel leaves behind.
            state.setPendingSaveURL(QUrl::fromLocalFile(QString::fromStdString(path)));
            state.setPendingOperation(AppState::PendingOperation::save);
            state.setIsNewDocument(true);
            state.setShowPasswordPrompt(true);
            QTRY_VERIFY(content.passwordPrompt() != nullptr);
            PasswordPromptView* prompt = content.passwordPrompt();
            {
                QString typed = secrets.password();
                QTest::keyClicks(prompt->passwordField(), typed);
                QTest::keyClicks(prompt->repeatField(), typed); // a password being set is typed twice
                overwriteCharacters(typed);
            }
            QVERIFY(!prompt->strengthLabel()->text().isEmpty());
            if (reveal) {
                prompt->revealButton()->click();
                QCoreApplication::processEvents();
                prompt->revealButton()->click();
            }
            QTest::mouseClick(prompt->confirmButton(), Qt::LeftButton);
            QTRY_COMPARE(state.windowTitle(), QStringLiteral("new.kryp"));
            QVERIFY(state.passwordErrorMessage().isEmpty());

            controller->window().close();
            deliverDeferredDeletes();
            QVERIFY(!state.currentPassword().has_value());
        }
        deliverDeferredDeletes();
        QVERIFY(!readBytes(path).empty());

        const auto hits = secrets.scan();
        const std::string listing = secrets.describe(hits);
        qInfo("copies left after the window closed:%s", listing.empty() ? " none" : listing.c_str());
        if (!reveal)
            QVERIFY2(unexplainedPasswordCopies(hits).empty(), ("the password survived the window:" + listing).c_str());
        QVERIFY2(hits[4].empty(), ("rating the password left a reversed copy:" + listing).c_str());
        for (const auto& found : hits)
            for (const MemoryHit& hit : found)
                QVERIFY2(holderOf(hit.address) != Holder::project,
                         ("a copy in a buffer of the project's own code:" + listing).c_str());
    }
};

QTEST_MAIN(MemoryHygieneWindowTest)
#include "memory_hygiene_window_test.moc"
