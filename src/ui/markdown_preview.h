#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractScrollArea;
class QLabel;
class QTextBrowser;
class QTimer;

namespace orvantel {

class IncrementalMarkdownRendering;
class MarkdownBrowser;
class MarkdownPages;
struct MarkdownTheme;

// The read-only rendering of the document text as GitHub-flavoured Markdown, with the matches of
// the search text emphasised (see searchMatchFormat). It fills its parent and scrolls vertically; text can be
// selected and copied; web and mail links open in the user's browser when clicked, links to
// headings scroll to them, and other links only show their address. The theme follows the
// lightness of the palette's window colour, also when the palette changes while it is shown.
// A long document is shown as a stack of pages (see MarkdownPages), so that no slice of its
// build costs more than a page's worth; a selection dragged with the mouse or made with Shift and
// the arrows, Select All and Copy then run across the pages.
class MarkdownPreview : public QWidget {
    Q_OBJECT

public:
    explicit MarkdownPreview(QWidget* parent = nullptr);
    ~MarkdownPreview() override;

    // Renders `text` with every match of `search` emphasised (an empty search emphasises
    // nothing). A call with the same text and search as the last build does nothing. A long
    // document is built and shown a slice per turn of the event loop, from its start, and when
    // the reader asks for its end, that first; a new call drops the build in progress and
    // starts over.
    void updateView(const QString& text, const QString& search);

    // The document's name as the window shows it, for the message that there is not enough
    // memory to preview it.
    void setDocumentName(const QString& name) { documentName_ = name; }

    // Opens at the block nearest to `line` of the text (0-based) instead of at the top: at once
    // when it is built, otherwise as soon as the build reaches it. Called before updateView().
    void showSourceLine(int line);

    // Scrolls to the heading whose anchor is `anchor` (see HeadingAnchors); one still to be
    // built is scrolled to once it is. False when no heading built so far has it.
    bool scrollToHeading(const QString& anchor);

    // Whether the document of the last updateView() is still being built.
    bool isBuilding() const;
    // Whether pages are still being laid out, in the background, for a new width.
    bool isRelayingOut() const;

    // The view that shows the rendered document, unless it is paged.
    QTextBrowser* browser() const;
    // Whether the document is shown as a stack of pages, and the pages' views, in order.
    bool isPaged() const { return paged_; }
    QList<QTextBrowser*> pages() const;
    // The view that scrolls: the browser, or the stack of pages.
    QAbstractScrollArea* scrollArea() const;

    // Texts longer than this are paged; a page ends at the first chunk of the text that begins
    // once the page holds pageCharacters of rendered text.
    static constexpr qsizetype pagedFromCharacters = 256 * 1024;
    static constexpr qsizetype pageCharacters = 32 * 1024;

    // Whether the dark variant of the theme is in use.
    bool isDark() const { return dark_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void startBuild();
    void buildStep();
    void takeStep();
    void showOutOfMemory();
    void buildTail();
    void buildTailSlice(qint64 budgetNs, int maxCharacters);
    void placeGap();
    bool followTail(bool done);
    void setPaged(bool paged);
    MarkdownTheme applyTheme();
    void findPendingPlaces();
    void scrollToPosition(MarkdownBrowser* view, int position);
    qreal imageWidth() const;

    MarkdownBrowser* browser_;
    MarkdownPages* pages_;
    QTimer* rebuildTimer_;
    QTimer* stepTimer_;
    QLabel* outOfMemory_ = nullptr; // made when first needed
    QString documentName_;
    std::unique_ptr<IncrementalMarkdownRendering> building_;
    // The end of the document built ahead of building_, which ends where it begins.
    std::unique_ptr<IncrementalMarkdownRendering> tail_;
    QString text_;
    QString search_;
    bool built_ = false;
    bool dark_ = false;
    bool paged_ = false;
    qreal widestImage_ = 0;
    qreal builtImageWidth_ = 0;
    qint64 walkBudgetNs_ = 0; // of the next slice
    int pendingLine_ = -1;    // the source line to open at, until built
    QString pendingAnchor_;   // the heading to go to, until built
};

} // namespace orvantel
