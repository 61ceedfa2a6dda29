/*
 * Keeps a line edit and a text binding in step and reports changes through a callback. Typing runs
 * from the field through fieldEdited() to the binding and then the callback; a value set elsewhere
 * comes in through updateView(), where syncing_ stops the field from writing it back. A filled
 * snapshot_ marks the removal transition: from then on updateView() and the key filter step aside,
 * and painting draws the fading picture instead of the cached background. The shadow is a separate
 * widget, so showing, hiding, moving, resizing or reparenting the bar has to realign it.
 */
#include "ui/search_bar_view.h"

#include "ui/control_font.h"
#include "ui/drop_shadow.h"
#include "ui/plain_icon_button.h"
#include "ui/symbol_icon.h"
#include "ui/widget_appearance.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScopedValueRollback>

namespace orvantel {
namespace {

constexpr int padding = 10;
constexpr qreal cornerRadius = 10.0;
constexpr int transitionMilliseconds = 300;

} // namespace

SearchBarView::SearchBarView(Binding<QString> text, Binding<bool> isVisible, std::function<void()> onSearch,
                             QWidget* parent)
    : QWidget(parent), text_(std::move(text)), isVisible_(std::move(isVisible)), onSearch_(std::move(onSearch)),
      field_(new QLineEdit(this)),
      clearButton_(
          new PlainIconButton(symbolIcon(QStringLiteral("xmark.circle.fill"), symbolGray()), tr("Clear"), this)),
      closeButton_(new PlainIconButton(symbolIcon(QStringLiteral("escape"), symbolGray()), tr("Close"), this)) {
    setFont(controlFont(font()));
    auto* magnifier = new QLabel(this);
    magnifier->setPixmap(
        symbolIcon(QStringLiteral("magnifyingglass"), symbolGray()).pixmap(QSize(16, 16), devicePixelRatioF()));
    magnifier->setFixedSize(16, 16);

    field_->setFrame(false);
    field_->setPlaceholderText(tr("Search"));
    field_->setAccessibleName(tr("Search"));
    // The field's own base colour would cover the translucent material that paintEvent() draws
    // behind it.
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(fieldPalette);
    field_->installEventFilter(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->addWidget(magnifier, 0, Qt::AlignVCenter);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);

    // The starting text is loaded before textChanged is connected below, so it runs no search and
    // is not written back to the binding.
    const QString initial = text_.isValid() ? text_.get() : QString();
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        field_->setText(initial);
    }
    showClearButtonFor(initial);

    connect(field_, &QLineEdit::textChanged, this, &SearchBarView::fieldEdited);
    connect(clearButton_, &QAbstractButton::clicked, this, &SearchBarView::clearText);
    connect(closeButton_, &QAbstractButton::clicked, this, &SearchBarView::dismiss);
}

// The shadow may already have gone with its parent; the QPointer is then null and the delete does
// nothing.
SearchBarView::~SearchBarView() { delete shadow_.data(); }

QWidget* SearchBarView::shadow() const { return shadow_; }

void SearchBarView::updateView() {
    if (!text_.isValid() || !snapshot_.isNull())
        return;
    const QString current = text_.get();
    // Text that came from this field and returns through the binding ends here, so it neither
    // moves the cursor nor runs a second search.
    if (current == field_->text())
        return;
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        field_->setText(current);
    }
    showClearButtonFor(current);
    // The guard above silenced fieldEdited(), so the callback has to be run by hand.
    if (onSearch_)
        onSearch_();
}

bool SearchBarView::isFocused() const { return field_->hasFocus(); }

void SearchBarView::fieldEdited(const QString& text) {
    if (syncing_)
        return;
    // The binding is written before the callback, so a search that reads it sees the new text.
    if (text_.isValid())
        text_.set(text);
    showClearButtonFor(text);
    if (onSearch_)
        onSearch_();
}

void SearchBarView::clearText() {
    field_->clear(); // a change like any other, so onSearch runs for it
    // Clearing an already empty field emits no textChanged, so this call makes the callback run in
    // that case too.
    if (onSearch_)
        onSearch_();
}

void SearchBarView::dismiss() {
    // Set before the visibility binding changes, so code reacting to that change can already tell
    // this closing from one made elsewhere.
    closedItself_ = true;
    if (isVisible_.isValid())
        isVisible_.set(false);
    {
        // Without the guard, clearing the field would run fieldEdited() and its callback as well
        // as the one at the end.
        const QScopedValueRollback<bool> syncing(syncing_, true);
        field_->clear();
    }
    showClearButtonFor(QString());
    if (text_.isValid())
        text_.set(QString());
    if (onSearch_)
        onSearch_();
}

