/*
 * Paints a blurred shadow from a sibling widget that lies just beneath its caster and is larger
 * than it by extent(). follow() copies the caster's geometry, which sets the size that render()
 * draws its picture for. paintEvent() reuses that picture until the size or the pixel ratio
 * changes, and applies the opacity only while drawing, so a fade never blurs again.
 */
#include "ui/drop_shadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvantel {

// The caster must not be null, and its parent becomes the shadow's parent too, because
// stackUnder() works only between siblings.
DropShadow::DropShadow(QWidget* caster, QColor colour, qreal blurRadius, QPointF offset, qreal cornerRadius)
    : QWidget(caster->parentWidget()), caster_(caster), colour_(std::move(colour)), blurRadius_(blurRadius),
      offset_(offset), cornerRadius_(cornerRadius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    follow();
}

// Each side gets the blur radius plus one spare pixel, and the side the offset points to gets the
// offset as well. A blur of 10 with offset (0, 4) gives 11 left, top and right, and 15 at the
// bottom.
QMargins DropShadow::extent() const {
    const int reach = int(std::ceil(blurRadius_)) + 1;
    return {reach + int(std::ceil(std::abs(std::min<qreal>(offset_.x(), 0)))),
            reach + int(std::ceil(std::abs(std::min<qreal>(offset_.y(), 0)))),
            reach + int(std::ceil(std::max<qreal>(offset_.x(), 0))),
            reach + int(std::ceil(std::max<qreal>(offset_.y(), 0)))};
}

void DropShadow::follow() {
    if (!caster_ || caster_->parentWidget() != parentWidget())
        return;
    setGeometry(caster_->geometry().marginsAdded(extent()));
    stackUnder(caster_);
    setVisible(caster_->isVisible());
}

void DropShadow::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

QPixmap DropShadow::render() const {
    // Qt's own shadow of the panel's shape, with the shape itself cut out again: only the shadow
    // around the panel remains, none shows through its translucent material.
    const qreal ratio = devicePixelRatioF();
    const QMargins margins = extent();
    const QRectF shape = QRectF(rect().marginsRemoved(margins));
    QPainterPath outline;
    outline.addRoundedRect(shape, cornerRadius_, cornerRadius_);

    QPixmap silhouette(size() * ratio);
    silhouette.setDevicePixelRatio(ratio);
    silhouette.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixmap is handed to the scene item.
        QPainter painter(&silhouette);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline, Qt::black);
    }

    QGraphicsScene scene{QRectF(rect())};
    // The scene takes ownership of the item, and the item of its effect, so both go when the scene
    // leaves scope.
    auto* item = new QGraphicsPixmapItem(silhouette);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setColor(colour_);
    effect->setBlurRadius(blurRadius_);
    effect->setOffset(offset_);
    item->setGraphicsEffect(effect);
    scene.addItem(item);

    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(rect()), QRectF(rect()));
    // Clear mode zeroes the pixels inside the outline whatever the brush colour, which removes the
    // silhouette and the shadow beneath it.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(outline, Qt::transparent);
    return picture;
}

void DropShadow::paintEvent(QPaintEvent*) {
    if (cache_.size() != size() * devicePixelRatioF())
        cache_ = render();
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(0, 0, cache_);
}

} // namespace orvantel
