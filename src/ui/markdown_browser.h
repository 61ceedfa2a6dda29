#pragma once

#include "ui/markdown_renderer.h"

#include <QList>
#include <QPointer>
#include <QTextBrowser>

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

    QPointer<QTextDocument> shown_; // the rendering's document, a child of this browser
    QList<QPointer<QTextFrame>> decoratedFrames_;
};

} // namespace orvantel
