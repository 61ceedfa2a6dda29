#include "ui/content_view.h"

#include "document/app_state.h"
#include "document/local_path.h"
#include "document/secret_string.h"
#include "ui/about_view.h"
#include "ui/editor_text_binding.h"
#include "ui/editor_view.h"
#include "ui/markdown_preview.h"
#include "ui/password_prompt_view.h"
#include "ui/question_view.h"
#include "ui/search_bar_view.h"
#include "ui/sheet_overlay.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>

#include <utility>

namespace orvantel {

ContentView::ContentView(AppState& appState, QWidget* parent) : QWidget(parent), appState_(appState) {
    setMinimumSize(590, 324);
    connect(&appState_, &AppState::objectWillChange, this, &ContentView::scheduleRender);
    render();
}

ContentView::~ContentView() {
    disconnect(&appState_, nullptr, this, nullptr);
    if (passwordPrompt_)
        passwordPrompt_->clearPassword();
    setPassword(QString());
    delete editor_.data(); // hands the text back to the state while this view is still whole
}

EditorView* ContentView::editor() const { return editor_; }
MarkdownPreview* ContentView::preview() const { return preview_; }
SearchBarView* ContentView::searchBar() const { return searchBar_; }
SheetOverlay* ContentView::passwordSheet() const { return passwordSheet_; }
PasswordPromptView* ContentView::passwordPrompt() const { return passwordPrompt_; }
SheetOverlay* ContentView::aboutSheet() const { return aboutSheet_; }
AboutView* ContentView::aboutView() const { return aboutView_; }
SheetOverlay* ContentView::questionSheet() const { return questionSheet_; }
QuestionView* ContentView::questionView() const { return questionView_; }

void ContentView::scheduleRender() {
    if (renderPending_)
        return;
    renderPending_ = true;
    QMetaObject::invokeMethod(this, &ContentView::render, Qt::QueuedConnection);
}

void ContentView::render() {
    renderPending_ = false;
    ++renderCount_;
    const QString searchString = appState_.showSearchBar() ? appState_.searchText() : QString();
    renderEditingArea(searchString);
    renderSearchBar();
    placeChildren();
    renderSheets();
    coverContent();
}

void ContentView::renderEditingArea(const QString& searchString) {
    const bool barHasFocus = searchBar_ && searchBar_->isFocused();
    if (appState_.isMarkdownMode()) {
        if (!preview_) {
            // The editor stays, hidden, with its caret, selection and scroll position for the way
            // back; the preview opens where the editor showed the text.
            int firstLine = 0;
            if (editor_ && !editor_->isHidden())
                firstLine = editor_->cursorForPosition(QPoint(0, 0)).blockNumber();
            if (editor_)
                editor_->hide();
            preview_ = new MarkdownPreview(this);
            preview_->showSourceLine(firstLine);
            preview_->setEnabled(!contentCovered());
            preview_->setGeometry(rect()); // lay the first build out at its real width, once
            preview_->lower();
            preview_->show();
            if (!barHasFocus)
                preview_->setFocus(Qt::OtherFocusReason);
        }
        const WaitCursor busy; // a large preview takes a while to parse and lay out
        const std::optional<QUrl>& file = appState_.currentFileURL();
        preview_->setDocumentName(file ? readableName(file->fileName()) : tr("this document"));
        preview_->updateView(appState_.text(), searchString);
        return;
    }
    delete preview_.data();
    if (!editor_) {
        editor_ = new EditorView(EditorTextBinding::of(appState_), editorFontSize, this);
        editor_->setEnabled(!contentCovered());
        editor_->lower();
    }
    if (editor_->isHidden()) {
        editor_->show();
        if (!barHasFocus)
            editor_->setFocus(Qt::OtherFocusReason);
    }
    editor_->updateView(searchString);
}

void ContentView::renderSearchBar() {
    if (!appState_.showSearchBar()) {
        if (searchBar_)
            removeSearchBar();
        return;
    }
    if (searchBar_ && searchBar_->closedItself())
        removeSearchBar(); // closed and shown again within one turn: a new bar, as after any hiding
    if (searchBar_) {
        searchBar_->updateView();
        return;
    }
    // Highlighting follows from the next render, not from the callback.
    const auto onSearch = [] {};
    searchBar_ = new SearchBarView(appState_.searchTextBinding(), appState_.showSearchBarBinding(), onSearch, this);
    if (contentCovered()) {
        searchBar_->setEnabled(false);
        focusBeforeSheet_ = searchBar_->field(); // asked for last: it has the keyboard once the sheet goes
    }
    placeChildren();
    searchBar_->show();
    searchBar_->raise();
}

void ContentView::removeSearchBar() {
    SearchBarView* bar = std::exchange(searchBar_, nullptr);
    if (bar->isFocused()) {
        if (preview_)
            preview_->setFocus(Qt::OtherFocusReason);
        else if (editor_)
            editor_->setFocus(Qt::OtherFocusReason);
    }
    // The bar animates its way out only when it closed itself; the menu's toggle hides it at once.
    if (bar->closedItself())
        bar->playRemovalTransition();
    else
        delete bar;
}

void ContentView::placeChildren() {
    if (editor_)
        editor_->setGeometry(rect());
    if (preview_)
        preview_->setGeometry(rect());
    if (searchBar_) {
        const int height = searchBar_->sizeHint().height();
        searchBar_->setGeometry((width() - searchBarWidth) / 2, searchBarTop, searchBarWidth, height);
    }
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

bool ContentView::contentCovered() const {
    // Each flag brings up a sheet (the prompt first when both rise), and so does a question.
    return appState_.showPasswordPrompt() || appState_.showAbout() || appState_.question().has_value();
}

void ContentView::renderSheets() {
    // One sheet at a time. The About sheet is attached outside the password sheet, so when both
    // flags rise together the password prompt comes first; a sheet already up stays up.
    if (!appState_.showPasswordPrompt() && passwordSheet_) {
        // A prompt dismissed without a confirmation forgets what was typed into it.
        if (passwordPrompt_)
            passwordPrompt_->clearPassword();
        setPassword(QString());
        passwordPrompt_ = nullptr;
        removeSheet(passwordSheet_);
    }
    if (questionSheet_ && (!appState_.question() || questionView_->question() != *appState_.question())) {
        questionView_ = nullptr;
        removeSheet(questionSheet_);
    }
    if (!appState_.showAbout() && aboutSheet_) {
        aboutView_ = nullptr;
        removeSheet(aboutSheet_);
    }

    if (appState_.showPasswordPrompt()) {
        if (passwordPrompt_) {
            passwordPrompt_->updateView(appState_.isNewDocument(), appState_.passwordErrorMessage());
            const std::optional<QUrl>& url = appState_.pendingSaveURL();
            passwordPrompt_->setFileName(url ? readableName(url->fileName()) : QString());
            passwordSheet_->panel()->setAccessibleName(passwordPrompt_->titleLabel()->text());
        } else if (!aboutSheet_ && !questionSheet_) {
            Binding<QString> password([this] { return password_; },
                                      [this](const QString& value) { setPassword(value); });
            auto* prompt = new PasswordPromptView(
                std::move(password), appState_.isNewDocument(), appState_.passwordErrorMessage(), [this] { confirm(); },
                [this] { appState_.cancelPasswordPrompt(); });
            const std::optional<QUrl>& url = appState_.pendingSaveURL();
            prompt->setFileName(url ? readableName(url->fileName()) : QString());
            passwordPrompt_ = prompt;
            // Escape cancels like the Cancel button.
            Binding<bool> presented([this] { return appState_.showPasswordPrompt(); },
                                    [this](const bool& value) {
                                        if (value)
                                            appState_.setShowPasswordPrompt(true);
                                        else
                                            appState_.cancelPasswordPrompt();
                                    });
            passwordSheet_ = new SheetOverlay(std::move(presented), prompt, prompt->titleLabel()->text(), this);
            showSheet(passwordSheet_);
            prompt->passwordField()->setFocus(Qt::OtherFocusReason);
        }
    }

    if (appState_.showAbout()) {
        if (aboutView_) {
            aboutView_->updateView();
        } else if (!passwordSheet_ && !questionSheet_) {
            aboutView_ = new AboutView;
            connect(aboutView_, &AboutView::closeRequested, this, [this] { appState_.setShowAbout(false); });
            aboutSheet_ = new SheetOverlay(appState_.showAboutBinding(), aboutView_, tr("About Orvantel"), this);
            showSheet(aboutSheet_);
            aboutSheet_->focusFirstControl(); // the Close button; Escape reaches the sheet from it too
        }
    }
    renderQuestion();
    for (SheetOverlay* sheet : {passwordSheet_.data(), aboutSheet_.data(), questionSheet_.data()}) {
        if (sheet)
            sheet->raise(); // above a search bar shown meanwhile
    }
}

void ContentView::renderQuestion() {
    const std::optional<AppState::Question>& question = appState_.question();
    if (!question || questionSheet_ || passwordSheet_ || aboutSheet_)
        return;
    auto* view = new QuestionView(*question,
                                  [this](AppState::Question::Answer answer) { appState_.answerQuestion(answer); });
    questionView_ = view;
    // Escape answers Cancel.
    Binding<bool> presented([this] { return appState_.question().has_value(); },
                            [this](const bool& value) {
                                if (!value)
                                    appState_.answerQuestion(AppState::Question::Answer::cancel);
                            });
    questionSheet_ = new SheetOverlay(std::move(presented), view, view->titleLabel()->text(), this);
    showSheet(questionSheet_);
    view->defaultButton()->setFocus(Qt::OtherFocusReason);
}

void ContentView::showSheet(SheetOverlay* sheet) {
    if (!focusBeforeSheet_) {
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window()->focusWidget();
        if (focused && isAncestorOf(focused))
            focusBeforeSheet_ = focused;
    }
    sheet->show();
    sheet->raise();
}

void ContentView::removeSheet(QPointer<SheetOverlay>& sheet) {
    const bool hadFocus = sheet->isAncestorOf(QApplication::focusWidget()) || sheet->hasFocus();
    SheetOverlay* leaving = std::exchange(sheet, nullptr);
    leaving->hide();
    leaving->deleteLater();
    if (contentCovered())
        return; // the other sheet comes up next, in this render
    coverContent();
    if (!hadFocus && QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()))
        return;
    QWidget* next = focusBeforeSheet_;
    focusBeforeSheet_ = nullptr;
    if (!next || !next->isEnabled() || !next->isVisibleTo(this)) {
        if (searchBar_)
            next = searchBar_->field();
        else if (preview_)
            next = preview_;
        else
            next = editor_;
    }
    if (next)
        next->setFocus(Qt::OtherFocusReason);
}

void ContentView::coverContent() {
    // While a sheet shows, nothing behind it takes the keyboard or the pointer.
    const bool covered = passwordSheet_ || aboutSheet_ || questionSheet_;
    for (QWidget* widget :
         {static_cast<QWidget*>(editor_), static_cast<QWidget*>(preview_), static_cast<QWidget*>(searchBar_)}) {
        if (widget && widget->isEnabled() == covered)
            widget->setEnabled(!covered);
    }
}

void ContentView::confirm() {
    {
        const WaitCursor busy;
        appState_.confirmPassword(password_);
    }
    // Emptied after every confirmation, accepted or not, and the typed characters overwritten.
    if (passwordPrompt_)
        passwordPrompt_->clearPassword();
    setPassword(QString());
}

void ContentView::setPassword(const QString& value) {
    QString previous = std::exchange(password_, value);
    // Once the field has moved on to a new buffer this copy owns the old one alone; wipe it.
    if (previous.isDetached())
        wipeString(previous);
}

} // namespace orvantel
