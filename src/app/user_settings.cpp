#include "app/user_settings.h"

#include <QSettings>
#include <QString>

namespace orvantel {

void keepNoUserSettings() {
    // A character device is no folder, and not even root can make one inside it.
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

} // namespace orvantel
