#pragma once

#include <QAbstractButton>

namespace orvantel {

// A borderless button that is nothing but its icon, dimmed while pressed. It takes no keyboard
// focus, so clicking it leaves the focus where it was, and it shows the arrow cursor.
class PlainIconButton : public QAbstractButton {
    Q_OBJECT

public:
    PlainIconButton(const QIcon& icon, const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvantel
