#pragma once

#include <QMainWindow>

#include <functional>

namespace orvantel {

// The main window: asks the controller whether it may close, and runs the controller's close steps
// when it is about to close.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(std::function<void()> willClose, QWidget* parent = nullptr);

    // Asked before every close; false keeps the window open (the guard then asks the user and
    // closes it again once that may go ahead).
    void setCloseGuard(std::function<bool()> mayClose) { mayClose_ = std::move(mayClose); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> willClose_;
    std::function<bool()> mayClose_;
};

} // namespace orvantel
