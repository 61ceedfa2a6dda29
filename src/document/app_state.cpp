#include "document/app_state.h"

#include "document/encrypted_document_file.h"
#include "document/file_panels.h"
#include "document/local_path.h"
#include "document/main_queue.h"
#include "document/secret_string.h"
#include "document/window_list.h"

#include <QMetaMethod>

#include <cstdio>
#include <utility>

namespace orvantel {

AppState::AppState(FilePanels& panels, WindowList& windows, QObject* parent)
    : QObject(parent), panels_(panels), windows_(windows) {}

AppState::~AppState() = default;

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

// `text` is published like the other fields, but its value may come from a source that is read
// only when somebody asks, so it cannot go through publish().
void AppState::publishText(QString value, std::function<QString()> source, TextPieces pieces) {
    emit objectWillChange();
    QString previous = std::exchange(text_, std::move(value));
    if (previous.isDetached()) // no other copy reads it: its text would be freed unwiped
        overwriteCharacters(previous);
    textSource_ = std::move(source);
    textPieces_ = textSource_ ? std::move(pieces) : TextPieces();
    const quint64 revision = ++textRevision_;
    if (!textSource_ || isSignalConnected(QMetaMethod::fromSignal(&AppState::textChanged)))
        emit textChanged(text());
    emit textRevisionChanged(revision);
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
    }
    return text_;
}

void AppState::releaseTextSource(quint64 revision) {
    if (revision == textRevision_)
        text();
}

void AppState::adoptTextSource(quint64 revision, std::function<QString()> source, TextPieces pieces) {
    if (revision != textRevision_ || !source)
        return;
    text();                 // a source replaced here would never be read
    if (text_.isDetached()) // the holder made no copy of its own: nobody else would wipe this one
        overwriteCharacters(text_);
    text_ = QString();
    textSource_ = std::move(source);
    textPieces_ = std::move(pieces);
}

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
    // A file that cannot be a document is named for what it is before anyone types a password.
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
    raisePrompt(false, url, PendingOperation::open);
}

bool AppState::openBranch(const QUrl& url, const QString& password) {
    std::optional<QString> opened = readEncryptedDocument(url, password);
    if (!opened) {
        setPasswordErrorMessage(openFailedMessage);
        saveFailureUnseen_ = false;
        setShowPasswordPrompt(true);
        return false;
    }
    enqueueOnMainQueue(this, [this, text = std::move(*opened), url, secret = SecretString(password)] {
        finishOpen(text, url, *secret.value());
    });
    return true;
}

void AppState::finishOpen(const QString& text, const QUrl& url, const QString& password) {
    setText(text);
    setCurrentFileURL(url);
    setCurrentPassword(password);
    updateWindowTitle(readableName(url.fileName()));
}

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

void AppState::showSavePanel() {
    const std::optional<QUrl> url = panels_.chooseFileToSave(suggestedFileName);
    if (!url)
        return;
    startPromptAfresh();
    setIsNewDocument(true);
    setShowPasswordPrompt(true);
    pendingSaveURL_ = *url;
    setCurrentFileURL(*url);
    updateWindowTitle(readableName(url->fileName()));
    pendingOperation_ = PendingOperation::save;
}

void AppState::writeEncryptedFile(const QUrl& url, const QString& password) {
    // A text its holder has not been asked for yet is saved from the holder's pieces, never copied whole.
    const std::optional<QString> failure = textSource_ && textPieces_
                                               ? writeEncryptedDocument(url, textPieces_, password)
                                               : writeEncryptedDocument(url, text(), password);
    if (failure) {
        std::fputs((QStringLiteral("Save error: ") + *failure + u'\n').toUtf8().constData(), stdout);
        std::fflush(stdout);
        setPasswordErrorMessage(saveFailedPrefix + *failure);
        saveFailureUnseen_ = true;
        return;
    }
    enqueueOnMainQueue(this, [this, url] { finishSave(url); });
}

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

void AppState::confirmPassword(const QString& password) {
    if (!pendingSaveURL_) {
        setShowPasswordPrompt(false);
        return;
    }
    const QUrl url = *pendingSaveURL_;
    switch (pendingOperation_) {
    case PendingOperation::none:
        break;
    case PendingOperation::open:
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
    setText(QString());
    setCurrentFileURL(std::nullopt);
    setShowPasswordPrompt(false);
    setIsNewDocument(true);
    setPasswordErrorMessage(QString());
    saveFailureUnseen_ = false;
    updateWindowTitle(initialWindowTitle);
}

} // namespace orvantel
