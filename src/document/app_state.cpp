#include "document/app_state.h"

#include "document/encrypted_document_file.h"
#include "document/file_panels.h"
#include "document/local_path.h"
#include "document/main_queue.h"
#include "document/memory_room.h"
#include "document/opened_text.h"
#include "document/save_error_report.h"
#include "document/secret_string.h"
#include "document/window_list.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace orvantel {

AppState::AppState(FilePanels& panels, WindowList& windows, QObject* parent)
    : QObject(parent), panels_(panels), windows_(windows) {}

AppState::~AppState() = default;

// Observers hear objectWillChange while the field still has its old value, and the specific signal
// once it has the new one. Equal values are not filtered out, so setting the same value again
// emits both signals again.
template <typename T, typename Signal>
void AppState::publish(T& field, const T& value, Signal changed) {
    const T assigned = value; // `value` may be the field itself, or change under a will-change observer
    emit objectWillChange();
    field = assigned;
    emit(this->*changed)(assigned);
}

void AppState::setShowAbout(bool value) { publish(showAbout_, value, &AppState::showAboutChanged); }
void AppState::setShowPasswordPrompt(bool value) {
    publish(showPasswordPrompt_, value, &AppState::showPasswordPromptChanged);
}
void AppState::setIsMarkdownMode(bool value) { publish(isMarkdownMode_, value, &AppState::isMarkdownModeChanged); }
void AppState::setCurrentFileURL(const std::optional<QUrl>& value) {
    publish(currentFileURL_, value, &AppState::currentFileURLChanged);
}
void AppState::setPasswordErrorMessage(const QString& value) {
    publish(passwordErrorMessage_, value, &AppState::passwordErrorMessageChanged);
}
void AppState::setIsNewDocument(bool value) { publish(isNewDocument_, value, &AppState::isNewDocumentChanged); }
void AppState::setWindowTitle(const QString& value) { publish(windowTitle_, value, &AppState::windowTitleChanged); }
void AppState::setShowSearchBar(bool value) { publish(showSearchBar_, value, &AppState::showSearchBarChanged); }
void AppState::setSearchText(const QString& value) { publish(searchText_, value, &AppState::searchTextChanged); }
void AppState::setQuestion(const std::optional<Question>& value) {
    publish(question_, value, &AppState::questionChanged);
}

// `text` is published like the other fields, but its value may come from a source that is read
// only when somebody asks, so it cannot go through publish().
void AppState::publishText(QString value, std::function<QString()> source, TextPieces pieces,
                           std::shared_ptr<OpenedText> opened) {
    const bool wasModified = isModified();
    emit objectWillChange();
    QString previous = std::exchange(text_, std::move(value));
    if (previous.isDetached()) // no other copy reads it: its text would be freed unwiped
        overwriteCharacters(previous);
    textSource_ = std::move(source);
    textPieces_ = textSource_ ? std::move(pieces) : TextPieces();
    openedText_ = textSource_ ? std::move(opened) : nullptr;
    const quint64 revision = ++textRevision_;
    if (!textSource_ || isSignalConnected(QMetaMethod::fromSignal(&AppState::textChanged)))
        emit textChanged(text());
    emit textRevisionChanged(revision);
    announceModified(wasModified);
}

void AppState::announceModified(bool wasModified) {
    if (isModified() != wasModified)
        emit modifiedChanged(isModified());
}

void AppState::markSaved(quint64 revision) {
    const bool wasModified = isModified();
    savedRevision_ = revision;
    announceModified(wasModified);
}

void AppState::setText(const QString& value) { publishText(value, {}); }

quint64 AppState::setTextSource(std::function<QString()> source, TextPieces pieces) {
    publishText(QString(), std::move(source), std::move(pieces));
    return textRevision_;
}

QString AppState::text() const {
    if (textSource_) {
        text_ = textSource_();
        textSource_ = nullptr;
        textPieces_ = nullptr;
        openedText_ = nullptr;
    }
    return text_;
}

std::shared_ptr<OpenedText> AppState::openedText(quint64 revision) const {
    return revision == textRevision_ ? openedText_ : nullptr;
}

// For a holder about to give up its text: if its text is still the current one, it is fetched now.
// If the holder was given revision 5 and the document is at 6, its source has already been
// replaced and nothing happens.
void AppState::releaseTextSource(quint64 revision) {
    if (revision == textRevision_)
        text();
}

