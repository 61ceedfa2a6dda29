#include "ui/markdown_pages.h"

#include "markdown/markdown_theme.h"
#include "ui/markdown_browser.h"
#include "ui/markdown_pages_copy.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvantel {
namespace {

// How long a turn of the background layout may go on laying out pages.
constexpr qint64 relayoutBudgetNs = 3'000'000;
// How many characters of a page are laid out between two looks at the clock.
constexpr int relayoutCharacters = 2000;

} // namespace

// The pages are placed by hand, one right below the other, rather than by a layout: a layout
// would give every page the new width at once, and each would lay out its whole document.
MarkdownPages::MarkdownPages(QWidget* parent)
    : QScrollArea(parent), stack_(new QWidget), relayoutTimer_(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    stack_->setBackgroundRole(QPalette::Base);
    stack_->setAutoFillBackground(true);
    width_ = viewport()->width();
    stack_->resize(viewport()->size());
    setWidgetResizable(false);
    setWidget(stack_);
    stack_->setAccessibleName(tr("Markdown preview pages"));
    relayoutTimer_->setSingleShot(true);
    relayoutTimer_->setInterval(0);
    connect(relayoutTimer_, &QTimer::timeout, this, &MarkdownPages::relayoutStep);
    // A reader who scrolls while a rebuild catches up has chosen a place of their own.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        pendingScroll_ = 0;
        followEnd_ = false;
    });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            [this] { followEnd(verticalScrollBar()->value() == verticalScrollBar()->maximum()); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownPages::restoreScroll);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownPages::relayoutShown);
}

void MarkdownPages::clear() {
    followEnd_ = false;
    tailFrom_ = -1;
    gap_ = 0;
    const int scrolled = pendingScroll_ > 0 ? pendingScroll_ : verticalScrollBar()->value();
    // A layout for a new width in progress ends with the pages it was for.
    relayoutTimer_->stop();
    stale_ = false;
    held_.clear();
    restyles_.clear();
    for (MarkdownBrowser* page : std::as_const(pages_))
        delete page; // and its document
    pages_.clear();
    anchor_ = caret_ = Spot();
    allSelected_ = false;
    if (copyWanted_)
        unsetCursor();
    copyWanted_ = false; // of a text that is gone
    done_ = false;
    pendingScroll_ = scrolled;
    placePages();
}

MarkdownBrowser* MarkdownPages::addPage(std::unique_ptr<QTextDocument> document) {
    if (!hasTail())
        return makePage(std::move(document), pages_.size());
    MarkdownBrowser* page = makePage(std::move(document), tailFrom_++);
    nameSince(tailFrom_);
    return page;
}

MarkdownBrowser* MarkdownPages::addTailPage(std::unique_ptr<QTextDocument> document) {
    if (!hasTail())
        tailFrom_ = pages_.size();
    return makePage(std::move(document), pages_.size());
}

void MarkdownPages::nameSince(qsizetype first) {
    for (qsizetype i = first; i < pages_.size(); ++i)
        pages_[i]->setAccessibleName(tr("Markdown preview, page %1").arg(i + 1));
}

void MarkdownPages::setGap(int gap) {
    // A widget is at most QWIDGETSIZE_MAX tall: the tail stays within the stack.
    int pages = int(markdown_metrics::pagePadding);
    for (const MarkdownBrowser* page : std::as_const(pages_))
        pages += page->height();
    gap = qBound(0, gap, QWIDGETSIZE_MAX - pages);
    if (!hasTail() || gap == gap_)
        return;
    gap_ = gap;
    placePages();
}

void MarkdownPages::joinTail() {
    if (!hasTail())
        return;
    tailFrom_ = -1;
    gap_ = 0;
    placePages();
}

void MarkdownPages::dropTail() {
    if (!hasTail())
        return;
    const QList<MarkdownBrowser*> tail = pages_.sliced(tailFrom_);
    if (anchor_.page >= tailFrom_ || caret_.page >= tailFrom_)
        anchor_ = caret_ = Spot();
    pages_.resize(tailFrom_);
    tailFrom_ = -1;
    gap_ = 0;
    for (MarkdownBrowser* page : tail) {
        held_.remove(page);
        delete page; // and its document
    }
    placePages();
}

int MarkdownPages::headHeight() const {
    const QList<MarkdownBrowser*> head = headPages();
    return head.isEmpty() ? 0 : head.last()->geometry().bottom() + 1;
}

