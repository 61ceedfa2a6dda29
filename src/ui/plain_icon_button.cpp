/*
 * Draws the icon itself and leaves press and click handling to QAbstractButton; the fixed size
 * policy holds layouts to sizeHint().
 */
#include "ui/plain_icon_button.h"

#include <QPainter>

namespace orvantel {

PlainIconButton::PlainIconButton(const QIcon& icon, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setIcon(icon);
    setIconSize(QSize(16, 16));
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainIconButton::sizeHint() const {
    return iconSize() + QSize(4, 4); // a little room around the symbol to hit
}

void PlainIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.55);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    QRect target(QPoint(0, 0), iconSize());
    // Extra room goes evenly around the icon: 16 by 16 pixels in a 20 by 20 button starts at 2, 2.
    target.moveCenter(rect().center());
    icon().paint(&painter, target, Qt::AlignCenter, mode);
}

} // namespace orvantel
