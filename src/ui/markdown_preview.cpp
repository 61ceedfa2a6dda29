#include "ui/markdown_preview.h"

#include "document/memory_room.h"
#include "markdown/heading_anchors.h"
#include "markdown/markdown_renderer.h"
#include "markdown/markdown_theme.h"
#include "ui/markdown_browser.h"
#include "ui/markdown_pages.h"
#include "ui/widget_appearance.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <QtMath>

#include <algorithm>
#include <new>

namespace orvantel {
namespace {

// How long the first slice of a build may walk, before the view lays out what it added.
constexpr qint64 stepBudgetNs = 4'000'000;
// How long a later slice should take with its layout, which the walk's budget does not see (it
// costs several times the walk): each walk's budget follows from what the slice before took.
constexpr qint64 stepTargetNs = 8'000'000;
constexpr qint64 laterBudgetNs = 500'000;
constexpr qint64 minimumBudgetNs = 100'000;
// Text is laid out as its slice ends, out of sight of the walk's clock, and costs most where it
// is slowest to shape (long code lines), so a slice also adds at most about this much of it.
constexpr int sliceCharacters = 4096;
// The end of a long document asked for before the build gets there is built on its own first:
// from a block at least this far before the end, looked for this far back, and for about this
// long at once, so that the last lines show in the same turn.
constexpr qsizetype tailMinimumBytes = 16 * 1024;
constexpr qsizetype tailSearchedBytes = 256 * 1024;
constexpr qint64 tailFirstBudgetNs = 60'000'000;
// The height of a source line on the pages above the tail, until some are built.
constexpr qreal defaultLineHeight = 12;

QPalette browserPalette(QPalette palette, const MarkdownTheme& theme) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, theme.background);
        palette.setColor(group, QPalette::Window, theme.background);
        palette.setColor(group, QPalette::Text, theme.text);
        palette.setColor(group, QPalette::WindowText, theme.text);
        palette.setColor(group, QPalette::Link, theme.link);
        palette.setColor(group, QPalette::LinkVisited, theme.link);
    }
    return palette;
}

} // namespace

MarkdownPreview::MarkdownPreview(QWidget* parent)
    : QWidget(parent), browser_(new MarkdownBrowser(this)), pages_(new MarkdownPages(this)),
      rebuildTimer_(new QTimer(this)), stepTimer_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    layout->addWidget(pages_);
    pages_->hide();
    setFocusProxy(browser_);
    browser_->setAccessibleName(tr("Markdown preview"));
    pages_->setAccessibleName(tr("Markdown preview"));
    // Rebuilding for a new width only matters for images wider than the view; coalesce resizes.
    rebuildTimer_->setSingleShot(true);
    rebuildTimer_->setInterval(100);
    connect(rebuildTimer_, &QTimer::timeout, this, [this] { rebuild(); });
    stepTimer_->setSingleShot(true);
    stepTimer_->setInterval(0);
    connect(stepTimer_, &QTimer::timeout, this, &MarkdownPreview::buildStep);
    connect(browser_, &MarkdownBrowser::headingLinkActivated, this, &MarkdownPreview::scrollToHeading);
    connect(pages_, &MarkdownPages::headingLinkActivated, this, &MarkdownPreview::scrollToHeading);
    connect(pages_, &MarkdownPages::endWanted, this, [this] {
        try {
            buildTail();
        } catch (const std::bad_alloc&) {
            showOutOfMemory();
        }
    });
    applyTheme();
}

// The build goes before the browser that owns its document.
MarkdownPreview::~MarkdownPreview() {
    tail_.reset();
    building_.reset();
}

bool MarkdownPreview::isBuilding() const { return building_ != nullptr; }

bool MarkdownPreview::isRelayingOut() const { return paged_ && pages_->isRelayingOut(); }

void MarkdownPreview::updateView(const QString& text, const QString& search) {
    if (built_ && text == text_ && search == search_)
        return;
    text_ = text;
    search_ = search;
    rebuild();
}

void MarkdownPreview::showSourceLine(int line) { pendingLine_ = line > 0 ? line : -1; }

