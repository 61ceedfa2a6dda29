/*
 * Paints a task marker into a transparent image that carries the device pixel ratio, so the
 * drawing itself stays in device-independent units.
 */
#include "markdown/markdown_task_box.h"

#include "markdown/markdown_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace orvantel {

QImage taskBoxImage(bool checked, const MarkdownTheme& theme, qreal box, qreal gap, qreal ratio) {
    ratio = qMax<qreal>(1.0, ratio);
    // Rounding up keeps fractional sizes from being cut off: a box of 14 with a gap of 6.4 at
    // ratio 1.5 needs 30.6 by 21 pixels and gets 31 by 21.
    QImage image(qCeil((box + gap) * ratio), qCeil(box * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = box * 0.22;
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.taskCheckboxBackground);
        painter.drawRoundedRect(QRectF(0, 0, box, box), radius, radius);
        QPen tick(theme.taskCheckbox, box * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(box * 0.26, box * 0.52);
        path.lineTo(box * 0.43, box * 0.69);
        path.lineTo(box * 0.75, box * 0.31);
        painter.drawPath(path);
    } else {
        const qreal stroke = qMax<qreal>(1.0, box / 12);
        painter.setPen(QPen(theme.taskCheckbox, stroke));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its path, so the inset of half a stroke keeps the outline inside the
        // box: for a box of 24 the stroke is 2 and the square runs from 1 to 23.
        const QRectF square(stroke / 2, stroke / 2, box - stroke, box - stroke);
        painter.drawRoundedRect(square, radius, radius);
    }
    return image;
}

} // namespace orvantel