void AppState::adoptTextSource(quint64 revision, std::function<QString()> source, TextPieces pieces) {
    if (revision != textRevision_ || !source)
        return;
    if (!std::exchange(openedText_, nullptr)) // an opened text goes to the holder, unread
        text();                               // a source replaced here would never be read
    if (text_.isDetached())                   // the holder made no copy of its own: nobody else would wipe this one
        overwriteCharacters(text_);
    text_ = QString();
    textSource_ = std::move(source);
    textPieces_ = std::move(pieces);
}

// These bindings capture this, so they may be used only while the AppState lives. Reading this one
// runs a waiting source.
Binding<QString> AppState::textBinding() {
    return {[this] { return text(); }, [this](const QString& value) { setText(value); }};
}
Binding<QString> AppState::searchTextBinding() {
    return {[this] { return searchText(); }, [this](const QString& value) { setSearchText(value); }};
}
Binding<bool> AppState::showSearchBarBinding() {
    return {[this] { return showSearchBar(); }, [this](const bool& value) { setShowSearchBar(value); }};
}
Binding<bool> AppState::showPasswordPromptBinding() {
    return {[this] { return showPasswordPrompt(); }, [this](const bool& value) { setShowPasswordPrompt(value); }};
}
Binding<bool> AppState::showAboutBinding() {
    return {[this] { return showAbout(); }, [this](const bool& value) { setShowAbout(value); }};
}

// A newly raised prompt reports no failure of an earlier attempt the user has already seen: after a
// wrong and then a right password, the next prompt (for any file) would otherwise open with an
// error nobody made. A failed save hides its prompt at once, so its message waits for the next
// prompt; that is the only place it is ever shown, and it stays.
void AppState::startPromptAfresh() {
    // The flag spares the message for one prompt only; the prompt after that clears it.
    if (saveFailureUnseen_)
        saveFailureUnseen_ = false;
    else if (!passwordErrorMessage_.isEmpty())
        setPasswordErrorMessage(QString());
}

void AppState::raisePrompt(bool isNewDocument, const QUrl& url, PendingOperation operation) {
    startPromptAfresh();
    setIsNewDocument(isNewDocument);
    setShowPasswordPrompt(true);
    pendingSaveURL_ = url;
    pendingOperation_ = operation;
}

void AppState::showOpenPanel() {
    if (const std::optional<QUrl> url = panels_.chooseFileToOpen())
        requestOpen(*url);
}

void AppState::requestOpen(const QUrl& url) {
    // A file that cannot be a document is named for what it is before anyone types a password,
    // or is asked about the text being edited.
    switch (examineDocumentFile(url)) {
    case DocumentFileKind::notRegularFile:
        panels_.showOpenRefusal(tr("%1 is not a regular file").arg(readableName(url.toLocalFile())));
        return;
    case DocumentFileKind::notDocument:
        panels_.showOpenRefusal(tr("%1 is not an encrypted document").arg(readableName(url.fileName())));
        return;
    case DocumentFileKind::document:
    case DocumentFileKind::unreadable: // the open says why
        break;
    }
    askToKeepChanges([this, url] { raisePrompt(false, url, PendingOperation::open); });
}

// Qt's text document does not survive an allocation that fails while it takes a text (the
// exception leaves it half built, or ends the process), so a document whose text cannot fit in
// the address space left is refused before anything of it is read.
bool AppState::fitsInMemory(const QUrl& url) const {
    const std::optional<std::uint64_t> left = addressSpaceLeft();
    struct stat status = {};
    if (!left || ::stat(localPathBytes(url.toLocalFile()).constData(), &status) != 0 || status.st_size <= 0)
        return true;
    return static_cast<std::uint64_t>(status.st_size) <= *left / openCostPerFileByte;
}
QString AppState::inSessionLanguage(const QString& english) {
    return QCoreApplication::translate("orvantel::AppState", english.toUtf8().constData());
}

bool AppState::openBranch(const QUrl& url, const QString& password) {
    bool outOfMemory = false;
    FileIdentity identity;
    std::optional<OpenedText> opened;
    if (fitsInMemory(url))
        opened = openEncryptedDocument(url, password, &identity, &outOfMemory);
    else
        outOfMemory = true;
    if (!opened) {
        setPasswordErrorMessage(outOfMemory
                                    ? tr("There is not enough memory to open %1.").arg(readableName(url.fileName()))
                                    : inSessionLanguage(openFailedMessage));
        saveFailureUnseen_ = false;
        setShowPasswordPrompt(true);
        return false;
    }
    auto text = std::make_shared<OpenedText>(std::move(*opened));
    opened.reset();
    enqueueOnMainQueue(this, [this, text = std::move(text), url, secret = SecretString(password), identity] {
        finishOpen(text, url, *secret.value());
        knownFile_ = identity;
    });
    return true;
}

