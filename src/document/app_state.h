#pragma once

#include "document/binding.h"
#include "document/encrypted_document_file.h"
#include "document/secret_string.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvantel {

class FilePanels;
class OpenedText;
class WindowList;

// The document state of the main window: the single source of truth for its text, file, password,
// title and the flags that choose what the views show.
//
// Published fields (showAbout, showPasswordPrompt, text, isMarkdownMode, currentFileURL,
// passwordErrorMessage, isNewDocument, windowTitle, showSearchBar, searchText, question): every
// assignment, also of the value already held, first emits objectWillChange(), then stores the
// value, then emits the field's own <field>Changed signal with the new value. Plain fields (currentPassword,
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
// queue (see main_queue.h); everything else runs synchronously inside the call. A failed open is
// reported through passwordErrorMessage; a failed save also through one line on standard output
// and at once through `question`.
//
// Unsaved changes. The state knows whether its text differs from what was last opened or saved
// (isModified, announced by modifiedChanged). Whatever would drop that text (another document,
// the window closing, the process ending) goes through askToKeepChanges, which asks first
// through `question` while there is something to lose. A save checks that the file is still the
// one last read or written before it replaces it, and asks when another program changed it.
//
// The panels and the window list are borrowed and must outlive the state.
class AppState : public QObject {
    Q_OBJECT

public:
    enum class PendingOperation { none, open, save };
    Q_ENUM(PendingOperation)

    // A question the window puts to the user in a sheet, and the answers it offers.
    struct Question {
        enum class Kind { unsavedChanges, saveFailed, fileChanged };
        // unsavedChanges: save, discard, cancel. saveFailed: saveElsewhere, cancel (closes the
        // message). fileChanged: replace, saveElsewhere, cancel.
        enum class Answer { save, discard, cancel, saveElsewhere, replace };

        Kind kind = Kind::unsavedChanges;
        QString fileName;                                   // the document's, empty for a new one
        SaveResult::Cause cause = SaveResult::Cause::other; // saveFailed: why
        QString description;                                // saveFailed: the system's own words

        friend bool operator==(const Question&, const Question&) = default;
    };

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
    const std::optional<Question>& question() const { return question_; }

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
    void setQuestion(const std::optional<Question>& value);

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
    // The text of `revision` as the open decrypted it, while nobody has read it yet; null otherwise.
    // A holder that takes it adopts it as well (adoptTextSource), converting it as it goes, so that
    // an opened text is never converted whole before it is shown.
    std::shared_ptr<OpenedText> openedText(quint64 revision) const;

    // Two-way bindings for the views; a write is a published assignment.
    Binding<QString> textBinding();
    Binding<QString> searchTextBinding();
    Binding<bool> showSearchBarBinding();
    Binding<bool> showPasswordPromptBinding();
    Binding<bool> showAboutBinding();

    // Whether the text differs from what was last opened or saved.
    bool isModified() const { return textRevision_ != savedRevision_; }

    // Runs `proceed` (on the main queue) once the unsaved text may go: at once when there is none,
    // otherwise after the user has chosen Discard, or Save and the save has been written. A cancel,
    // or a save that fails or is given up, runs `abandoned` instead (when given). A later request
    // replaces an earlier one still waiting, which counts as abandoned.
    void askToKeepChanges(std::function<void()> proceed, std::function<void()> abandoned = {});
    // The user's answer to the question shown.
    void answerQuestion(Question::Answer answer);
    // The prompt is dismissed without a confirmation: what it was for and what was typed are forgotten.
    void cancelPasswordPrompt();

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
    // The same for a text as it was decrypted, converted only when it is read.
    void finishOpen(std::shared_ptr<OpenedText> text, const QUrl& url, const QString& password);
    void finishSave(const QUrl& url);
    void updateWindowTitle(const QString& title);
    void resetDocument();

    static inline const QString initialWindowTitle = QStringLiteral("Orvantel");
    // In English; the state holds them in the session's language (inSessionLanguage).
    static inline const QString openFailedMessage = QStringLiteral(
        QT_TRANSLATE_NOOP("orvantel::AppState", "Incorrect password or corrupted file"));
    static inline const QString saveFailedPrefix = QStringLiteral(
        QT_TRANSLATE_NOOP("orvantel::AppState", "Failed to save encrypted file: "));
    static inline const QString suggestedFileName = QStringLiteral(
        QT_TRANSLATE_NOOP("orvantel::AppState", "Orvantel.kryp"));
    static QString inSessionLanguage(const QString& english);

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
    void questionChanged(const std::optional<AppState::Question>& value);
    void modifiedChanged(bool modified);

private:
    template <typename T, typename Signal>
    void publish(T& field, const T& value, Signal changed);
    void publishText(QString value, std::function<QString()> source, TextPieces pieces = {},
                     std::shared_ptr<OpenedText> opened = {});
    void adoptOpenedFile(const QUrl& url, const QString& password);

    bool openBranch(const QUrl& url, const QString& password);
    bool fitsInMemory(const QUrl& url) const;
    void saveBranch(const QUrl& url, const QString& password);
    void raisePrompt(bool isNewDocument, const QUrl& url, PendingOperation operation);
    void startPromptAfresh();
    void writeFile(const QUrl& url, const QString& password, bool checkFile);
    void markSaved(quint64 revision);
    void announceModified(bool wasModified);
    void saveSucceeded();
    void saveAbandoned();

    FilePanels& panels_;
    WindowList& windows_;

    bool showAbout_ = false;
    bool showPasswordPrompt_ = false;
    mutable QString text_;
    mutable std::function<QString()> textSource_;    // when set, text_ is filled from it on demand
    mutable TextPieces textPieces_;                  // the same text in pieces, while textSource_ is set
    mutable std::shared_ptr<OpenedText> openedText_; // what textSource_ converts, while it is an opened text
    quint64 textRevision_ = 0;
    bool isMarkdownMode_ = false;
    std::optional<QUrl> currentFileURL_;
    QString passwordErrorMessage_;
    bool saveFailureUnseen_ = false; // the message reports a save no prompt has shown yet
    bool isNewDocument_ = true;
    QString windowTitle_ = initialWindowTitle;
    bool showSearchBar_ = false;
    QString searchText_;
    std::optional<Question> question_;

    quint64 savedRevision_ = 0;             // the revision last opened or saved
    std::optional<FileIdentity> knownFile_; // what currentFileURL was when last read or written
    // What waits for the unsaved text to be saved or discarded.
    std::function<void()> afterChanges_;
    std::function<void()> changesKept_;
    bool proceedAfterSave_ = false; // the user chose Save: afterChanges_ waits for the write

    SecretString currentPassword_;
    std::optional<QUrl> pendingSaveURL_;
    PendingOperation pendingOperation_ = PendingOperation::none;
};

} // namespace orvantel
