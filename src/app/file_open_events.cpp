/*
 * Catches file-open events sent to the application object and passes each local file to the
 * handler at once, as a list of one.
 */
#include "app/file_open_events.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

namespace orvantel {

FileOpenEvents::FileOpenEvents(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool FileOpenEvents::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of other objects too.
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return false;
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (url.isLocalFile())
        handler_({url});
    // Consumed even when the URL was not local and nothing was handed on.
    return true;
}

} // namespace orvantel
