#pragma once

#include <QMainWindow>

#include <functional>

namespace orvantel {

// The main window: runs the controller's close steps when it is about to close.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(std::function<void()> willClose, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> willClose_;
};

} // namespace orvantel