bool MarkdownPreview::scrollToHeading(const QString& anchor) {
    pendingAnchor_.clear();
    if (paged_) {
        for (MarkdownBrowser* page : pages_->pages()) {
            const int position = headingAnchorPosition(*page->document(), anchor);
            if (position >= 0) {
                scrollToPosition(page, position);
                return true;
            }
        }
    } else if (const int position = headingAnchorPosition(*browser_->document(), anchor); position >= 0) {
        scrollToPosition(browser_, position);
        return true;
    }
    if (building_)
        pendingAnchor_ = anchor;
    return false;
}

// The top of the block at `position` of `view`'s document at the top of the preview.
void MarkdownPreview::scrollToPosition(MarkdownBrowser* view, int position) {
    QTextDocument* document = view->document();
    const QTextBlock block = document->findBlock(position);
    const int top = qFloor(document->documentLayout()->blockBoundingRect(block).top());
    if (paged_)
        pages_->scrollTo(view->y() + top);
    else
        view->scrollTo(top);
}

// The place to open at, and the heading asked for, once the build has reached them; both are
// looked for on the page being built (the last one).
void MarkdownPreview::findPendingPlaces() {
    if (!building_)
        return;
    MarkdownBrowser* view = paged_ ? pages_->headPages().last() : browser_;
    if (pendingLine_ >= 0) {
        const std::vector<MarkdownSourceLine>& lines = building_->sourceLines();
        if ((!lines.empty() && lines.back().line >= pendingLine_) || building_->isPageDone() || building_->isDone()) {
            // A page done before the line came would have ended the search: the line is here.
            const QTextBlock block = blockOfSourceLine(*view->document(), lines, pendingLine_);
            if (block.isValid())
                scrollToPosition(view, block.position());
            if (block.isValid() || building_->isDone())
                pendingLine_ = -1;
        }
    }
    if (!pendingAnchor_.isEmpty()) {
        const int position = headingAnchorPosition(*view->document(), pendingAnchor_);
        if (position >= 0) {
            scrollToPosition(view, position);
            pendingAnchor_.clear();
        }
    }
}

QTextBrowser* MarkdownPreview::browser() const { return browser_; }

QList<QTextBrowser*> MarkdownPreview::pages() const {
    QList<QTextBrowser*> pages;
    for (MarkdownBrowser* page : pages_->pages())
        pages.append(page);
    return pages;
}

QAbstractScrollArea* MarkdownPreview::scrollArea() const {
    if (paged_)
        return pages_;
    return browser_;
}

qreal MarkdownPreview::imageWidth() const {
    return qMax(0, scrollArea()->viewport()->width()) - 2 * markdown_metrics::pagePadding;
}

