#pragma once

#include "markdown/markdown_renderer.h"

#include <QList>
#include <QPointer>
#include <QTextBrowser>

#include <memory>
#include <optional>
#include <vector>

class QWheelEvent;

namespace orvantel {

// The QTextBrowser that shows a rendered Markdown document: read-only and selectable; a clicked
// http, https or mailto link opens in the user's browser or mail program, a link to "#anchor"
// asks for its heading, and any other link opens nothing but shows its address with a choice to
// copy it; the address of the link under the pointer shows meanwhile. Resources load from
// absolute local files only, and
// the frame decorations that QTextDocument cannot draw (rounded code backgrounds, quote bars)
// are painted beneath the text. A code block whose lines are wider than the page scrolls
// sideways on its own; the page itself does so only for what else is wider (tables).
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

    // Whether `event` selects from the caret, as Shift with the arrows, Home and End does in any
    // text (the caret itself is not shown): by character, word, line, to a line's or the
    // document's start or end. Such keys select here; the other cursor keys scroll.
    static bool isSelectionKey(const QKeyEvent& event);

    // Whether the desktop is asked to open `url` when it is clicked: http, https and mailto only.
    static bool opensExternally(const QUrl& url);

    // Whether `event` scrolls a code block sideways (it is over a block with lines wider than
    // the view, and horizontal or with Shift held) rather than the page.
    bool scrollsCodeBlock(const QWheelEvent& event) const;
    // How far the code block holding document position `position` is scrolled sideways, and
    // how far it can be; 0 where it does not scroll.
    int codeBlockScroll(int position) const;
    int codeBlockScrollRange(int position) const;
    void setCodeBlockScroll(int position, int offset);

signals:
    // A link to a place in the document itself, "#anchor", was clicked.
    void headingLinkActivated(const QString& anchor);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void openLink(const QUrl& url);
    void showUnopenedLink(const QUrl& url);
    void showHoveredLink(const QUrl& url);
    void joinParagraphBlocks(QString& text) const;
    void indexDecorations(const QList<QPointer<QTextFrame>>& frames, int settled);

    // A decorated frame, with where it is in the document, found once per document: the
    // document is read-only, so positions never move.
    struct Decoration {
        QPointer<QTextFrame> frame;
        int firstPosition = 0;
        int lastPosition = 0;
        int section = 0; // index in sections_ of the root frame's child holding it, or -1
        bool code = false;
        int scrolled = 0; // a code block's own sideways scroll, in pixels
    };

    // A code block as the view shows it: in viewport coordinates, the part of its background
    // within the page's width, and how much wider its lines make it.
    struct CodeView {
        Decoration* decoration = nullptr;
        QRectF shown;
        int overflow = 0;
    };

    // Paints the decorations in `exposed`; answers the code blocks there that scroll.
    std::vector<CodeView> paintDecorations(const QRect& exposed);
    // The page scrolls sideways only as far as what is not code needs (wide tables): code
    // blocks scroll on their own.
    void limitSidewaysRange();
    qreal widthOutsideCode() const;
    QRectF decorationText(const Decoration& decoration) const;
    std::optional<CodeView> codeViewOf(Decoration& decoration) const;
    std::optional<CodeView> codeViewAt(const QPointF& point) const;
    Decoration* codeDecorationAt(int position) const;
    QRectF scrollBarOf(const CodeView& view) const;
    QRectF thumbOf(const CodeView& view) const;
    void paintCode(const CodeView& view, const QRect& exposed);
    void scrollCode(Decoration& decoration, int offset);
    // Passes `event` on with its position moved into the code block's own scroll.
    void sendShifted(QMouseEvent* event);
    void sendShifted(QMouseEvent* event, const std::optional<CodeView>& view);

    QPointer<QTextDocument> shown_;       // the rendering's document, a child of this browser
    std::vector<Decoration> decorations_; // in document order
    std::vector<int> sectionStarts_;      // first positions of the root frame's children, ascending
    int indexedFrames_ = 0;               // of the frames handed to indexDecorations
    int pendingScroll_ = 0;               // the scroll position to come back to, 0 for none
    bool growing_ = false;                // the shown document is still being built
    bool followEnd_ = false;              // the reader asked for its end meanwhile
    // The code block whose scroll bar is being dragged, with where the drag started.
    QPointer<QTextFrame> draggedCode_;
    QPointer<QTextFrame> selectingCode_; // the code block a selection is being dragged in
    qreal dragStartX_ = 0;
    int dragStartScroll_ = 0;
};

} // namespace orvantel
