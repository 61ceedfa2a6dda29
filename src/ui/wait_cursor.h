#pragma once

#include <QGuiApplication>

namespace orvantel {

// Shows the wait cursor for as long as it lives: work that blocks the window (a large document
// being opened, saved or laid out) tells the user it is busy rather than frozen.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace orvantel