void MarkdownPreview::setPaged(bool paged) {
    if (paged == paged_)
        return;
    // The window's focus child, also while the window is not active.
    QWidget* focused = window()->focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    paged_ = paged;
    // The view going away lets go of its document at once.
    if (paged)
        browser_->showGrowing(std::make_unique<QTextDocument>());
    else
        pages_->clear();
    browser_->setVisible(!paged);
    pages_->setVisible(paged);
    setFocusProxy(paged ? static_cast<QWidget*>(pages_) : browser_);
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

MarkdownTheme MarkdownPreview::applyTheme() {
    MarkdownTheme theme = MarkdownTheme::forPalette(palette());
    dark_ = theme.dark;
    // QTextEdit hands its own font to the document it shows whenever the font changes; pages
    // take the stack's palette and font.
    for (QAbstractScrollArea* view :
         {static_cast<QAbstractScrollArea*>(browser_), static_cast<QAbstractScrollArea*>(pages_)}) {
        view->setPalette(browserPalette(view->palette(), theme));
        view->setFont(theme.bodyFont());
    }
    return theme;
}

void MarkdownPreview::rebuild() {
    rebuildTimer_->stop();
    stepTimer_->stop();
    tail_.reset();
    building_.reset();
    built_ = true;
    // Qt's layout does not survive an allocation that fails (it ends the process, taking the
    // unsaved text with it), so a preview that would not fit is not started.
    const std::optional<std::uint64_t> left = addressSpaceLeft();
    if (left && previewCost(text_) > *left) {
        showOutOfMemory();
        return;
    }
    if (outOfMemory_)
        outOfMemory_->hide();
    try {
        startBuild();
    } catch (const std::bad_alloc&) {
        showOutOfMemory();
    }
}

void MarkdownPreview::startBuild() {
    const MarkdownTheme theme = applyTheme();
    setPaged(text_.size() > pagedFromCharacters);
    browser_->setVisible(!paged_);
    pages_->setVisible(paged_);

    MarkdownRenderOptions options;
    options.maxImageWidth = qMax<qreal>(64, imageWidth());
    options.devicePixelRatio = devicePixelRatioF();
    options.search = search_;
    options.searchMark = systemYellow(palette()); // the editor's highlight
    building_ = std::make_unique<IncrementalMarkdownRendering>(text_, theme, options, paged_ ? pageCharacters : 0);
    builtImageWidth_ = options.maxImageWidth;
    widestImage_ = 0;
    if (paged_) {
        pages_->clear();
        pages_->addPage(building_->takeDocument());
    } else {
        browser_->showGrowing(building_->takeDocument());
    }
    walkBudgetNs_ = stepBudgetNs;
    takeStep();
    walkBudgetNs_ = qMin(walkBudgetNs_, laterBudgetNs);
}

// What was built goes, to give its memory back; the text stays with the editor, ready to save.
void MarkdownPreview::showOutOfMemory() {
    stepTimer_->stop();
    tail_.reset();
    building_.reset();
    pendingLine_ = -1;
    pendingAnchor_.clear();
    pages_->clear();
    pages_->hide();
    browser_->hide();
    try {
        browser_->showGrowing(std::make_unique<QTextDocument>());
    } catch (const std::bad_alloc&) {
    }
    if (!outOfMemory_) {
        outOfMemory_ = new QLabel(this);
        outOfMemory_->setAlignment(Qt::AlignCenter);
        outOfMemory_->setWordWrap(true);
        outOfMemory_->setAutoFillBackground(true);
        layout()->addWidget(outOfMemory_);
    }
    QPalette palette = outOfMemory_->palette();
    palette.setColor(QPalette::WindowText, systemRed(this->palette()));
    outOfMemory_->setPalette(palette);
    outOfMemory_->setText(tr("There is not enough memory to preview %1.").arg(documentName_));
    outOfMemory_->show();
}

void MarkdownPreview::buildStep() {
    try {
        takeStep();
    } catch (const std::bad_alloc&) {
        // From the parse (its worker hands on what it threw), the builder or the layout of the
        // slice: the build ends there, and says why.
        showOutOfMemory();
    }
}

// One slice of the build; the view lays it out when the slice's edit block ends.
void MarkdownPreview::takeStep() {
    if (!building_)
        return;
    if (tail_ && !tail_->isDone()) {
        // The reader waits at the end.
        buildTailSlice(stepBudgetNs, 4 * sliceCharacters);
        pages_->grew(false);
        stepTimer_->start();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A page that could not be cut (one long table, list or nesting) makes each slice that adds
    // a frame pay Qt's rescan of all of it, so there fewer, larger slices cost less in all.
    // A long paragraph adds only text, which its layout pays for.
    const bool uncut = !building_->isInLongParagraph() && building_->document()->characterCount() > 4 * pageCharacters;
    // A reader waiting for the end gets it sooner, in longer slices.
    const int hurry = paged_ && (pages_->followsEnd() || pages_->wantsWholeCopy()) && !tail_ ? 4 : 1;
    bool done = building_->step(walkBudgetNs_, uncut ? 0 : hurry * sliceCharacters);
    const qint64 took = qMax<qint64>(1, clock.nsecsElapsed());
    // A slice that ended early, at the end of a page or of the parsed text, tells nothing.
    if (!done && !building_->isPageDone() && took >= walkBudgetNs_) {
        walkBudgetNs_ = std::clamp(walkBudgetNs_ * hurry * stepTargetNs / took, minimumBudgetNs,
                                   qMin(hurry * stepBudgetNs, walkBudgetNs_ * 3 / 2));
    }
    if (!done && uncut)
        walkBudgetNs_ = stepBudgetNs;
    widestImage_ = building_->widestImage();
    MarkdownBrowser* view = paged_ ? pages_->headPages().last() : browser_;
    view->grew(building_->decoratedFrames(), building_->settledDecorations(), done || building_->isPageDone());
    if (paged_)
        pages_->grew(false); // the page is measured before a place on it is looked for
    findPendingPlaces();
    if (paged_) {
        pages_->restyle(building_->takeRestyles());
        if (building_->isPageDone()) {
            building_->startNextPage();
            pages_->addPage(building_->takeDocument());
        }
        if (tail_)
            done = followTail(done);
        pages_->grew(done);
    }
    if (!done) {
        stepTimer_->start();
        return;
    }
    stepTimer_->stop();
    building_.reset();
    pendingLine_ = -1;
    pendingAnchor_.clear();
    // An image wider than the view may have come after a resize that did not rebuild.
    if (qMin(widestImage_, builtImageWidth_) != qMin(widestImage_, qMax<qreal>(64, imageWidth())))
        rebuildTimer_->start();
}

// The reader asked for the end of a long document that the build is still far from: the end is
// built first, on pages of its own below room for what comes before it, as much of it as can be
// at once. Where the end cannot be built on its own, the pages follow the build to it instead.
void MarkdownPreview::buildTail() {
    if (!paged_ || !building_ || tail_)
        return;
    tail_ = building_->startTail(tailMinimumBytes, tailSearchedBytes);
    if (!tail_)
        return;
    pages_->addTailPage(tail_->takeDocument());
    QElapsedTimer clock;
    clock.start();
    // The tail's first chunk may still be with the parser's worker. Each slice's text is laid out
    // when it ends, out of the clock's sight, so slices are bounded in characters too.
    while (!tail_->isDone() && clock.nsecsElapsed() < tailFirstBudgetNs)
        buildTailSlice(tailFirstBudgetNs - clock.nsecsElapsed(), 8 * sliceCharacters);
    placeGap();
    pages_->grew(false);
}

void MarkdownPreview::buildTailSlice(qint64 budgetNs, int maxCharacters) {
    const bool done = tail_->step(budgetNs, maxCharacters);
    widestImage_ = qMax(widestImage_, tail_->widestImage());
    pages_->pages().last()->grew(tail_->decoratedFrames(), tail_->settledDecorations(), done || tail_->isPageDone());
    pages_->restyle(tail_->takeRestyles());
    if (tail_->isPageDone()) {
        tail_->startNextPage();
        pages_->addTailPage(tail_->takeDocument());
    }
}

// The room between the pages built and the tail, by the height of a source line so far.
void MarkdownPreview::placeGap() {
    const int built = building_->lastLineBuilt() + 1;
    const qreal lineHeight = built > 0 ? qreal(pages_->headHeight()) / built : defaultLineHeight;
    pages_->setGap(qRound(qMax(0, tail_->firstLine() - built) * lineHeight));
}

// After a slice of the pages above the tail, `done` whether they are complete: they join the
// tail, or, where the tail turned out to start inside a block, they go on to the end without it.
// Whether the whole document is done.
bool MarkdownPreview::followTail(bool done) {
    switch (building_->tailState()) {
    case IncrementalMarkdownRendering::TailState::Missed:
        tail_.reset();
        pages_->dropTail();
        return done;
    case IncrementalMarkdownRendering::TailState::Joins:
        if (done) {
            QList<QTextDocument*> documents;
            for (MarkdownBrowser* page : pages_->tailPages())
                documents.append(page->document());
            tail_->followOn(*building_, documents);
            pages_->joinTail();
            building_ = std::move(tail_);
            return building_->isDone();
        }
        break;
    case IncrementalMarkdownRendering::TailState::None:
    case IncrementalMarkdownRendering::TailState::Pending:
        break;
    }
    placeGap();
    return false;
}

void MarkdownPreview::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
    case QEvent::StyleChange:
        if (MarkdownTheme::isDarkPalette(palette()) != dark_) {
            if (built_)
                rebuild();
            else
                applyTheme();
        }
        break;
    default:
        break;
    }
}

void MarkdownPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!built_ || widestImage_ <= 0 || building_)
        return;
    // An image is drawn at the smaller of its own width and the view's; only a change of the
    // smaller one needs a new rendering.
    const qreal before = qMin(widestImage_, builtImageWidth_);
    const qreal after = qMin(widestImage_, qMax<qreal>(64, imageWidth()));
    if (before != after)
        rebuildTimer_->start();
}

} // namespace orvantel