bool MarkdownPages::isGrowing(const MarkdownBrowser* page) const {
    return !done_ && !pages_.isEmpty() && (page == pages_.last() || (tailFrom_ > 0 && page == pages_[tailFrom_ - 1]));
}

void MarkdownPages::followEnd(bool follow) {
    followEnd_ = follow && !done_;
    if (followEnd_)
        emit endWanted();
}

MarkdownBrowser* MarkdownPages::makePage(std::unique_ptr<QTextDocument> document, qsizetype at) {
    auto* page = new MarkdownBrowser(stack_);
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setGeometry(0, at == 0 ? 0 : pages_[at - 1]->geometry().bottom() + 1, width_, 0);
    page->setAccessibleName(tr("Markdown preview, page %1").arg(at + 1));
    // The stack keeps the keyboard, also after a click on a page, so that Select All and Copy
    // reach every page.
    page->setFocusProxy(this);
    page->installEventFilter(this);
    page->viewport()->installEventFilter(this);
    page->showGrowing(std::move(document));
    connect(page->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, page,
            [this, page] { fitPage(page); });
    // One selection at a time: a new one on this page ends the one on another, unless it is the
    // page a drag across pages began on (see dragSelection).
    connect(page, &QTextEdit::copyAvailable, this, [this, page](bool selected) {
        if (!selected || selectingAll_ || dragPage_ == page)
            return;
        for (MarkdownBrowser* other : std::as_const(pages_)) {
            if (other == page || !other->textCursor().hasSelection())
                continue;
            QTextCursor cursor = other->textCursor();
            cursor.clearSelection();
            other->setTextCursor(cursor);
        }
    });
    connect(page, &MarkdownBrowser::headingLinkActivated, this, &MarkdownPages::headingLinkActivated);
    connect(page, &QTextEdit::selectionChanged, this, &MarkdownPages::selectionChanged);
    pages_.insert(at, page);
    for (Spot* spot : {&anchor_, &caret_}) {
        if (spot->page >= at)
            ++spot->page;
    }
    fitPage(page);
    page->show();
    return page;
}

void MarkdownPages::restyle(const QList<TableRestyle>& restyles) {
    if (restyles.isEmpty())
        return;
    for (const TableRestyle& restyle : restyles)
        addRestyle(restyles_, restyle);
    relayoutTimer_->start();
}

void MarkdownPages::grew(bool done) {
    done_ = done;
    if (allSelected_) {
        QList<MarkdownBrowser*> growing;
        for (MarkdownBrowser* page : std::as_const(pages_))
            if (isGrowing(page) || done || !page->textCursor().hasSelection())
                growing.append(page);
        selectEveryPage(growing);
    }
    if (!pages_.isEmpty())
        fitPage(pages_.last());
    if (tailFrom_ > 0)
        fitPage(pages_[tailFrom_ - 1]);
    if (done && copyWanted_) {
        unsetCursor();
        copy();
    }
    restoreScroll();
    if (followEnd_) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        followEnd_ = !done;
    }
}

// A page is as tall as its document, plus its own horizontal scroll bar when a table is wider
// than the view (long code lines scroll sideways within their block).
void MarkdownPages::fitPage(MarkdownBrowser* page) {
    if (held_.contains(page))
        return; // measured once laid out
    QTextDocument* document = page->document();
    int height = int(std::ceil(document->documentLayout()->documentSize().height()));
    if (page->horizontalScrollBar()->maximum() > 0)
        height += page->horizontalScrollBar()->sizeHint().height();
    if (page->height() == height)
        return;
    page->resize(page->width(), height);
    if (!relaying_)
        placePages();
}

// Every page right below the one above (the tail below the room left for what comes before it),
// and below the last the padding that ends the document (pages have no bottom margin of their
// own); the stack as wide as the view and at least as tall. A reader in the tail or the room
// above it stays at the same place in the tail.
void MarkdownPages::placePages() {
    QScrollBar* bar = verticalScrollBar();
    const int scrolled = bar->value();
    const MarkdownBrowser* tail = hasTail() && tailFrom_ < pages_.size() ? pages_[tailFrom_] : nullptr;
    const bool inTail = tail && !followEnd_ && scrolled >= headHeight();
    const int tailTop = tail ? tail->y() : 0;
    int top = 0;
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        MarkdownBrowser* page = pages_[i];
        if (i == tailFrom_)
            top += gap_;
        if (page->y() != top)
            page->move(0, top);
        top += page->height();
    }
    if (!pages_.isEmpty())
        top += int(markdown_metrics::pagePadding);
    const QSize size(width_, qMax(top, viewport()->height()));
    if (stack_->size() != size) {
        stack_->resize(size);
        // Sets the scroll range now, not on a later turn, so that a position to come back to is
        // measured against the pages there are (a hidden stack tells of its resize only once shown).
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
    }
    if (inTail && tail->y() != tailTop)
        bar->setValue(scrolled + tail->y() - tailTop);
}

