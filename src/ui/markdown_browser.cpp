#include "ui/markdown_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace orvantel {
namespace {

namespace prop = markdown_property;

// The bottom of a block's text; blocks of fixed line height report their natural line height as
// their bounding rectangle, so theirs is computed.
qreal textBottom(const QTextBlock& block, const QRectF& rect) {
    const QTextBlockFormat format = block.blockFormat();
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
        return rect.top() + format.lineHeight() * qMax(1, block.layout()->lineCount());
    return rect.bottom();
}

} // namespace

MarkdownBrowser::MarkdownBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownBrowser::openLink);
    // A reader who scrolls while a rebuild catches up has chosen a place of their own.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { pendingScroll_ = 0; });
}

void MarkdownBrowser::showGrowing(std::unique_ptr<QTextDocument> document) {
    const int scrolled = pendingScroll_ > 0 ? pendingScroll_ : verticalScrollBar()->value();
    QTextDocument* previous = shown_;
    QTextDocument* next = document.release();
    next->setParent(this);
    decorations_.clear();
    sectionStarts_.clear();
    indexedFrames_ = 0;
    shown_ = next;
    setDocument(next);
    if (previous && previous != next && previous->parent() == this)
        delete previous;
    pendingScroll_ = scrolled;
}

// The document grows from its start, so a position further down comes back only once the
// document is that long; until then the view stays at the top of what there is.
void MarkdownBrowser::grew(const QList<QPointer<QTextFrame>>& frames, int settled, bool done) {
    indexDecorations(frames, settled);
    if (pendingScroll_ <= 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() >= pendingScroll_ || done) {
        bar->setValue(pendingScroll_);
        pendingScroll_ = 0;
    }
}

QVariant MarkdownBrowser::loadResource(int type, const QUrl& name) {
    // Only the renderer's own images and absolute local files: nothing is resolved against a
    // folder and nothing reaches the network.
    if (!name.isLocalFile() || !QFileInfo(name.toLocalFile()).isAbsolute())
        return {};
    return QTextBrowser::loadResource(type, name);
}

void MarkdownBrowser::openLink(const QUrl& url) {
    if (url.isValid() && !url.isRelative())
        QDesktopServices::openUrl(url);
}

QMimeData* MarkdownBrowser::createMimeDataFromSelection() const {
    QMimeData* data = QTextBrowser::createMimeDataFromSelection();
    if (data && data->hasText()) {
        // Task boxes and images are object characters, and every frame boundary (code blocks,
        // quotes, the sections of long documents) is a line break of its own.
        QString text = data->text();
        joinParagraphBlocks(text);
        text.remove(QChar::ObjectReplacementCharacter);
        static const QRegularExpression emptyLines(QStringLiteral("\n{3,}"));
        text.replace(emptyLines, QStringLiteral("\n\n"));
        while (text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        data->setText(text);
    }
    return data;
}

// A long paragraph is laid out in several blocks, which its copy joins as they were written.
void MarkdownBrowser::joinParagraphBlocks(QString& text) const {
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection() || selection.hasComplexSelection())
        return;
    const QTextDocument* doc = document();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    for (QTextBlock block = doc->findBlock(to); block.isValid() && block.position() > from; block = block.previous()) {
        if (block.blockFormat().boolProperty(markdown_property::ContinuesParagraph)) {
            text = renderedPlainText(*doc, from, to);
            return;
        }
    }
}

void MarkdownBrowser::paintEvent(QPaintEvent* event) {
    paintDecorations(event->rect());
    QTextBrowser::paintEvent(event);
}

void MarkdownBrowser::indexDecorations(const QList<QPointer<QTextFrame>>& frames, int settled) {
    if (!shown_ || settled <= indexedFrames_)
        return;
    // Children are only ever added at the end, and their first positions never move.
    const QList<QTextFrame*> children = shown_->rootFrame()->childFrames();
    for (qsizetype i = qsizetype(sectionStarts_.size()); i < children.size(); ++i)
        sectionStarts_.push_back(children[i]->firstPosition());
    for (; indexedFrames_ < settled && indexedFrames_ < frames.size(); ++indexedFrames_) {
        const QPointer<QTextFrame>& frame = frames[indexedFrames_];
        if (!frame)
            continue;
        Decoration decoration;
        decoration.frame = frame;
        decoration.firstPosition = frame->firstPosition();
        decoration.lastPosition = frame->lastPosition();
        const auto after = std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), decoration.firstPosition);
        decoration.section = int(after - sectionStarts_.begin()) - 1;
        decorations_.push_back(decoration);
    }
}

