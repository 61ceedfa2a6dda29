#include "ui/markdown_pages.h"

#include "ui/markdown_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace orvantel {

MarkdownPages::MarkdownPages(QWidget* parent)
    : QScrollArea(parent), stack_(new QWidget), layout_(new QVBoxLayout(stack_)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    stack_->setBackgroundRole(QPalette::Base);
    stack_->setAutoFillBackground(true);
    setWidgetResizable(true);
    setWidget(stack_);
    stack_->setAccessibleName(tr("Markdown preview pages"));
    // A reader who scrolls while a rebuild catches up has chosen a place of their own.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { pendingScroll_ = 0; });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownPages::restoreScroll);
}

void MarkdownPages::clear() {
    const int scrolled = pendingScroll_ > 0 ? pendingScroll_ : verticalScrollBar()->value();
    for (MarkdownBrowser* page : std::as_const(pages_))
        delete page; // and its document
    pages_.clear();
    joined_.clear();
    done_ = false;
    pendingScroll_ = scrolled;
}

MarkdownBrowser* MarkdownPages::addPage(std::unique_ptr<QTextDocument> document) {
    auto* page = new MarkdownBrowser(stack_);
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    page->setAccessibleName(tr("Markdown preview, page %1").arg(pages_.size() + 1));
    page->installEventFilter(this);
    page->viewport()->installEventFilter(this);
    page->showGrowing(std::move(document));
    connect(page->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, page,
            [this, page] { fitPage(page); });
    // One selection at a time: a new one on this page ends the one on another.
    connect(page, &QTextEdit::copyAvailable, this, [this, page](bool selected) {
        if (!selected)
            return;
        for (MarkdownBrowser* other : std::as_const(pages_)) {
            if (other == page || !other->textCursor().hasSelection())
                continue;
            QTextCursor cursor = other->textCursor();
            cursor.clearSelection();
            other->setTextCursor(cursor);
        }
    });
    layout_->insertWidget(int(pages_.size()), page);
    pages_.append(page);
    fitPage(page);
    page->show();
    return page;
}

void MarkdownPages::joinLastPage() {
    if (pages_.isEmpty())
        return;
    joined_.insert(pages_.last());
    fitPage(pages_.last());
}

void MarkdownPages::grew(bool done) {
    done_ = done;
    if (!pages_.isEmpty())
        fitPage(pages_.last());
    // Resizes the stack and sets the scroll range now, not on a later turn, so that a position
    // to come back to is measured against the pages there are.
    layout_->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    restoreScroll();
}

// A page is as tall as its document, plus its own horizontal scroll bar when a line is wider
// than the view (long code lines scroll sideways within their page). A joined page leaves out
// its bottom margin: nothing but that margin follows its table's last row or its list's last
// item, so the next page's first row or item comes where it would in one document.
void MarkdownPages::fitPage(MarkdownBrowser* page) {
    QTextDocument* document = page->document();
    qreal documentHeight = document->documentLayout()->documentSize().height();
    if (joined_.contains(page))
        documentHeight -= document->rootFrame()->frameFormat().bottomMargin();
    int height = int(std::ceil(documentHeight));
    if (page->horizontalScrollBar()->maximum() > 0)
        height += page->horizontalScrollBar()->sizeHint().height();
    if (page->height() != height || page->minimumHeight() != height)
        page->setFixedHeight(height);
}

// The position to come back to is set once the pages reach as far, or the rendering is complete.
void MarkdownPages::restoreScroll() {
    if (pendingScroll_ <= 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() >= pendingScroll_ || done_) {
        bar->setValue(pendingScroll_);
        pendingScroll_ = 0;
    }
}

bool MarkdownPages::scrollByKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    if (event->matches(QKeySequence::MoveToNextPage) || (event->key() == Qt::Key_Space && modifiers == Qt::NoModifier))
        action = QAbstractSlider::SliderPageStepAdd;
    else if (event->matches(QKeySequence::MoveToPreviousPage)
             || (event->key() == Qt::Key_Space && modifiers == Qt::ShiftModifier))
        action = QAbstractSlider::SliderPageStepSub;
    else if (event->matches(QKeySequence::MoveToStartOfDocument)
             || (event->key() == Qt::Key_Home && modifiers == Qt::NoModifier))
        action = QAbstractSlider::SliderToMinimum;
    else if (event->matches(QKeySequence::MoveToEndOfDocument)
             || (event->key() == Qt::Key_End && modifiers == Qt::NoModifier))
        action = QAbstractSlider::SliderToMaximum;
    else if (event->matches(QKeySequence::MoveToNextLine))
        action = QAbstractSlider::SliderSingleStepAdd;
    else if (event->matches(QKeySequence::MoveToPreviousLine))
        action = QAbstractSlider::SliderSingleStepSub;
    if (action == QAbstractSlider::SliderNoAction)
        return false;
    verticalScrollBar()->triggerAction(action);
    event->accept();
    return true;
}

void MarkdownPages::keyPressEvent(QKeyEvent* event) {
    if (!scrollByKey(event))
        QScrollArea::keyPressEvent(event);
}

// The pages have no vertical scroll bars: the keys and the wheel that would scroll one scroll
// the stack instead. A page is resized whenever its width changes its height.
bool MarkdownPages::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (qobject_cast<MarkdownBrowser*>(watched) && scrollByKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Wheel: {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        auto* page = qobject_cast<MarkdownBrowser*>(watched->parent());
        if (page && watched == page->viewport() && pages_.contains(page)
            && std::abs(delta.y()) >= std::abs(delta.x())) {
            QCoreApplication::sendEvent(verticalScrollBar(), event);
            return true;
        }
        break;
    }
    case QEvent::Resize:
        if (auto* page = qobject_cast<MarkdownBrowser*>(watched))
            fitPage(page);
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace orvantel
