#include "ui/qt_window_list.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace orvantel {

namespace {

bool isOrdinaryWindow(const QWidget* widget) { return widget->windowType() == Qt::Window && !widget->parentWidget(); }

} // namespace

QWidget* QtWindowList::firstWindow() {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // Platform windows are listed in the order they were created; widgets come in no order.
    for (const QWindow* handle : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == handle && isOrdinaryWindow(widget))
                return widget;
        }
    }
    // A window that was never shown has no platform window yet.
    for (QWidget* widget : widgets) {
        if (isOrdinaryWindow(widget))
            return widget;
    }
    return nullptr;
}

void QtWindowList::setFirstWindowTitle(const QString& title) {
    if (QWidget* window = firstWindow())
        window->setWindowTitle(title);
}

} // namespace orvantel