void AppState::finishOpen(const QString& text, const QUrl& url, const QString& password) {
    setText(text);
    adoptOpenedFile(url, password);
}

void AppState::finishOpen(std::shared_ptr<OpenedText> text, const QUrl& url, const QString& password) {
    if (!text) {
        finishOpen(QString(), url, password);
        return;
    }
    auto source = [text] { return text->toString(); };
    TextPieces pieces = [text](const std::function<bool(QStringView)>& piece) { text->forEachPiece(0, piece); };
    publishText(QString(), std::move(source), std::move(pieces), std::move(text));
    adoptOpenedFile(url, password);
}

void AppState::adoptOpenedFile(const QUrl& url, const QString& password) {
    markSaved(textRevision_);
    knownFile_.reset();
    setCurrentFileURL(url);
    setCurrentPassword(password);
    updateWindowTitle(readableName(url.fileName()));
}

// Three cases: without a file the save panel asks for one, with a known password the file is
// written at once, and otherwise the prompt asks for the password first.
void AppState::saveDocument() {
    if (!currentFileURL_) {
        showSavePanel();
        return;
    }
    if (const std::optional<QString>& password = currentPassword()) {
        writeEncryptedFile(*currentFileURL_, *password);
        return;
    }
    raisePrompt(false, *currentFileURL_, PendingOperation::save);
}

// The document adopts the chosen file only once it has been written there, so that neither the
// title nor the next save names a file that does not exist. A password already adopted (a first
// save that failed) is kept: nothing to type again.
void AppState::showSavePanel() {
    const std::optional<QUrl> url = panels_.chooseFileToSave(inSessionLanguage(suggestedFileName));
    if (!url) {
        saveAbandoned();
        return;
    }
    if (const std::optional<QString>& password = currentPassword()) {
        writeFile(*url, *password, false); // chosen in the panel: whatever stands there is meant to go
        return;
    }
    raisePrompt(true, *url, PendingOperation::save);
}

void AppState::writeEncryptedFile(const QUrl& url, const QString& password) { writeFile(url, password, true); }

void AppState::writeFile(const QUrl& url, const QString& password, bool checkFile) {
    const quint64 revision = textRevision_;
    const std::optional<FileIdentity> expected = checkFile && currentFileURL_ == url ? knownFile_
                                                                                     : std::optional<FileIdentity>();
    // A text its holder has not been asked for yet is saved from the holder's pieces, never copied whole.
    SaveResult result;
    try {
        result = textSource_ && textPieces_ ? saveEncryptedDocument(url, textPieces_, password, expected)
                                            : saveEncryptedDocument(url, text(), password, expected);
    } catch (const std::bad_alloc&) {
        // No room to read the text for the save: it fails as any write can, the text kept.
        result = {SaveResult::Outcome::failed, SaveResult::Cause::other, QString::fromLocal8Bit(std::strerror(ENOMEM)),
                  std::nullopt};
    }
    switch (result.outcome) {
    case SaveResult::Outcome::written:
        if (question_ && question_->kind != Question::Kind::unsavedChanges)
            setQuestion(std::nullopt); // a message about an earlier attempt is out of date
        knownFile_ = result.identity;
        markSaved(revision);
        enqueueOnMainQueue(this, [this, url] { finishSave(url); });
        saveSucceeded();
        return;
    case SaveResult::Outcome::changedOnDisk:
        setQuestion(
            Question{Question::Kind::fileChanged, readableName(url.fileName()), SaveResult::Cause::other, QString()});
        return;
    case SaveResult::Outcome::failed:
        reportSaveError(result.description);
        setPasswordErrorMessage(inSessionLanguage(saveFailedPrefix) + result.description);
        saveFailureUnseen_ = true;
        setQuestion(
            Question{Question::Kind::saveFailed, readableName(url.fileName()), result.cause, result.description});
        saveAbandoned();
        return;
    }
}

