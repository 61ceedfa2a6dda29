#pragma once

#include <QIcon>
#include <QString>

namespace orvantel {

// The icon that stands in for a menu symbol name such as "square.and.arrow.down": the desktop
// theme's icon of the matching freedesktop name when the theme has one, else the project's own.
// An unknown symbol name yields a null icon.
QIcon menuIcon(const QString& symbolName);

// The freedesktop icon name tried first for a symbol; empty when no standard name fits.
QString menuThemeIconName(const QString& symbolName);

} // namespace orvantel
