#include "ui/bundle_info.h"

#include <QCoreApplication>

#ifndef ORVANTEL_VERSION
#define ORVANTEL_VERSION ""
#endif
#ifndef ORVANTEL_BUILD_NUMBER
#define ORVANTEL_BUILD_NUMBER ""
#endif

namespace orvantel {
namespace {

QString textValue(const BundleInfo& info, const QString& key) {
    const auto found = info.constFind(key);
    if (found == info.constEnd() || found->typeId() != QMetaType::QString)
        return QCoreApplication::translate("orvantel::BundleInfo", "N/A");
    return found->toString();
}

} // namespace

BundleInfo mainBundleInfo() {
    BundleInfo info;
    const QString version = QStringLiteral(ORVANTEL_VERSION);
    const QString build = QStringLiteral(ORVANTEL_BUILD_NUMBER);
    if (!version.isEmpty())
        info.insert(bundleShortVersionKey, version);
    if (!build.isEmpty())
        info.insert(bundleVersionKey, build);
    return info;
}

// With only a short version of "1.2" present this gives "1.2 (N/A)".
QString bundleVersionText(const BundleInfo& info) {
    return textValue(info, bundleShortVersionKey) + QStringLiteral(" (") + textValue(info, bundleVersionKey)
           + QLatin1Char(')');
}

} // namespace orvantel