// The password is remembered and the new-document mark cleared whatever the outcome of the write;
// a failure is reported only through the message that writeEncryptedFile leaves.
void AppState::saveBranch(const QUrl& url, const QString& password) {
    writeEncryptedFile(url, password);
    setCurrentPassword(password);
    if (isNewDocument_)
        setIsNewDocument(false);
}

void AppState::finishSave(const QUrl& url) {
    setCurrentFileURL(url);
    const QString name = readableName(url.fileName());
    windows_.setFirstWindowTitle(name);
    updateWindowTitle(name);
}

void AppState::askToKeepChanges(std::function<void()> proceed, std::function<void()> abandoned) {
    if (!isModified()) {
        if (proceed)
            proceed();
        return;
    }
    saveAbandoned(); // an earlier request still waiting gives way
    if (showPasswordPrompt_)
        cancelPasswordPrompt();
    if (showAbout_)
        setShowAbout(false);
    afterChanges_ = std::move(proceed);
    changesKept_ = std::move(abandoned);
    setQuestion(Question{Question::Kind::unsavedChanges,
                         currentFileURL_ ? readableName(currentFileURL_->fileName()) : QString(),
                         SaveResult::Cause::other, QString()});
}

void AppState::answerQuestion(Question::Answer answer) {
    if (!question_)
        return;
    const Question::Kind kind = question_->kind;
    setQuestion(std::nullopt);
    using Answer = Question::Answer;
    switch (kind) {
    case Question::Kind::unsavedChanges:
        if (answer == Answer::save) {
            proceedAfterSave_ = true;
            saveDocument();
        } else if (answer == Answer::discard) {
            changesKept_ = nullptr;
            if (std::function<void()> proceed = std::exchange(afterChanges_, nullptr))
                enqueueOnMainQueue(this, std::move(proceed));
        } else {
            saveAbandoned();
        }
        return;
    case Question::Kind::saveFailed:
        if (answer == Answer::saveElsewhere)
            showSavePanel();
        return;
    case Question::Kind::fileChanged:
        if (answer == Answer::replace && currentFileURL_ && currentPassword())
            writeFile(*currentFileURL_, *currentPassword(), false);
        else if (answer == Answer::saveElsewhere)
            showSavePanel();
        else
            saveAbandoned();
        return;
    }
}

void AppState::saveSucceeded() {
    if (!std::exchange(proceedAfterSave_, false))
        return;
    changesKept_ = nullptr;
    if (std::function<void()> proceed = std::exchange(afterChanges_, nullptr))
        enqueueOnMainQueue(this, std::move(proceed)); // after finishSave
}

void AppState::saveAbandoned() {
    proceedAfterSave_ = false;
    afterChanges_ = nullptr;
    if (std::function<void()> kept = std::exchange(changesKept_, nullptr))
        enqueueOnMainQueue(this, std::move(kept));
}

void AppState::cancelPasswordPrompt() {
    setShowPasswordPrompt(false);
    pendingSaveURL_.reset();
    pendingOperation_ = PendingOperation::none;
    saveAbandoned();
}

void AppState::confirmPassword(const QString& password) {
    if (!pendingSaveURL_) {
        setShowPasswordPrompt(false);
        return;
    }
    // Copied because the branches emit signals, whose slots could change pendingSaveURL_ while the
    // URL is in use.
    const QUrl url = *pendingSaveURL_;
    switch (pendingOperation_) {
    case PendingOperation::none:
        break;
    case PendingOperation::open:
        // The pending URL and operation stay in place after a failed open, so the next password
        // entered tries the same file again.
        if (!openBranch(url, password))
            return;
        break;
    case PendingOperation::save:
        saveBranch(url, password);
        break;
    }
    setShowPasswordPrompt(false);
    pendingSaveURL_.reset();
    pendingOperation_ = PendingOperation::none;
}

void AppState::updateWindowTitle(const QString& title) {
    enqueueOnMainQueue(this, [this, title] { setWindowTitle(title); });
}

void AppState::resetDocument() {
    saveAbandoned(); // whatever waited for the text to be saved learns it never will be
    if (question_)
        setQuestion(std::nullopt);
    setText(QString());
    markSaved(textRevision_);
    knownFile_.reset();
    setCurrentFileURL(std::nullopt);
    setShowPasswordPrompt(false);
    setIsNewDocument(true);
    setPasswordErrorMessage(QString());
    saveFailureUnseen_ = false;
    updateWindowTitle(initialWindowTitle);
}

} // namespace orvantel