void MarkdownPages::selectAll() {
    anchor_ = caret_ = Spot();
    allSelected_ = true;
    selectEveryPage(pages_);
}

// Select All holds for pages still to come, and for what growing pages add, until the reader
// selects something else.
void MarkdownPages::selectEveryPage(const QList<MarkdownBrowser*>& pages) {
    const QScopedValueRollback<bool> selecting(selectingAll_, true);
    for (MarkdownBrowser* page : pages) {
        QTextCursor cursor(page->document());
        cursor.select(QTextCursor::Document);
        page->setTextCursor(cursor);
    }
}

// A drag that has left the page it began on selects from where it began to the pointer: the rest
// of that page, every page in between and the pointer's page up to it. The page it began on
// selects toward the pointer by itself, as far as its own end, and must not be touched here: a
// new cursor would end its drag.
void MarkdownPages::dragSelection(const QPoint& at) {
    const qsizetype from = pages_.indexOf(dragPage_.data());
    const qsizetype to = pageAt(at.y());
    if (from < 0 || to < 0)
        return;
    const QScopedValueRollback<bool> selecting(selectingAll_, true);
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        MarkdownBrowser* page = pages_[i];
        if (i == from)
            continue;
        QTextCursor cursor(page->document());
        const bool between = (i > from && i < to) || (i < from && i > to);
        if (between) {
            cursor.select(QTextCursor::Document);
        } else if (i == to) {
            const int position = page->cursorForPosition(page->viewport()->mapFrom(stack_, at)).position();
            cursor.movePosition(to > from ? QTextCursor::Start : QTextCursor::End);
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        }
        if (cursor.hasSelection() || page->textCursor().hasSelection())
            page->setTextCursor(cursor);
    }
}

bool MarkdownPages::hasSelection() const {
    return allSelected_ || std::any_of(pages_.begin(), pages_.end(), [](const MarkdownBrowser* page) {
               return page->textCursor().hasSelection();
           });
}

void MarkdownPages::copy() {
    // A copy of everything is made once everything is there: the build hurries meanwhile, and the
    // window answers as it does.
    if (allSelected_ && !done_) {
        if (!copyWanted_)
            setCursor(Qt::BusyCursor);
        copyWanted_ = true;
        return;
    }
    copyWanted_ = false;
    if (QMimeData* data = copyOfSelections(pages_))
        QGuiApplication::clipboard()->setMimeData(data);
}

void MarkdownPages::scrollTo(int y) {
    verticalScrollBar()->setValue(y);
    pendingScroll_ = verticalScrollBar()->value() < y ? y : 0;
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

void MarkdownPages::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    followWidth();
    // The stack fills a taller view, which may reach pages not yet laid out for its width.
    placePages();
    relayoutShown();
}

// On a new width the pages in view are laid out at once (by the resize event, which comes here
// first), the rest in the background.
void MarkdownPages::followWidth() {
    const int width = viewport()->width();
    if (width == width_)
        return;
    width_ = width;
    if (pages_.isEmpty())
        return;
    stale_ = true;
    relayoutTimer_->start();
}

bool MarkdownPages::isStale(const MarkdownBrowser* page) const {
    return page->width() != width_ || held_.contains(page);
}

// Lays out `page` for the width, for at most about `budgetNs` (all of it when negative); whether
// it is done. The page goes through no height to the new width, so that it lays out its document
// again from the start but only as far as its view reaches, and then back to its old height: a
// change of height alone lays nothing out. It then lays out only what is painted of it and what
// is asked for here, a block at a time; the timers with which it would lay out the rest on its
// own wait until it is done. The last page while the rendering still grows is laid out at once:
// what is added to a document is laid out with all that comes before it.
bool MarkdownPages::relayout(MarkdownBrowser* page, qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    QTextDocument* document = page->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    if (page->width() != width_) {
        if (!held_.contains(page))
            layout->installEventFilter(this);
        held_[page].laidOut = 0;
        const int height = page->height();
        page->resize(width_, 0);
        page->resize(width_, height);
    }
    if (budgetNs >= 0 && !isGrowing(page)) {
        const int end = document->characterCount();
        Held& held = held_[page];
        while (held.laidOut < end && clock.nsecsElapsed() < budgetNs) {
            const QTextBlock block = document->findBlock(qMin(end, held.laidOut + relayoutCharacters) - 1);
            layout->blockBoundingRect(block); // lays the document out as far as the block
            held.laidOut = block.position() + block.length();
        }
        if (held.laidOut < end)
            return false;
    }
    layout->removeEventFilter(this);
    held_.remove(page);
    // The page sets its scroll bars for the whole size, then it is measured.
    emit layout->documentSizeChanged(layout->documentSize());
    fitPage(page);
    return true;
}

