#pragma once

#include "document/window_list.h"

#include <QString>

#include <functional>

namespace orvantel::test {

// The application's window list with one window (or none, with `hasWindow` false) whose title it
// keeps; `onTitle`, when set, hears every title the window takes, so a test can log it in order
// with what else it observes.
class RecordingWindowList : public WindowList {
public:
    bool hasWindow = true;
    QString firstWindowTitle;
    std::function<void(const QString&)> onTitle;

    void setFirstWindowTitle(const QString& title) override {
        if (!hasWindow)
            return;
        firstWindowTitle = title;
        if (onTitle)
            onTitle(title);
    }
};

} // namespace orvantel::test
