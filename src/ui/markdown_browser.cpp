#include "ui/markdown_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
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
#include <QTextTable>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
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

// A code block's own scroll bar: a thin bar inside the bottom of its background.
constexpr qreal codeBarHeight = 6;
constexpr qreal codeBarGap = 4;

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
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownBrowser::limitSidewaysRange);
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

bool MarkdownBrowser::isSelectionKey(const QKeyEvent& event) {
    for (const QKeySequence::StandardKey key :
         {QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar, QKeySequence::SelectNextWord,
          QKeySequence::SelectPreviousWord, QKeySequence::SelectNextLine, QKeySequence::SelectPreviousLine,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
          QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument}) {
        if (event.matches(key))
            return true;
    }
    return false;
}

void MarkdownBrowser::keyPressEvent(QKeyEvent* event) {
    if (isSelectionKey(*event)) {
        // Selecting by keyboard for this key only: with it the arrows would move an unseen caret
        // instead of scrolling.
        const Qt::TextInteractionFlags flags = textInteractionFlags();
        setTextInteractionFlags(flags | Qt::TextSelectableByKeyboard);
        QTextBrowser::keyPressEvent(event);
        setTextInteractionFlags(flags);
        return;
    }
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

// Code blocks whose lines are wider than the page are painted on their own, each shifted by
// its own scroll and clipped to its background; the rest of the page is painted around them.
void MarkdownBrowser::paintEvent(QPaintEvent* event) {
    const std::vector<CodeView> codes = paintDecorations(event->rect());
    if (codes.empty()) {
        QTextBrowser::paintEvent(event);
        return;
    }
    // Beside a block, as far as the view's right edge, there is nothing but its lines' overflow.
    QRegion rest = event->region();
    for (const CodeView& code : codes) {
        const QRect shown = code.shown.toAlignedRect();
        rest -= QRect(shown.left(), shown.top(), qMax(shown.width(), viewport()->width() - shown.left()),
                      shown.height());
    }
    for (const QRect& part : rest) {
        QPaintEvent partEvent(part);
        QTextBrowser::paintEvent(&partEvent);
    }
    for (const CodeView& code : codes)
        paintCode(code, event->rect());
}

void MarkdownBrowser::paintCode(const CodeView& view, const QRect& exposed) {
    const QRect area = view.shown.toAlignedRect() & exposed;
    if (area.isEmpty())
        return;
    // The text keeps to the padding, as it does unscrolled.
    const qreal padding = view.decoration->frame->frameFormat().padding();
    QPainter painter(viewport());
    painter.setClipRect(area);
    painter.save();
    painter.setClipRect(view.shown.adjusted(padding, 0, -padding, 0), Qt::IntersectClip);
    const QPointF shift(horizontalScrollBar()->value() + view.decoration->scrolled, verticalScrollBar()->value());
    painter.translate(-shift);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.cursorPosition = -1;
    context.clip = QRectF(area).translated(shift);
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        selection.format.setBackground(palette().brush(group, QPalette::Highlight));
        selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(&painter, context);
    painter.restore();

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor track = palette().color(QPalette::Text);
    track.setAlphaF(0.08f);
    QColor thumb = palette().color(QPalette::Text);
    thumb.setAlphaF(0.35f);
    const QRectF bar = scrollBarOf(view);
    painter.setBrush(track);
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.setBrush(thumb);
    painter.drawRoundedRect(thumbOf(view), bar.height() / 2, bar.height() / 2);
}

QRectF MarkdownBrowser::scrollBarOf(const CodeView& view) const {
    const qreal inset = view.decoration->frame
                            ? view.decoration->frame->frameFormat().doubleProperty(prop::DecorationRadius)
                            : 0;
    return QRectF(view.shown.left() + inset, view.shown.bottom() - codeBarGap - codeBarHeight,
                  qMax<qreal>(0, view.shown.width() - 2 * inset), codeBarHeight);
}

QRectF MarkdownBrowser::thumbOf(const CodeView& view) const {
    const QRectF bar = scrollBarOf(view);
    const qreal width = qMax<qreal>(2 * codeBarHeight,
                                    bar.width() * view.shown.width() / (view.shown.width() + view.overflow));
    const qreal x = bar.left() + (bar.width() - width) * view.decoration->scrolled / qMax(1, view.overflow);
    return QRectF(x, bar.top(), width, bar.height());
}

// Only what is not code widens the page's sideways range; QTextEdit sets it from the width of
// the whole document, code lines included.
void MarkdownBrowser::limitSidewaysRange() {
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() <= 0 || !shown_ || document() != shown_)
        return;
    const int allowed = qMax(0, int(std::ceil(widthOutsideCode())) - viewport()->width());
    if (bar->maximum() > allowed)
        bar->setRange(0, allowed);
}

