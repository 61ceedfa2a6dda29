/*
 * Draws a sheet inside its host widget: an overlay as large as the host dims it and swallows
 * pointer events, while a panel at the top centre holds the content. place() sets the geometry, at
 * construction and whenever the event filter sees the host resize. Tab moves are worked out from
 * tabChain(), and Escape lowers the bound flag; taking the overlay away is left to the code that
 * watches the flag.
 */
#include "ui/sheet_overlay.h"

#include "ui/drop_shadow.h"
#include "ui/widget_appearance.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvantel {
namespace {

constexpr qreal cornerRadius = 10.0;

QAccessibleInterface* sheetPanelAccessible(const QString& className, QObject* object) {
    // Qt asks with the class names along an object's inheritance chain; null leaves other widgets
    // to their usual interfaces.
    if (className != QLatin1String(SheetPanel::staticMetaObject.className()))
        return nullptr;
    if (auto* panel = qobject_cast<SheetPanel*>(object))
        return new QAccessibleWidget(panel, QAccessible::Dialog);
    return nullptr;
}

void announceSheetsAsDialogs() {
    // The static initialiser runs once, so later panels do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(sheetPanelAccessible);
        return true;
    }();
    (void)installed;
}

bool takesTab(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

SheetPanel::SheetPanel(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    announceSheetsAsDialogs();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SheetPanel::paintEvent(QPaintEvent*) {
    // Attached to the top edge of the content: square above, rounded below.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The rectangle starts 10 above the panel, so its rounded top corners are clipped away and
    // only the bottom ones show. The half-pixel insets centre the 1-wide pen on whole pixels.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, -cornerRadius, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Window));
    painter.setPen(QPen(systemSeparator(palette()), 1));
    painter.drawPath(outline);
}

SheetOverlay::SheetOverlay(Binding<bool> isPresented, QWidget* content, const QString& accessibleName, QWidget* parent)
    : QWidget(parent), isPresented_(std::move(isPresented)), panel_(new SheetPanel(content, this)) {
    panel_->setAccessibleName(accessibleName);
    setFocusPolicy(Qt::NoFocus);
    shadow_ = new DropShadow(panel_, QColor(0, 0, 0, 64), 8, QPointF(0, 3), cornerRadius);
    // A child gets no event of its own when its parent resizes, hence the filter on the host.
    if (parent)
        parent->installEventFilter(this);
    place();
}

SheetOverlay::~SheetOverlay() = default;

QWidget* SheetOverlay::content() const { return panel_->content(); }

void SheetOverlay::focusFirstControl() {
    const QList<QWidget*> chain = tabChain();
    if (!chain.isEmpty())
        chain.first()->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::place() {
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    // Centring needs the panel's final width, so it is sized first: an overlay 800 wide and a
    // panel 300 wide give x = 250.
    panel_->adjustSize();
    panel_->move((width() - panel_->width()) / 2, 0);
    if (shadow_)
        shadow_->follow();
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

QList<QWidget*> SheetOverlay::tabChain() const {
    QList<QWidget*> chain;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // panel and skips widgets outside it.
    for (QWidget* widget = panel_->nextInFocusChain(); widget && widget != panel_;
         widget = widget->nextInFocusChain()) {
        if (panel_->isAncestorOf(widget) && takesTab(widget))
            chain.append(widget);
    }
    return chain;
}

bool SheetOverlay::focusNextPrevChild(bool next) {
    // Tab never leaves the sheet for the content behind it.
    const QList<QWidget*> chain = tabChain();
    // True even with nothing to focus, or Qt would treat the Tab as unhandled and pass it on.
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(focusWidget());
    const qsizetype count = chain.size();
    // With the focus outside the chain, Tab starts at the first control and Backtab at the last.
    // Adding count - 1 steps back without going negative: of 3 controls, from index 0 back is (0 +
    // 2) % 3 = 2.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    chain.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SheetOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (isPresented_.isValid() && isPresented_.get())
            isPresented_.set(false);
        return;
    }
    // Keys the panel left alone go no further than the sheet.
    event->accept();
}

void SheetOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SheetOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void SheetOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void SheetOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, dimAlpha));
}

} // namespace orvantel
