#pragma once

#include <QString>
#include <QVariantMap>

namespace orvantel {

// The application's information dictionary, keyed like a macOS bundle's.
using BundleInfo = QVariantMap;

inline const QString bundleShortVersionKey = QStringLiteral("CFBundleShortVersionString");
inline const QString bundleVersionKey = QStringLiteral("CFBundleVersion");

// The values compiled into this build; a value the build left empty is absent.
BundleInfo mainBundleInfo();

// "<marketing version> (<build number>)", each part "N/A" when missing or not text.
QString bundleVersionText(const BundleInfo& info);

} // namespace orvantel