// The page's width, or the right edge of the widest table laid out so far: nothing else but
// code lines is laid out wider than the page. Tables are found among the frames, which are few
// beside the blocks.
qreal MarkdownBrowser::widthOutsideCode() const {
    const QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    qreal width = doc->pageSize().width();
    std::vector<QTextFrame*> frames{doc->rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(child);
            if (!table) {
                frames.push_back(child);
                continue;
            }
            const QTextTableCell cell = table->cellAt(0, table->columns() - 1);
            if (!cell.isValid())
                continue;
            const QTextBlock block = doc->findBlock(cell.firstPosition());
            if (!block.layout() || block.layout()->lineCount() == 0)
                continue; // not laid out yet
            // What lies right of the last cell's text, generously: a few pixels more only let
            // the page scroll a little further than the table.
            const QTextTableFormat format = table->format();
            const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            const qreal padding = qMax(format.cellPadding(), cellFormat.rightPadding());
            const qreal edges = 2
                                * (format.border() + qMax<qreal>(0, format.cellSpacing()) + padding + format.padding());
            const qreal right = layout->blockBoundingRect(block).right() + edges + format.rightMargin()
                                + doc->documentMargin();
            width = qMax(width, right);
        }
    }
    return width;
}

// The text rectangle of a decorated frame in document coordinates, null where it is not laid
// out yet.
QRectF MarkdownBrowser::decorationText(const Decoration& decoration) const {
    QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const QTextBlock top = doc->findBlock(decoration.firstPosition);
    const QTextBlock bottom = doc->findBlock(decoration.lastPosition);
    // A block without lines lies beyond what the view has laid out, and asking for its
    // rectangle would lay out the document up to it. A frame is laid out as a whole, so its
    // first block tells.
    if (!top.layout() || top.layout()->lineCount() == 0)
        return {};
    const QRectF topRect = layout->blockBoundingRect(top);
    const QRectF bottomRect = layout->blockBoundingRect(bottom);
    if (topRect.isNull() && bottomRect.isNull())
        return {};
    return QRectF(topRect.left(), topRect.top(), qMax(topRect.width(), bottomRect.width()),
                  textBottom(bottom, bottomRect) - topRect.top());
}

std::optional<MarkdownBrowser::CodeView> MarkdownBrowser::codeViewOf(Decoration& decoration) const {
    if (!decoration.code || !decoration.frame)
        return std::nullopt;
    const QRectF text = decorationText(decoration);
    if (text.isNull())
        return std::nullopt;
    const qreal outset = decoration.frame->frameFormat().doubleProperty(prop::DecorationOutset);
    const QRectF whole = text.adjusted(-outset, -outset, outset, outset);
    const qreal right = document()->pageSize().width() - document()->documentMargin();
    CodeView view;
    view.decoration = &decoration;
    view.shown = whole;
    if (whole.right() > right)
        view.shown.setRight(qMax(whole.left(), right));
    view.overflow = qMax(0, int(std::ceil(whole.right() - view.shown.right())));
    // A wider view leaves less to scroll.
    decoration.scrolled = qMin(decoration.scrolled, view.overflow);
    view.shown.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    return view;
}

MarkdownBrowser::Decoration* MarkdownBrowser::codeDecorationAt(int position) const {
    auto it = std::upper_bound(decorations_.begin(), decorations_.end(), position,
                               [](int at, const Decoration& d) { return at < d.firstPosition; });
    // Code blocks never nest, so the nearest one starting before ends before any earlier one.
    while (it != decorations_.begin()) {
        --it;
        if (it->code)
            return it->lastPosition >= position ? const_cast<Decoration*>(&*it) : nullptr;
    }
    return nullptr;
}

