#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvantel {

// The gray that the views tint their symbols with (the platform's system gray).
QColor symbolGray();

// An icon for a platform symbol name ("magnifyingglass", "xmark.circle.fill", "escape"): the
// desktop theme's icon of the same meaning where the theme has one, else the bundled drawing.
// A valid `tint` recolours every pixel and keeps the alpha, as a template image would.
QIcon symbolIcon(const QString& symbolName, const QColor& tint = QColor());

// The application's own icon, the bundle image "icon", for every size a desktop asks for.
QIcon applicationIcon();

// The bundle image "icon" at its own size (in device-independent pixels) for a screen of `ratio`.
QPixmap applicationIconPixmap(qreal ratio);

// Makes the widgets' bundled resources available; the library is static, so nothing else pulls
// them in.
void ensureUiResources();

} // namespace orvantel
