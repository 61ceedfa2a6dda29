#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace orvantel {

// The soft shadow of a rounded panel that floats over other widgets, drawn by a sibling just
// beneath the panel. A graphics effect on the panel itself would render the panel and blur it
// again on every repaint of whatever lies under it, such as each keystroke in the editor; this
// draws one cached picture and lets mouse events through.
class DropShadow : public QWidget {
public:
    DropShadow(QWidget* caster, QColor colour, qreal blurRadius, QPointF offset, qreal cornerRadius);

    // Keeps to the caster's place, stacking and visibility; the caster calls it when any changes.
    void follow();

    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins extent() const;
    QPixmap render() const;

    QPointer<QWidget> caster_;
    QColor colour_;
    qreal blurRadius_;
    QPointF offset_;
    qreal cornerRadius_;
    qreal opacity_ = 1.0;
    QPixmap cache_;
};

} // namespace orvantel