std::optional<MarkdownBrowser::CodeView> MarkdownBrowser::codeViewAt(const QPointF& point) const {
    if (decorations_.empty() || document() != shown_)
        return std::nullopt;
    const QPointF at = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    if (position < 0)
        return std::nullopt;
    // In a frame's padding the hit may fall just outside its text.
    for (const int near : {position, position + 1, position - 1}) {
        if (Decoration* decoration = codeDecorationAt(near)) {
            const std::optional<CodeView> view = codeViewOf(*decoration);
            if (view && view->shown.contains(point))
                return view;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

int MarkdownBrowser::codeBlockScroll(int position) const {
    Decoration* decoration = codeDecorationAt(position);
    if (!decoration)
        return 0;
    codeViewOf(*decoration);
    return decoration->scrolled;
}

int MarkdownBrowser::codeBlockScrollRange(int position) const {
    Decoration* decoration = codeDecorationAt(position);
    const std::optional<CodeView> view = decoration ? codeViewOf(*decoration) : std::nullopt;
    return view ? view->overflow : 0;
}

void MarkdownBrowser::setCodeBlockScroll(int position, int offset) {
    if (Decoration* decoration = codeDecorationAt(position))
        scrollCode(*decoration, offset);
}

void MarkdownBrowser::scrollCode(Decoration& decoration, int offset) {
    const std::optional<CodeView> view = codeViewOf(decoration);
    if (!view)
        return;
    offset = std::clamp(offset, 0, view->overflow);
    if (offset == decoration.scrolled)
        return;
    decoration.scrolled = offset;
    viewport()->update(view->shown.toAlignedRect());
}

void MarkdownBrowser::sendShifted(QMouseEvent* event) { sendShifted(event, codeViewAt(event->position())); }

void MarkdownBrowser::sendShifted(QMouseEvent* event, const std::optional<CodeView>& view) {
    const int shift = view ? view->decoration->scrolled : 0;
    QMouseEvent shifted(event->type(), event->position() + QPointF(shift, 0),
                        event->scenePosition() + QPointF(shift, 0), event->globalPosition(), event->button(),
                        event->buttons(), event->modifiers(), event->pointingDevice());
    QMouseEvent* passed = shift != 0 ? &shifted : event;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        QTextBrowser::mousePressEvent(passed);
        break;
    case QEvent::MouseMove:
        QTextBrowser::mouseMoveEvent(passed);
        break;
    case QEvent::MouseButtonRelease:
        QTextBrowser::mouseReleaseEvent(passed);
        break;
    case QEvent::MouseButtonDblClick:
        QTextBrowser::mouseDoubleClickEvent(passed);
        break;
    default:
        break;
    }
    event->setAccepted(passed->isAccepted());
}

void MarkdownBrowser::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const std::optional<CodeView> view = codeViewAt(event->position());
        if (view && view->overflow > 0
            && scrollBarOf(*view).adjusted(0, -codeBarGap, 0, codeBarGap).contains(event->position())) {
            // A press beside the thumb brings the thumb there first.
            const QRectF thumb = thumbOf(*view);
            if (!thumb.contains(event->position())) {
                const QRectF bar = scrollBarOf(*view);
                const qreal share = (event->position().x() - bar.left() - thumb.width() / 2)
                                    / qMax<qreal>(1, bar.width() - thumb.width());
                scrollCode(*view->decoration, int(std::lround(share * view->overflow)));
            }
            draggedCode_ = view->decoration->frame;
            dragStartX_ = event->position().x();
            dragStartScroll_ = view->decoration->scrolled;
            event->accept();
            return;
        }
        selectingCode_ = view && view->overflow > 0 ? view->decoration->frame : nullptr;
    }
    sendShifted(event);
}

