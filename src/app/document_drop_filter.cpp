/*
 * Picks out drags over one window that carry at least one local .kryp file and claims them from
 * the widget below. Enter, move and drop events are all accepted by the same test, but only the
 * drop leads to the handler, through a queued call. Events that fail the test return false and go
 * their normal way.
 */
#include "app/document_drop_filter.h"

#include "document/local_path.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace orvantel {

DocumentDropFilter::DocumentDropFilter(QWidget& window, Handler handler)
    : QObject(&window), window_(&window), handler_(std::move(handler)) {
    window.setAcceptDrops(true);
    QCoreApplication::instance()->installEventFilter(this);
}

DocumentDropFilter::~DocumentDropFilter() {
    // The application object may already be gone when the window is destroyed during shutdown.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

QList<QUrl> DocumentDropFilter::documentUrls(const QMimeData* data) {
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    for (const QUrl& dropped : data->urls()) {
        if (!dropped.isLocalFile())
            continue;
        // A name that is not UTF-8 arrives percent-encoded; its bytes, not their decoding, name the file.
        const QUrl url = QUrl::fromLocalFile(
            localPathFromBytes(QByteArray::fromPercentEncoding(dropped.path(QUrl::FullyEncoded).toLatin1())));
        // Only the part after the last dot counts: "a.KRYP" is taken, "a.kryp.txt" is not.
        if (QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("kryp"), Qt::CaseInsensitive) == 0)
            urls.append(url);
    }
    return urls;
}

bool DocumentDropFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A child widget counts through its top-level window; a separate dialog has its own and is
    // left alone.
    if (!widget || !window_ || widget->window() != window_)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QList<QUrl> urls = documentUrls(drop->mimeData());
    if (urls.isEmpty())
        return false;
    // Copy is forced because a source told "move" might delete the original file.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // The file manager's drag ends first; then the files take the route of handed-over files.
        const auto openDropped = [this, urls] { handler_(urls); };
        // Bound to this filter, so the call is dropped if the window goes first.
        QMetaObject::invokeMethod(this, openDropped, Qt::QueuedConnection);
    }
    return true;
}

} // namespace orvantel