// The index of the page at `y` on the stack, or of the nearest one; -1 when there are none.
qsizetype MarkdownPages::pageAt(int y) const {
    if (pages_.isEmpty())
        return -1;
    const auto below = std::upper_bound(pages_.begin(), pages_.end(), y,
                                        [](int at, const MarkdownBrowser* page) { return at < page->y(); });
    return qMax<qsizetype>(0, (below - pages_.begin()) - 1);
}

// The first page in view that is to be laid out for the width at once: the one at the top of the
// view, by whose height the reader's place is measured, or one that ends in view, below which the
// next one comes. A page that goes on below the view is only started on: it lays out what is
// painted of it, and the rest in its turn.
MarkdownBrowser* MarkdownPages::shownPageToLayOut() {
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const qsizetype first = pageAt(top);
    for (qsizetype i = qMax<qsizetype>(0, first); i < pages_.size() && pages_[i]->y() < bottom; ++i) {
        MarkdownBrowser* page = pages_[i];
        if (!isStale(page))
            continue;
        if (i == first || page->geometry().bottom() < bottom)
            return page;
        if (page->width() != width_)
            relayout(page, 0);
    }
    return nullptr;
}

// Outwards from the page at the top of the view, the one below before the one above.
MarkdownBrowser* MarkdownPages::nearestStalePage() const {
    const qsizetype at = pageAt(verticalScrollBar()->value());
    if (at < 0)
        return nullptr;
    for (qsizetype distance = 0; distance < pages_.size(); ++distance) {
        if (at + distance < pages_.size() && isStale(pages_[at + distance]))
            return pages_[at + distance];
        if (distance > 0 && at - distance >= 0 && isStale(pages_[at - distance]))
            return pages_[at - distance];
    }
    return nullptr;
}

MarkdownPages::Place MarkdownPages::readerPlace() const {
    const QScrollBar* bar = verticalScrollBar();
    Place place;
    place.page = pageAt(bar->value());
    place.atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
    if (place.page >= 0) {
        const MarkdownBrowser* page = pages_[place.page];
        place.share = page->height() > 0 ? qreal(bar->value() - page->y()) / page->height() : 0;
    }
    return place;
}