// Only the decorations of the root frame's children that the exposed area reaches are looked at,
// found by binary search: asking the layout where a frame is lays the document out as far as
// that frame, so a frame below the view is never asked.
void MarkdownBrowser::paintDecorations(const QRect& exposed) {
    if (decorations_.empty() || document() != shown_)
        return;
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRectF clip = QRectF(exposed).translated(-offset);
    // Backgrounds reach beyond their text, so look a little past the exposed area. The probe's x
    // lies inside the page margin's edge, where every child of the root frame starts.
    const qreal reach = 48;
    const qreal probeX = doc->documentMargin() + 1;
    const int first = layout->hitTest(QPointF(probeX, qMax<qreal>(0, clip.top() - reach)), Qt::FuzzyHit);
    const int last = layout->hitTest(QPointF(probeX, clip.bottom() + reach), Qt::FuzzyHit);
    // A hit before a child frame answers the position of the frame's start, one before its first.
    const auto sectionOf = [this](int position) {
        return int(std::upper_bound(sectionStarts_.begin(), sectionStarts_.end(), position) - sectionStarts_.begin())
               - 1;
    };
    const int firstSection = sectionOf(qMax(0, first));
    const int lastSection = sectionOf(qMax(0, last) + 1);
    auto it = std::lower_bound(decorations_.begin(), decorations_.end(), firstSection,
                               [](const Decoration& d, int section) { return d.section < section; });

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(offset);
    for (; it != decorations_.end() && it->section <= lastSection; ++it) {
        const QTextFrame* frame = it->frame;
        if (!frame)
            continue;
        const QTextFrameFormat format = frame->frameFormat();
        const QTextBlock top = doc->findBlock(it->firstPosition);
        const QTextBlock bottom = doc->findBlock(it->lastPosition);
        // A block without lines lies beyond what the view has laid out, and asking for its
        // rectangle would lay out the document up to it inside this paint. A frame is laid
        // out as a whole, so its first block tells.
        if (!top.layout() || top.layout()->lineCount() == 0)
            continue;
        const QRectF topRect = layout->blockBoundingRect(top);
        const QRectF bottomRect = layout->blockBoundingRect(bottom);
        if (topRect.isNull() && bottomRect.isNull())
            continue;
        QRectF text(topRect.left(), topRect.top(), qMax(topRect.width(), bottomRect.width()),
                    textBottom(bottom, bottomRect) - topRect.top());
        const qreal radius = format.doubleProperty(prop::DecorationRadius);
        QRectF shape;
        switch (FrameDecoration(format.intProperty(prop::Decoration))) {
        case FrameDecoration::CodeBlock: {
            const qreal outset = format.doubleProperty(prop::DecorationOutset);
            shape = text.adjusted(-outset, -outset, outset, outset);
            break;
        }
        case FrameDecoration::Rule: {
            // Lines snap to whole pixels, so a one-pixel divider stays one crisp pixel.
            const qreal outset = format.doubleProperty(prop::DecorationOutset);
            const qreal height = qMax<qreal>(1, qRound(2 * outset));
            shape = QRectF(text.left() - outset, qRound(text.top() - outset), text.width() + 2 * outset, height);
            break;
        }
        case FrameDecoration::BlockQuote:
            shape = QRectF(text.left() - format.doubleProperty(prop::DecorationBarOffset), text.top(),
                           format.doubleProperty(prop::DecorationBarWidth), text.height());
            break;
        case FrameDecoration::None:
            continue;
        }
        if (!shape.intersects(clip))
            continue;
        painter.setBrush(format.colorProperty(prop::DecorationColor));
        painter.drawRoundedRect(shape, radius, radius);
    }
}

} // namespace orvantel