void SearchBarView::showClearButtonFor(const QString& text) { clearButton_->setVisible(!text.isEmpty()); }

// Only for key events, since the cast is unchecked. The keypad flag is masked out, so Ctrl with a
// keypad period still matches; Ctrl+Shift+period does not.
bool SearchBarView::isExitCommand(const QEvent* event) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
           || (key->key() == Qt::Key_Period && modifiers == Qt::ControlModifier);
}

bool SearchBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && snapshot_.isNull()) {
        // Qt sends ShortcutOverride before it tries shortcuts; once accepted, the same key arrives
        // as the KeyPress handled below, which does the closing.
        if (event->type() == QEvent::ShortcutOverride && isExitCommand(event)) {
            event->accept(); // the field keeps these keys even when a menu item uses them
            return true;
        }
        if (event->type() == QEvent::KeyPress && isExitCommand(event)) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followWithShadow();
    // Only the first showing takes the focus; a later one leaves it where it is.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        field_->setFocus(Qt::OtherFocusReason);
    }
}

void SearchBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!snapshot_.isNull()) {
        painter.setOpacity(transitionOpacity_);
        painter.drawPixmap(0, 0, snapshot_);
        return;
    }
    // Drawn once per size and palette: repainted under every keystroke in the editor beneath.
    if (background_.size() != size() * devicePixelRatioF())
        background_ = renderBackground();
    painter.drawPixmap(0, 0, background_);
}

// The pixmap is sized in device pixels by the same expression paintEvent() compares with: a 300 by
// 36 bar at ratio 1.5 gives 450 by 54. If the two differed, the cache would be rebuilt on every
// paint.
QPixmap SearchBarView::renderBackground() const {
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Inset by half the 0.5 pen width, so the stroke covers 0 to 0.5 from the edge and is not
    // clipped.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);

    // A thick translucent material: mostly opaque, so text beneath is only a hint.
    const bool dark = usesDarkAppearance(palette());
    QColor material = palette().color(QPalette::Window).lighter(dark ? 135 : 104);
    material.setAlpha(232);
    painter.fillPath(outline, material);

    QColor separator = systemSeparator(palette());
    separator.setAlphaF(separator.alphaF() * 0.5f);
    QPen pen(separator, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(outline, pen);
    return picture;
}

void SearchBarView::followWithShadow() {
    if (!parentWidget())
        return;
    // A shadow left under a former parent cannot follow the bar, so it is replaced; a null
    // pointer, from the first call or a destroyed parent, leads to a new one as well.
    if (!shadow_ || shadow_->parentWidget() != parentWidget()) {
        delete shadow_.data();
        shadow_ = new DropShadow(this, QColor(0, 0, 0, 51), 5, QPointF(0, 2), cornerRadius);
    }
    shadow_->follow();
}

void SearchBarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    followWithShadow();
}

void SearchBarView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    followWithShadow();
}

void SearchBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followWithShadow();
}

void SearchBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // An empty pixmap fails the size comparison in paintEvent(), so the next paint renders with
    // the new colours.
    if (event->type() == QEvent::PaletteChange)
        background_ = QPixmap();
    else if (event->type() == QEvent::ParentChange)
        followWithShadow();
}

// Called by the fade animation through the property of the same name. The bar itself uses the
// value only while a snapshot is set, but the shadow takes it at once.
void SearchBarView::setTransitionOpacity(qreal opacity) {
    transitionOpacity_ = opacity;
    if (shadow_)
        shadow_->setOpacity(opacity);
    update();
}

void SearchBarView::playRemovalTransition() {
    if (!snapshot_.isNull())
        return;
    // A picture of the bar fades out; its children would not follow the opacity.
    snapshot_ = grab();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden only after the grab, which has to include them; left visible, they would be drawn at
    // full strength over the fading picture.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->hide();

    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(transitionMilliseconds);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    // With no start value the slide begins at the current position. A bar 36 high ends at y = -46,
    // wholly above the parent's top edge, and each step's moveEvent() brings the shadow along.
    slide->setEndValue(QPoint(x(), -height() - padding));
    auto* fade = new QPropertyAnimation(this, "transitionOpacity", group);
    fade->setDuration(transitionMilliseconds);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    group->addAnimation(slide);
    group->addAnimation(fade);
    // Deletion waits for the event loop, and the destructor then removes the shadow too.
    connect(group, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    group->start();
}

} // namespace orvantel
