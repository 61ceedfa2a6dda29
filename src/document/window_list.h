#pragma once

#include <QString>

namespace orvantel {

// The application's list of windows, as far as the document layer needs it.
class WindowList {
public:
    virtual ~WindowList() = default;

    // Sets the title of the first window at once; does nothing when there is no window.
    virtual void setFirstWindowTitle(const QString& title) = 0;
};

} // namespace orvantel
