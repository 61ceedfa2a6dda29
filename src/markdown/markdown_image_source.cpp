/*
 * Parses the destination as a URL, picks a path by scheme and host, then checks that path's form.
 */
#include "markdown/markdown_image_source.h"

#include <QFileInfo>
#include <QUrl>

namespace orvantel {

QString localImagePath(QByteArrayView destination) {
    if (destination.isEmpty())
        return {};
    const QUrl url(QString::fromUtf8(destination.data(), destination.size()));
    if (!url.isValid())
        return {};

    QString path;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return {};
        path = url.path();
    } else if (scheme.isEmpty() && url.host().isEmpty() && !url.hasQuery()) {
        path = url.path();
    } else {
        return {};
    }
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return {};
    return QFileInfo(path).isAbsolute() ? path : QString();
}

} // namespace orvantel
