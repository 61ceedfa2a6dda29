#include "ui/markdown_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <utility>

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
    connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, &MarkdownBrowser::showHoveredLink);
    // A reader who scrolls while a rebuild catches up has chosen a place of their own.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        pendingScroll_ = 0;
        followEnd_ = growing_ && action == QAbstractSlider::SliderToMaximum;
    });
    // The end asked for while the document grows is its end once built (see grew).
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { followEnd_ = growing_ && verticalScrollBar()->value() == verticalScrollBar()->maximum(); });
    // A place asked for beyond what is laid out yet comes once the layout reaches it.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (pendingScroll_ > 0 && maximum >= pendingScroll_)
            verticalScrollBar()->setValue(std::exchange(pendingScroll_, 0));
    });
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
    growing_ = true;
    followEnd_ = false;
    setDocument(next);
    if (previous && previous != next && previous->parent() == this)
        delete previous;
    pendingScroll_ = scrolled;
}

// The document grows from its start, so a position further down comes back only once the
// document is that long; until then the view stays at the top of what there is.
void MarkdownBrowser::grew(const QList<QPointer<QTextFrame>>& frames, int settled, bool done) {
    indexDecorations(frames, settled);
    growing_ = !done;
    if (followEnd_) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        setTextCursor(end);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        followEnd_ = !done;
    }
    if (pendingScroll_ <= 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() >= pendingScroll_ || done) {
        bar->setValue(pendingScroll_);
        pendingScroll_ = 0;
    }
}

void MarkdownBrowser::keyPressEvent(QKeyEvent* event) {
    QTextBrowser::keyPressEvent(event);
    if (growing_ && event->matches(QKeySequence::MoveToEndOfDocument))
        followEnd_ = true;
}

QVariant MarkdownBrowser::loadResource(int type, const QUrl& name) {
    // Only the renderer's own images and absolute local files: nothing is resolved against a
    // folder and nothing reaches the network.
    if (!name.isLocalFile() || !QFileInfo(name.toLocalFile()).isAbsolute())
        return {};
    return QTextBrowser::loadResource(type, name);
}

void MarkdownBrowser::scrollTo(int y) {
    verticalScrollBar()->setValue(y);
    pendingScroll_ = verticalScrollBar()->value() < y ? y : 0;
}

bool MarkdownBrowser::opensExternally(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
               || scheme == QLatin1String("mailto"));
}

// A document may come from anyone, so a click hands the desktop's opener nothing but web and
// mail addresses: a file, a script, a desktop entry or a share would be opened or run by it.
void MarkdownBrowser::openLink(const QUrl& url) {
    if (opensExternally(url)) {
        QDesktopServices::openUrl(url);
        return;
    }
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        emit headingLinkActivated(url.fragment(QUrl::FullyDecoded));
        return;
    }
    showUnopenedLink(url);
}

void MarkdownBrowser::showUnopenedLink(const QUrl& url) {
    const QString address = url.toString();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("unopenedLink"));
    QAction* shown = menu->addAction(tr("Not opened: %1").arg(fontMetrics().elidedText(address, Qt::ElideMiddle, 600)));
    shown->setEnabled(false);
    shown->setToolTip(address);
    QAction* copy = menu->addAction(tr("Copy Link Address"));
    connect(copy, &QAction::triggered, this, [address] { QGuiApplication::clipboard()->setText(address); });
    // At the pointer when the click came from it, below the caret when from the keyboard.
    QPoint at = QCursor::pos();
    if (!viewport()->rect().contains(viewport()->mapFromGlobal(at)))
        at = viewport()->mapToGlobal(cursorRect().bottomLeft());
    menu->popup(at, copy);
    menu->setActiveAction(copy);
}

void MarkdownBrowser::showHoveredLink(const QUrl& url) {
    if (url.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(QCursor::pos(), url.toString(), viewport());
}

QString MarkdownBrowser::tidyCopiedText(QString text) {
    // Task boxes and images are object characters, and every frame boundary (code blocks,
    // quotes, the sections of long documents) is a line break of its own.
    text.remove(QChar::ObjectReplacementCharacter);
    static const QRegularExpression emptyLines(QStringLiteral("\n{3,}"));
    text.replace(emptyLines, QStringLiteral("\n\n"));
    qsizetype first = 0;
    while (first < text.size() && text[first] == QLatin1Char('\n'))
        ++first;
    text.remove(0, first);
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QMimeData* MarkdownBrowser::createMimeDataFromSelection() const {
    QMimeData* data = QTextBrowser::createMimeDataFromSelection();
    if (data && data->hasText()) {
        QString text = data->text();
        joinParagraphBlocks(text);
        data->setText(tidyCopiedText(std::move(text)));
    }
    return data;
}

// A long paragraph is several blocks: a selection across them is copied as the one paragraph.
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

QString MarkdownBrowser::selectedPlainText() const {
    const std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    return data ? data->text() : QString();
}

QString MarkdownBrowser::selectedHtml() const {
    const std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    return data ? data->html() : QString();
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
