#pragma once

#include "markdown/markdown_renderer.h"

#include <QList>
#include <QPointer>
#include <QTextBrowser>

#include <memory>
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

    // Shows `document`, which the browser now owns, while it is still being built: the vertical
    // scroll position comes back as soon as the document reaches as far.
    void showGrowing(std::unique_ptr<QTextDocument> document);
    // After each addition to the shown document: indexes the first `settled` of its decorated
    // `frames` (those that no longer grow), and puts the scroll position back once it can be.
    void grew(const QList<QPointer<QTextFrame>>& frames, int settled, bool done);

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void openLink(const QUrl& url);
    void joinParagraphBlocks(QString& text) const;
    void paintDecorations(const QRect& exposed);
    void indexDecorations(const QList<QPointer<QTextFrame>>& frames, int settled);

    // A decorated frame, with where it is in the document, found once per document: the
    // document is read-only, so positions never move.
    struct Decoration {
        QPointer<QTextFrame> frame;
        int firstPosition = 0;
        int lastPosition = 0;
        int section = 0; // index in sections_ of the root frame's child holding it, or -1
    };

    QPointer<QTextDocument> shown_;       // the rendering's document, a child of this browser
    std::vector<Decoration> decorations_; // in document order
    std::vector<int> sectionStarts_;      // first positions of the root frame's children, ascending
    int indexedFrames_ = 0;               // of the frames handed to indexDecorations
    int pendingScroll_ = 0;               // the scroll position to come back to, 0 for none
};

} // namespace orvantel
