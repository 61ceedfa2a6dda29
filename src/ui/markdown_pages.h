#pragma once

#include "markdown/markdown_renderer.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <memory>

class QTextDocument;
class QTimer;

namespace orvantel {

class MarkdownBrowser;

// A long rendering shown as a vertical stack of pages in one scroll area: every page is its own
// document, shown by its own MarkdownBrowser at the document's full height without a vertical
// scroll bar of its own, so the keyboard and the wheel scroll the whole stack, which keeps the
// keyboard focus. Each page draws its own decorations and opens its own links; a selection
// dragged with the mouse or made with Shift and the arrows runs on across the pages it reaches,
// Select All selects every page, and a copy holds the selections of all of them in order.
//
// The end of the document may be built before what leads up to it (a tail): its pages then come
// below the others with room between them for what is still to be built, until the two join.
//
// A page as tall as its document lays out all of it whenever its width changes, so on a new
// width only the pages in view are laid out at once (one that goes on below the view only as far
// as it is painted); the others keep their old width and height until they are laid out in the
// background, a few milliseconds' worth per turn of the event loop, nearest to the view first.
// A page scrolled into view before its turn is laid out before it is painted. Meanwhile the page
// at the top of the view and the share of it scrolled past stay put.
class MarkdownPages : public QScrollArea {
    Q_OBJECT

public:
    explicit MarkdownPages(QWidget* parent = nullptr);

    // Drops every page; the vertical scroll position comes back once the new pages reach as far.
    void clear();
    // Shows `document`, which the new page now owns, below the last page; the page takes this
    // stack's palette and font. While there is a tail, the page goes right above it instead.
    MarkdownBrowser* addPage(std::unique_ptr<QTextDocument> document);
    // After each addition to a page, or when the whole rendering is `done`.
    void grew(bool done);

    // The end of the document built before what leads up to it: the pages of the tail go below
    // the others, with `gap` pixels of room between them for what is still to be built there.
    // The reader's place in the tail stays put while the pages above and the room change.
    MarkdownBrowser* addTailPage(std::unique_ptr<QTextDocument> document);
    bool hasTail() const { return tailFrom_ >= 0; }
    void setGap(int gap);
    // The pages built up to the tail join it, or, when the tail turned out not to be the end of
    // the document, its pages go and the pages above go on to the end.
    void joinTail();
    void dropTail();
    // The pages before the tail (all of them without one), and their height.
    QList<MarkdownBrowser*> headPages() const { return hasTail() ? pages_.first(tailFrom_) : pages_; }
    QList<MarkdownBrowser*> tailPages() const {
        return hasTail() ? pages_.sliced(tailFrom_) : QList<MarkdownBrowser*>();
    }
    int headHeight() const;
    // Gives table parts (each one once, the latest widths) their new column widths in the background, a few
    // milliseconds' worth per turn of the event loop, each laying out its page again.
    void restyle(const QList<TableRestyle>& restyles);

    const QList<MarkdownBrowser*>& pages() const { return pages_; }
    // Whether some page still waits to be laid out for the current width or a table's widths.
    bool isRelayingOut() const { return stale_ || !restyles_.isEmpty(); }
    // Whether the reader asked for the end (Ctrl+End, End, the scroll bar dragged to the bottom)
    // while pages are still being added: the view then stays at the end as they come.
    bool followsEnd() const { return followEnd_; }

    // Selects the whole document, every page, those still to come too; copies what is selected on
    // every page, in order, as plain text and as rich text (made only when a paste asks for it).
    // A copy of the whole document while pages are still added is made once the last one is done.
    void selectAll();
    void copy();
    bool hasSelection() const;
    // Whether a copy of the whole document waits for the pages still to come.
    bool wantsWholeCopy() const { return copyWanted_; }

    // Scrolls the stack to `y`, or as soon as the pages reach as far.
    void scrollTo(int y);

signals:
    // A link to "#anchor" was clicked on a page.
    void headingLinkActivated(const QString& anchor);
    // The reader asked for the end while pages are still being added.
    void endWanted();
    // The selection on some page changed.
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The reader's place: the page at the top of the view and the share of it scrolled past.
    struct Place {
        qsizetype page = -1;
        qreal share = 0;
        bool atEnd = false;
    };

    // A page being laid out for a new width, lazily: it lays out its document only as far as it
    // is asked to or painted, and keeps its old height until it is done.
    struct Held {
        int laidOut = 0; // the document position laid out to
    };

    // A place in the text: a page and a position in its document.
    struct Spot {
        qsizetype page = -1;
        int position = 0;
    };

    bool scrollByKey(QKeyEvent* event);
    bool selectByKey(QKeyEvent* event);
    void startKeyboardSelection();
    void applyKeyboardSelection();
    void dragSelection(const QPoint& at); // on the stack
    void fitPage(MarkdownBrowser* page);
    void selectEveryPage(const QList<MarkdownBrowser*>& pages);
    MarkdownBrowser* makePage(std::unique_ptr<QTextDocument> document, qsizetype at);
    bool isGrowing(const MarkdownBrowser* page) const;
    void followEnd(bool follow);
    void nameSince(qsizetype first);
    void placePages();
    void restoreScroll();
    void followWidth();
    void relayoutShown();
    void relayoutStep();
    bool relayout(MarkdownBrowser* page, qint64 budgetNs);
    bool isStale(const MarkdownBrowser* page) const;
    qsizetype pageAt(int y) const;
    MarkdownBrowser* shownPageToLayOut();
    MarkdownBrowser* nearestStalePage() const;
    Place readerPlace() const;
    void keepPlace(const Place& place);

    QWidget* stack_;
    QTimer* relayoutTimer_;
    QList<MarkdownBrowser*> pages_;
    QHash<const MarkdownBrowser*, Held> held_;
    QList<TableRestyle> restyles_;
    int pendingScroll_ = 0; // the scroll position to come back to, 0 for none
    int width_ = 0;         // of the pages, the viewport's
    bool done_ = true;
    bool stale_ = false;                 // some page may not be laid out for width_ yet
    bool relaying_ = false;              // pages are being laid out; they are placed once that ends
    bool selectingAll_ = false;          // selections are being set on several pages at once
    bool allSelected_ = false;           // Select All holds, for pages still to come too
    bool copyWanted_ = false;            // a copy of everything waits for the last page
    QPointer<MarkdownBrowser> dragPage_; // where a drag with the mouse began
    QPointer<MarkdownBrowser> clicked_;  // the page last pressed on
    // A selection made with the keyboard: where it began and where it ends, the caret; pages
    // -1 when the selection is not one made so (the mouse or Select All made it, or none).
    Spot anchor_;
    Spot caret_;
    int caretX_ = -1; // the caret's x for moves up and down, -1: where it is
    bool followEnd_ = false;
    qsizetype tailFrom_ = -1; // the index of the tail's first page; -1 without a tail
    int gap_ = 0;             // above the tail's first page
};

} // namespace orvantel
