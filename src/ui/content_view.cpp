#include "ui/content_view.h"

#include "document/app_state.h"
#include "document/secret_string.h"
#include "ui/about_view.h"
#include "ui/editor_text_binding.h"
#include "ui/mac_editor_view.h"
#include "ui/markdown_preview.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"
#include "ui/sheet_overlay.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>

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

MacEditorView* ContentView::editor() const { return editor_; }
MarkdownPreview* ContentView::preview() const { return preview_; }
SearchBarView* ContentView::searchBar() const { return searchBar_; }
SheetOverlay* ContentView::passwordSheet() const { return passwordSheet_; }
PasswordPromptView* ContentView::passwordPrompt() const { return passwordPrompt_; }
SheetOverlay* ContentView::aboutSheet() const { return aboutSheet_; }
AboutView* ContentView::aboutView() const { return aboutView_; }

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
        delete editor_.data();
        if (!preview_) {
            preview_ = new MarkdownPreview(this);
            preview_->setEnabled(!contentCovered());
            preview_->setGeometry(rect()); // lay the first build out at its real width, once
            preview_->lower();
            preview_->show();
            if (!barHasFocus)
                preview_->setFocus(Qt::OtherFocusReason);
        }
        const WaitCursor busy; // a large preview takes a while to parse and lay out
        preview_->updateView(appState_.text(), searchString);
        return;
    }
    delete preview_.data();
    if (!editor_) {
        editor_ = new MacEditorView(EditorTextBinding::of(appState_), editorFontSize, this);
        editor_->setEnabled(!contentCovered());
        editor_->lower();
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
        if (editor_)
            editor_->setFocus(Qt::OtherFocusReason);
        else if (preview_)
            preview_->setFocus(Qt::OtherFocusReason);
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
    // Either flag brings up a sheet (the prompt first when both rise).
    return appState_.showPasswordPrompt() || appState_.showAbout();
}

void ContentView::renderSheets() {
    // One sheet at a time. The About sheet is attached outside the password sheet, so when both
    // flags rise together the password prompt comes first; a sheet already up stays up.
    if (!appState_.showPasswordPrompt() && passwordSheet_) {
        passwordPrompt_ = nullptr;
        removeSheet(passwordSheet_);
    }
    if (!appState_.showAbout() && aboutSheet_) {
        aboutView_ = nullptr;
        removeSheet(aboutSheet_);
    }

    if (appState_.showPasswordPrompt()) {
        if (passwordPrompt_) {
            passwordPrompt_->updateView(appState_.isNewDocument(), appState_.passwordErrorMessage());
            passwordSheet_->panel()->setAccessibleName(passwordPrompt_->titleLabel()->text());
        } else if (!aboutSheet_) {
            Binding<QString> password([this] { return password_; },
                                      [this](const QString& value) { setPassword(value); });
            auto* prompt = new PasswordPromptView(std::move(password), appState_.isNewDocument(),
                                                  appState_.passwordErrorMessage(), [this] { confirm(); });
            passwordPrompt_ = prompt;
            passwordSheet_ = new SheetOverlay(appState_.showPasswordPromptBinding(), prompt,
                                              prompt->titleLabel()->text(), this);
            showSheet(passwordSheet_);
            prompt->passwordField()->setFocus(Qt::OtherFocusReason);
        }
    }

    if (appState_.showAbout()) {
        if (aboutView_) {
            aboutView_->updateView();
        } else if (!passwordSheet_) {
            aboutView_ = new AboutView;
            connect(aboutView_, &AboutView::closeRequested, this, [this] { appState_.setShowAbout(false); });
            aboutSheet_ = new SheetOverlay(appState_.showAboutBinding(), aboutView_, tr("About Orvantel"), this);
            showSheet(aboutSheet_);
            aboutSheet_->focusFirstControl(); // the Close button; Escape reaches the sheet from it too
        }
    }
    if (SheetOverlay* sheet = passwordSheet_ ? passwordSheet_.data() : aboutSheet_.data())
        sheet->raise(); // above a search bar shown meanwhile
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
        else if (editor_)
            next = editor_;
        else
            next = preview_;
    }
    if (next)
        next->setFocus(Qt::OtherFocusReason);
}

void ContentView::coverContent() {
    // While a sheet shows, nothing behind it takes the keyboard or the pointer.
    const bool covered = passwordSheet_ || aboutSheet_;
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
