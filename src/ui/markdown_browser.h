#pragma once

#include "ui/markdown_renderer.h"

#include <QList>
#include <QPointer>
#include <QTextBrowser>

#include <vector>

namespace orvantel {

// The QTextBrowser that shows a rendered Markdown document: read-only and selectable, links open
// in the user's browser only when clicked, resources load from absolute local files only, and
// the frame decorations that QTextDocument cannot draw (rounded code backgrounds, quote bars)
// are painted beneath the text.
class MarkdownBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit MarkdownBrowser(QWidget* parent = nullptr);

    // Shows `rendering`, which the browser now owns, keeping the vertical scroll position.
    void setRendering(MarkdownRendering rendering);

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void openLink(const QUrl& url);
    void paintDecorations(const QRect& exposed);
    void restoreScrollPosition(int value);
    void indexDecorations(const QList<QPointer<QTextFrame>>& frames);

    // A decorated frame, with where it is in the document, found once per document: the
    // document is read-only, so positions never move.
    struct Decoration {
        QPointer<QTextFrame> frame;
        int firstPosition = 0;
        int lastPosition = 0;
        int section = 0; // index in sections_ of the root frame's child holding it, or -1
    };

    QPointer<QTextDocument> shown_; // the rendering's document, a child of this browser
    std::vector<Decoration> decorations_; // in document order
    std::vector<int> sectionStarts_;      // first positions of the root frame's children, ascending
};

} // namespace orvantel
