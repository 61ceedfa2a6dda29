#pragma once

#include <QByteArrayView>
#include <QString>

namespace orvantel {

// The local file that an image destination of the Markdown source names, or an empty string when
// the preview must not load it. Only absolute local paths qualify: "file:" URLs without a remote
// host and paths starting with "/". Remote addresses, other schemes, network-path references
// ("//host/...") and relative paths (never resolved against any folder) give an empty string.
QString localImagePath(QByteArrayView destination);

} // namespace orvantel
