#pragma once

#include "document/window_list.h"

class QWidget;

namespace orvantel {

// The application's windows as Qt knows them. The first window is the first ordinary top-level
// window created (dialogs, sheets and popups are not in the list), which is the main window.
class QtWindowList : public WindowList {
public:
    void setFirstWindowTitle(const QString& title) override;

    static QWidget* firstWindow();
};

} // namespace orvantel