void MarkdownBrowser::mouseMoveEvent(QMouseEvent* event) {
    if (draggedCode_) {
        Decoration* decoration = codeDecorationAt(draggedCode_->firstPosition());
        const std::optional<CodeView> view = decoration ? codeViewOf(*decoration) : std::nullopt;
        if (view) {
            const qreal track = scrollBarOf(*view).width() - thumbOf(*view).width();
            const qreal moved = (event->position().x() - dragStartX_) * view->overflow / qMax<qreal>(1, track);
            scrollCode(*decoration, dragStartScroll_ + int(std::lround(moved)));
        }
        event->accept();
        return;
    }
    // A selection dragged past a side of the block it began in scrolls the block along.
    if (selectingCode_ && (event->buttons() & Qt::LeftButton)) {
        Decoration* decoration = codeDecorationAt(selectingCode_->firstPosition());
        const std::optional<CodeView> view = decoration ? codeViewOf(*decoration) : std::nullopt;
        const qreal y = event->position().y();
        if (view && y >= view->shown.top() && y <= view->shown.bottom()) {
            const qreal padding = selectingCode_->frameFormat().padding();
            const qreal x = event->position().x();
            if (x > view->shown.right() - padding)
                scrollCode(*decoration, decoration->scrolled + int(std::ceil(x - view->shown.right() + padding)));
            else if (x < view->shown.left() + padding)
                scrollCode(*decoration, decoration->scrolled - int(std::ceil(view->shown.left() + padding - x)));
            sendShifted(event, view);
            return;
        }
    }
    sendShifted(event);
}

void MarkdownBrowser::mouseReleaseEvent(QMouseEvent* event) {
    if (draggedCode_ && event->button() == Qt::LeftButton) {
        draggedCode_ = nullptr;
        event->accept();
        return;
    }
    selectingCode_ = nullptr;
    sendShifted(event);
}

void MarkdownBrowser::mouseDoubleClickEvent(QMouseEvent* event) { sendShifted(event); }

bool MarkdownBrowser::scrollsCodeBlock(const QWheelEvent& event) const {
    const QPoint delta = event.angleDelta();
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y())
                          || ((event.modifiers() & Qt::ShiftModifier) && delta.y() != 0);
    if (!sideways)
        return false;
    const std::optional<CodeView> view = codeViewAt(event.position());
    return view && view->overflow > 0;
}

void MarkdownBrowser::wheelEvent(QWheelEvent* event) {
    if (!scrollsCodeBlock(*event)) {
        QTextBrowser::wheelEvent(event);
        return;
    }
    const std::optional<CodeView> view = codeViewAt(event->position());
    const bool horizontal = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    const int pixels = horizontal ? event->pixelDelta().x() : event->pixelDelta().y();
    const int angle = horizontal ? event->angleDelta().x() : event->angleDelta().y();
    const int step = QApplication::wheelScrollLines() * fontMetrics().height();
    const int delta = pixels != 0 ? pixels : angle * step / 120;
    scrollCode(*view->decoration, view->decoration->scrolled - delta);
    event->accept();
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
        decoration.code = FrameDecoration(frame->frameFormat().intProperty(prop::Decoration))
                          == FrameDecoration::CodeBlock;
        decorations_.push_back(decoration);
    }
}

// Only the decorations of the root frame's children that the exposed area reaches are looked at,
// found by binary search: asking the layout where a frame is lays the document out as far as
// that frame, so a frame below the view is never asked.
std::vector<MarkdownBrowser::CodeView> MarkdownBrowser::paintDecorations(const QRect& exposed) {
    std::vector<CodeView> codes;
    if (decorations_.empty() || document() != shown_)
        return codes;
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
        const QRectF text = decorationText(*it);
        if (text.isNull())
            continue;
        const qreal radius = format.doubleProperty(prop::DecorationRadius);
        QRectF shape;
        switch (FrameDecoration(format.intProperty(prop::Decoration))) {
        case FrameDecoration::CodeBlock: {
            // Within the page's width; wider lines scroll inside it.
            const std::optional<CodeView> view = codeViewOf(*it);
            if (!view)
                continue;
            shape = view->shown.translated(-offset);
            if (view->overflow > 0 && view->shown.intersects(exposed))
                codes.push_back(*view);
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
    return codes;
}

} // namespace orvantel
