/*
 * Lets a guard refuse a window's close before the close callback runs; a refused close leaves that
 * callback uncalled.
 */
#include "app/main_window.h"

#include <QCloseEvent>

namespace orvantel {

MainWindow::MainWindow(std::function<void()> willClose, QWidget* parent)
    : QMainWindow(parent), willClose_(std::move(willClose)) {}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (mayClose_ && !mayClose_()) {
        event->ignore();
        return;
    }
    if (willClose_)
        willClose_();
    event->accept();
}

} // namespace orvantel