// The view's end stays the end. A position still to come back to from a rebuild is left alone.
void MarkdownPages::keepPlace(const Place& place) {
    if (pendingScroll_ > 0 || place.page < 0 || place.page >= pages_.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    const MarkdownBrowser* page = pages_[place.page];
    bar->setValue(place.atEnd ? bar->maximum() : page->y() + qRound(place.share * page->height()));
}

// Before a page not yet laid out for the width is painted, also when scrolled to.
void MarkdownPages::relayoutShown() {
    if (!stale_ || relaying_)
        return;
    relaying_ = true;
    const Place place = readerPlace();
    while (MarkdownBrowser* page = shownPageToLayOut()) {
        relayout(page, -1);
        placePages();
        keepPlace(place);
    }
    relaying_ = false;
}

void MarkdownPages::relayoutStep() {
    if ((!stale_ && restyles_.isEmpty()) || relaying_)
        return;
    relaying_ = true;
    const Place place = readerPlace();
    QElapsedTimer clock;
    clock.start();
    while (!restyles_.isEmpty() && clock.nsecsElapsed() < relayoutBudgetNs)
        restyles_.takeFirst().apply();
    for (MarkdownBrowser* page = stale_ ? nearestStalePage() : nullptr; page && clock.nsecsElapsed() < relayoutBudgetNs;
         page = nearestStalePage()) {
        if (!relayout(page, relayoutBudgetNs - clock.nsecsElapsed()))
            break;
    }
    placePages();
    keepPlace(place);
    relaying_ = false;
    stale_ = nearestStalePage() != nullptr;
    if (stale_ || !restyles_.isEmpty())
        relayoutTimer_->start();
    relayoutShown();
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
    followEnd(action == QAbstractSlider::SliderToMaximum);
    event->accept();
    return true;
}

// The keyboard's selection goes on from where the last one ended; otherwise it starts from the
// selection there is (the end away from where it began), or from the place last clicked, or from
// the top of the view.
void MarkdownPages::startKeyboardSelection() {
    allSelected_ = false;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        if (pages_[i]->textCursor().hasSelection()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first >= 0) {
        const QTextCursor top = pages_[first]->textCursor();
        const QTextCursor bottom = pages_[last]->textCursor();
        // A selection over several pages made downwards runs on from the start of the last one.
        const bool down = first == last ? true : bottom.anchor() <= bottom.position();
        if (first == last) {
            anchor_ = {first, top.anchor()};
            caret_ = {first, top.position()};
        } else if (down) {
            anchor_ = {first, top.anchor()};
            caret_ = {last, bottom.position()};
        } else {
            anchor_ = {last, bottom.anchor()};
            caret_ = {first, top.position()};
        }
        return;
    }
    const qsizetype clicked = pages_.indexOf(clicked_.data());
    if (clicked >= 0) {
        caret_ = anchor_ = {clicked, pages_[clicked]->textCursor().position()};
        return;
    }
    const qsizetype at = pageAt(verticalScrollBar()->value());
    MarkdownBrowser* page = pages_[at];
    const QPoint top = page->viewport()->mapFrom(stack_, QPoint(0, qMax(page->y(), verticalScrollBar()->value())));
    caret_ = anchor_ = {at, page->cursorForPosition(top).position()};
}

// Every page's selection from anchor_ to caret_: the rest of the page it begins on, every page
// in between, the page of the caret up to it; none on the others.
void MarkdownPages::applyKeyboardSelection() {
    const QScopedValueRollback<bool> selecting(selectingAll_, true);
    const bool down = anchor_.page < caret_.page;
    const qsizetype from = qMin(anchor_.page, caret_.page);
    const qsizetype to = qMax(anchor_.page, caret_.page);
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        MarkdownBrowser* page = pages_[i];
        QTextCursor cursor(page->document());
        if (i < from || i > to) {
            if (page->textCursor().hasSelection())
                page->setTextCursor(cursor);
            continue;
        }
        if (from == to) {
            cursor.setPosition(anchor_.position);
            cursor.setPosition(caret_.position, QTextCursor::KeepAnchor);
        } else if (i == anchor_.page) {
            cursor.setPosition(anchor_.position);
            cursor.movePosition(down ? QTextCursor::End : QTextCursor::Start, QTextCursor::KeepAnchor);
        } else if (i == caret_.page) {
            cursor.movePosition(down ? QTextCursor::Start : QTextCursor::End);
            cursor.setPosition(caret_.position, QTextCursor::KeepAnchor);
        } else {
            cursor.select(QTextCursor::Document);
        }
        page->setTextCursor(cursor);
    }
    emit selectionChanged();
}

