#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace orvantel {

// Runs `task` on the thread of `context` (the main thread for the document state) after the
// current event, in the order of enqueueing, and never inside this call. A task whose context has
// been destroyed before it runs is dropped.
template <typename Task>
void enqueueOnMainQueue(QObject* context, Task&& task) {
    QMetaObject::invokeMethod(context, std::forward<Task>(task), Qt::QueuedConnection);
}

} // namespace orvantel
