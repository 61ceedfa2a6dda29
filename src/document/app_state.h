#pragma once

#include "document/binding.h"
#include "document/encrypted_document_file.h"
#include "document/secret_string.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvantel {

class FilePanels;
class WindowList;

// The document state of the main window: the single source of truth for its text, file, password,
// title and the flags that choose what the views show.
//
// Published fields (showAbout, showPasswordPrompt, text, isMarkdownMode, currentFileURL,
// passwordErrorMessage, isNewDocument, windowTitle, showSearchBar, searchText): every assignment,
// also of the value already held, first emits objectWillChange(), then stores the value, then
// emits the field's own <field>Changed signal with the new value. Plain fields (currentPassword,
// pendingSaveURL, pendingOperation) change silently.
//
// The text without per-keystroke copies. An editor that holds the text in its own document calls
// setTextSource() on every edit instead of setText(toPlainText()). That call is a published
// assignment of `text` like any other (objectWillChange() first, textRevisionChanged() always,
// textChanged() too when something is connected to it, which materialises the value). text()
// calls the source only when somebody actually reads the text, and caches the result until the
// next assignment. textRevision() grows with every assignment of `text` (setText, setTextSource,
// bindings, finishOpen, resetDocument), so an editor that remembers the revision setTextSource()
// returned knows in O(1) whether the state still holds its own text. The source must stay callable
// until it is replaced or releaseTextSource() is called: an editor calls releaseTextSource() before
// its document goes away, which keeps the current text without announcing anything.
//
// Operations run on the main thread. updateWindowTitle, finishOpen and finishSave run on the main
// queue (see main_queue.h); everything else runs synchronously inside the call. Failures are
// reported only through passwordErrorMessage (and, for a save, one line on standard output).
//
// The panels and the window list are borrowed and must outlive the state.
class AppState : public QObject {
    Q_OBJECT

public:
    enum class PendingOperation { none, open, save };
    Q_ENUM(PendingOperation)

    AppState(FilePanels& panels, WindowList& windows, QObject* parent = nullptr);
    ~AppState() override;

    // Published fields.
    bool showAbout() const { return showAbout_; }
    bool showPasswordPrompt() const { return showPasswordPrompt_; }
    QString text() const;
    bool isMarkdownMode() const { return isMarkdownMode_; }
    const std::optional<QUrl>& currentFileURL() const { return currentFileURL_; }
    QString passwordErrorMessage() const { return passwordErrorMessage_; }
    bool isNewDocument() const { return isNewDocument_; }
    QString windowTitle() const { return windowTitle_; }
    bool showSearchBar() const { return showSearchBar_; }
    QString searchText() const { return searchText_; }

    void setShowAbout(bool value);
    void setShowPasswordPrompt(bool value);
    void setText(const QString& value);
    void setIsMarkdownMode(bool value);
    void setCurrentFileURL(const std::optional<QUrl>& value);
    void setPasswordErrorMessage(const QString& value);
    void setIsNewDocument(bool value);
    void setWindowTitle(const QString& value); // the flows assign it only through updateWindowTitle
    void setShowSearchBar(bool value);
    void setSearchText(const QString& value);

    // Text supplied on demand by its holder; see the class comment. Returns the new textRevision().
    // With `pieces`, a save while the text has not been read streams it from the holder instead of
    // reading it whole.
    quint64 setTextSource(std::function<QString()> source, TextPieces pieces = {});
    // When `revision` is still current, reads the source once and forgets it. Announces nothing:
    // the text does not change.
    void releaseTextSource(quint64 revision);
    // When `revision` is still current, the text it stands for is produced from now on by `source`
    // (and `pieces`), whose holder took it over: the state drops its own copy. Announces nothing:
    // the text does not change.
    void adoptTextSource(quint64 revision, std::function<QString()> source, TextPieces pieces = {});
    quint64 textRevision() const { return textRevision_; }

    // Two-way bindings for the views; a write is a published assignment.
    Binding<QString> textBinding();
    Binding<QString> searchTextBinding();
    Binding<bool> showSearchBarBinding();
    Binding<bool> showPasswordPromptBinding();
    Binding<bool> showAboutBinding();

    // Plain fields. The state keeps its own copy of the password, wiped when replaced or cleared.
    const std::optional<QString>& currentPassword() const { return currentPassword_.value(); }
    void setCurrentPassword(const std::optional<QString>& value) { currentPassword_.assign(value); }
    const std::optional<QUrl>& pendingSaveURL() const { return pendingSaveURL_; }
    void setPendingSaveURL(const std::optional<QUrl>& value) { pendingSaveURL_ = value; }
    PendingOperation pendingOperation() const { return pendingOperation_; }
    void setPendingOperation(PendingOperation value) { pendingOperation_ = value; }

    // Operations.
    void showOpenPanel();
    void requestOpen(const QUrl& url);
    void saveDocument();
    void showSavePanel();
    void writeEncryptedFile(const QUrl& url, const QString& password);
    void confirmPassword(const QString& password);
    void finishOpen(const QString& text, const QUrl& url, const QString& password);
    void finishSave(const QUrl& url);
    void updateWindowTitle(const QString& title);
    void resetDocument();

    static inline const QString initialWindowTitle = QStringLiteral("Orvantel");
    static inline const QString openFailedMessage = QStringLiteral("Incorrect password or corrupted file");
    static inline const QString saveFailedPrefix = QStringLiteral("Failed to save encrypted file: ");
    static inline const QString suggestedFileName = QStringLiteral("Orvantel.kryp");

signals:
    void objectWillChange();

    void showAboutChanged(bool value);
    void showPasswordPromptChanged(bool value);
    void textChanged(const QString& value);
    void textRevisionChanged(quint64 revision);
    void isMarkdownModeChanged(bool value);
    void currentFileURLChanged(const std::optional<QUrl>& value);
    void passwordErrorMessageChanged(const QString& value);
    void isNewDocumentChanged(bool value);
    void windowTitleChanged(const QString& value);
    void showSearchBarChanged(bool value);
    void searchTextChanged(const QString& value);

private:
    template <typename T, typename Signal>
    void publish(T& field, const T& value, Signal changed);
    void publishText(QString value, std::function<QString()> source, TextPieces pieces = {});

    bool openBranch(const QUrl& url, const QString& password);
    void saveBranch(const QUrl& url, const QString& password);
    void raisePrompt(bool isNewDocument, const QUrl& url, PendingOperation operation);
    void startPromptAfresh();

    FilePanels& panels_;
    WindowList& windows_;

    bool showAbout_ = false;
    bool showPasswordPrompt_ = false;
    mutable QString text_;
    mutable std::function<QString()> textSource_; // when set, text_ is filled from it on demand
    mutable TextPieces textPieces_;               // the same text in pieces, while textSource_ is set
    quint64 textRevision_ = 0;
    bool isMarkdownMode_ = false;
    std::optional<QUrl> currentFileURL_;
    QString passwordErrorMessage_;
    bool saveFailureUnseen_ = false; // the message reports a save no prompt has shown yet
    bool isNewDocument_ = true;
    QString windowTitle_ = initialWindowTitle;
    bool showSearchBar_ = false;
    QString searchText_;

    SecretString currentPassword_;
    std::optional<QUrl> pendingSaveURL_;
    PendingOperation pendingOperation_ = PendingOperation::none;
};

} // namespace orvantel