// Shift with the arrows, Home and End: the caret moves as in any text, on a cursor of its own
// (a page's selection reaches out to whole frames, which the caret must not jump to), and where
// it cannot go on (a page's end or start), it goes on to the next or previous page.
bool MarkdownPages::selectByKey(QKeyEvent* event) {
    if (!MarkdownBrowser::isSelectionKey(*event) || pages_.isEmpty())
        return false;
    event->accept();
    const bool holds = caret_.page >= 0 && caret_.page < pages_.size() && anchor_.page >= 0
                       && anchor_.page < pages_.size();
    if (!holds) {
        startKeyboardSelection();
        caretX_ = -1;
    }
    // Where text begins and ends on a page: the blocks around frames hold none, and a line up
    // or down from there would jump over the frame.
    const auto textStart = [this](qsizetype page) {
        QTextBlock block = pages_[page]->document()->firstBlock();
        while (block.length() <= 1 && block.next().isValid())
            block = block.next();
        return block.position();
    };
    const auto textEnd = [this](qsizetype page) {
        QTextBlock block = pages_[page]->document()->lastBlock();
        while (block.length() <= 1 && block.previous().isValid())
            block = block.previous();
        return block.position() + block.length() - 1;
    };
    static const std::pair<QKeySequence::StandardKey, QTextCursor::MoveOperation> moves[] = {
        {QKeySequence::SelectNextChar, QTextCursor::Right},
        {QKeySequence::SelectPreviousChar, QTextCursor::Left},
        {QKeySequence::SelectNextWord, QTextCursor::WordRight},
        {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft},
        {QKeySequence::SelectNextLine, QTextCursor::Down},
        {QKeySequence::SelectPreviousLine, QTextCursor::Up},
        {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine},
        {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine},
        {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock},
        {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock},
        {QKeySequence::SelectStartOfDocument, QTextCursor::Start},
        {QKeySequence::SelectEndOfDocument, QTextCursor::End},
    };
    QTextCursor::MoveOperation move = QTextCursor::NoMove;
    for (const auto& [key, operation] : moves) {
        if (event->matches(key)) {
            move = operation;
            break;
        }
    }
    const bool vertical = move == QTextCursor::Down || move == QTextCursor::Up;
    if (move == QTextCursor::Start) {
        caret_ = {0, 0};
    } else if (move == QTextCursor::End) {
        caret_ = {pages_.size() - 1, textEnd(pages_.size() - 1)};
    } else {
        QTextCursor mover(pages_[caret_.page]->document());
        mover.setPosition(caret_.position);
        mover.setVisualNavigation(true);
        if (vertical && caretX_ >= 0)
            mover.setVerticalMovementX(caretX_);
        const bool moved = mover.movePosition(move) && mover.position() != caret_.position;
        const bool forward = move == QTextCursor::Right || move == QTextCursor::WordRight || move == QTextCursor::Down;
        const bool backward = move == QTextCursor::Left || move == QTextCursor::WordLeft || move == QTextCursor::Up;
        if (moved) {
            caret_.position = mover.position();
        } else if (forward && caret_.page + 1 < pages_.size()) {
            caret_ = {caret_.page + 1, textStart(caret_.page + 1)};
        } else if (backward && caret_.page > 0) {
            caret_ = {caret_.page - 1, textEnd(caret_.page - 1)};
        }
        if (vertical && caretX_ < 0)
            caretX_ = mover.verticalMovementX();
    }
    if (!vertical)
        caretX_ = -1;
    applyKeyboardSelection();
    MarkdownBrowser* page = pages_[caret_.page];
    QTextCursor caret(page->document());
    caret.setPosition(caret_.position);
    const QRect rect = page->cursorRect(caret);
    const QPoint at = page->viewport()->mapTo(stack_, rect.center());
    ensureVisible(at.x(), at.y(), 0, rect.height());
    return true;
}

void MarkdownPages::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (!selectByKey(event) && !scrollByKey(event))
        QScrollArea::keyPressEvent(event);
}

// The pages have no vertical scroll bars: the keys and the wheel that would scroll one scroll
// the stack instead. A page is resized whenever its width changes its height.
bool MarkdownPages::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Timer:
        // Only the layouts of pages being laid out for a new width are watched: their own lazy
        // layout waits.
        if (qobject_cast<QAbstractTextDocumentLayout*>(watched))
            return true;
        break;
    case QEvent::KeyPress:
        if (qobject_cast<MarkdownBrowser*>(watched) && scrollByKey(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonPress: {
        auto* page = qobject_cast<MarkdownBrowser*>(watched->parent());
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (page && watched == page->viewport() && mouse->button() == Qt::LeftButton) {
            dragPage_ = page;
            clicked_ = page;
            allSelected_ = false;
            anchor_ = caret_ = Spot();
            // A press ends the selection there was, as in any text; the page pressed on ends its own.
            const QScopedValueRollback<bool> selecting(selectingAll_, true);
            for (MarkdownBrowser* other : std::as_const(pages_)) {
                if (other != page && other->textCursor().hasSelection())
                    other->setTextCursor(QTextCursor(other->document()));
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* viewport = qobject_cast<QWidget*>(watched);
        if (dragPage_ && viewport && (mouse->buttons() & Qt::LeftButton) && stack_->isAncestorOf(viewport))
            dragSelection(viewport->mapTo(stack_, mouse->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            dragPage_ = nullptr;
        break;
    case QEvent::Wheel: {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        auto* page = qobject_cast<MarkdownBrowser*>(watched->parent());
        if (page && watched == page->viewport() && pages_.contains(page) && std::abs(delta.y()) >= std::abs(delta.x())
            && !page->scrollsCodeBlock(*static_cast<QWheelEvent*>(event))) {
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
