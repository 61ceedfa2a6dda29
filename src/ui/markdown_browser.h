#pragma once

#include "markdown/markdown_renderer.h"

#include <QList>
#include <QPointer>
#include <QTextBrowser>

#include <memory>
#include <vector>

namespace orvantel {

// The QTextBrowser that shows a rendered Markdown document: read-only and selectable; a clicked
// http, https or mailto link opens in the user's browser or mail program, a link to "#anchor"
// asks for its heading, and any other link opens nothing but shows its address with a choice to
// copy it; the address of the link under the pointer shows meanwhile. Resources load from
// absolute local files only, and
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

    // Scrolls to `y` of the document, or as soon as the document is laid out as far.
    void scrollTo(int y);

    // What a copy of the selection holds as plain text and as rich text (an HTML document).
    QString selectedPlainText() const;
    QString selectedHtml() const;
    // The plain text of a copy, tidied: no object characters, no runs of empty lines, nothing
    // empty before or after.
    static QString tidyCopiedText(QString text);

    // Whether the desktop is asked to open `url` when it is clicked: http, https and mailto only.
    static bool opensExternally(const QUrl& url);

signals:
    // A link to a place in the document itself, "#anchor", was clicked.
    void headingLinkActivated(const QString& anchor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void openLink(const QUrl& url);
    void showUnopenedLink(const QUrl& url);
    void showHoveredLink(const QUrl& url);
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
    bool growing_ = false;                // the shown document is still being built
    bool followEnd_ = false;              // the reader asked for its end meanwhile
};

} // namespace orvantel
