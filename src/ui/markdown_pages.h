#pragma once

#include <QList>
#include <QScrollArea>
#include <QSet>

#include <memory>

class QTextDocument;
class QVBoxLayout;

namespace orvantel {

class MarkdownBrowser;

// A long rendering shown as a vertical stack of pages in one scroll area: every page is its own
// document, shown by its own MarkdownBrowser at the document's full height without a vertical
// scroll bar of its own, so the keyboard and the wheel scroll the whole stack. Each page draws
// its own decorations, opens its own links and copies its own selection; a selection never
// spans two pages.
class MarkdownPages : public QScrollArea {
    Q_OBJECT

public:
    explicit MarkdownPages(QWidget* parent = nullptr);

    // Drops every page; the vertical scroll position comes back once the new pages reach as far.
    void clear();
    // Shows `document`, which the new page now owns, below the last page; the page takes this
    // stack's palette and font.
    MarkdownBrowser* addPage(std::unique_ptr<QTextDocument> document);
    // The last page ends inside a table or list that the next page goes on with: it is shown
    // without its bottom margin, so that the two join as one.
    void joinLastPage();
    // After each addition to the last page, or when the whole rendering is `done`.
    void grew(bool done);

    const QList<MarkdownBrowser*>& pages() const { return pages_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool scrollByKey(QKeyEvent* event);
    void fitPage(MarkdownBrowser* page);
    void restoreScroll();

    QWidget* stack_;
    QVBoxLayout* layout_;
    QList<MarkdownBrowser*> pages_;
    QSet<const MarkdownBrowser*> joined_; // pages shown without their bottom margin
    int pendingScroll_ = 0;               // the scroll position to come back to, 0 for none
    bool done_ = true;
};

} // namespace orvantel
