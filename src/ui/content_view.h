#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvantel {

class AboutView;
class AppState;
class EditorView;
class MarkdownPreview;
class PasswordPromptView;
class QuestionView;
class SearchBarView;
class SheetOverlay;

// The root view of the main window. After every change announcement of the document state it
// renders once, on the next turn of the event loop: the editor or the Markdown preview by the
// mode, the search bar floating over the top while searching, and the password, About and
// question sheets, drawn inside the view over the top of the content, one at a time.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // `appState` is borrowed and must outlive the view.
    explicit ContentView(AppState& appState, QWidget* parent = nullptr);
    ~ContentView() override;

    static constexpr int searchBarWidth = 400;
    static constexpr int searchBarTop = 20;
    static constexpr qreal editorFontSize = 14;

    // What the last render built; null where that part is absent. The editor, once made, stays
    // while the preview shows, hidden, so that it comes back as it was.
    EditorView* editor() const;
    MarkdownPreview* preview() const;
    SearchBarView* searchBar() const;
    SheetOverlay* passwordSheet() const;
    PasswordPromptView* passwordPrompt() const;
    SheetOverlay* aboutSheet() const;
    AboutView* aboutView() const;
    SheetOverlay* questionSheet() const;
    QuestionView* questionView() const;

    // How many renders have run, the one at construction included.
    int renderCount() const { return renderCount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRender();
    void render();
    void renderEditingArea(const QString& searchString);
    void renderSearchBar();
    void renderSheets();
    void removeSheet(QPointer<SheetOverlay>& sheet);
    void showSheet(SheetOverlay* sheet);
    void coverContent();
    bool contentCovered() const;
    void placeChildren();
    void removeSearchBar();
    void confirm();
    void renderQuestion();
    void setPassword(const QString& value);

    AppState& appState_;
    QString password_;

    QPointer<EditorView> editor_;
    QPointer<MarkdownPreview> preview_;
    QPointer<SearchBarView> searchBar_;
    QPointer<SheetOverlay> passwordSheet_;
    QPointer<PasswordPromptView> passwordPrompt_;
    QPointer<SheetOverlay> aboutSheet_;
    QPointer<AboutView> aboutView_;
    QPointer<SheetOverlay> questionSheet_;
    QPointer<QuestionView> questionView_;
    QPointer<QWidget> focusBeforeSheet_; // where the keyboard goes back to when the sheet goes
    bool renderPending_ = false;
    int renderCount_ = 0;
};

} // namespace orvantel
