/*
 * Turns a menu symbol name into an icon. The bundled SVG decides whether a symbol is known; the
 * table only adds a theme name to try first. So "folder" gives the theme's document-open icon, or
 * :/app/symbols/folder.svg when the theme has none.
 */
#include "app/menu_icon.h"

#include <QFile>

#include <array>

// Kept outside the namespace, because Q_INIT_RESOURCE declares a function that must resolve at
// global scope.
static void initAppResources() {
    // The resources live in a static library, whose registration the linker would otherwise drop.
    Q_INIT_RESOURCE(app);
}

namespace orvantel {

namespace {

struct SymbolName {
    const char* symbol;
    const char* theme;
};

constexpr std::array<SymbolName, 11> symbolNames{{
    {"folder", "document-open"},
    {"square.and.arrow.down", "document-save"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.forward", "edit-redo"},
    {"doc.on.doc", "edit-copy"},
    {"doc.on.clipboard", "edit-paste"},
    {"selection.pin.in.out", "edit-select-all"},
    {"magnifyingglass", "edit-find"},
    {"doc.text", "text-x-generic"},
    {"ipad.and.iphone", "phone"},
    {"cup.and.saucer", ""}, // no freedesktop name for a cup: always the project's own
}};

} // namespace

QString menuThemeIconName(const QString& symbolName) {
    for (const auto& entry : symbolNames) {
        if (symbolName == QLatin1String(entry.symbol))
            return QString::fromLatin1(entry.theme);
    }
    return {};
}

QIcon menuIcon(const QString& symbolName) {
    // The static initialiser registers the resources once, before the first lookup below.
    static const bool resourcesReady = (initAppResources(), true);
    Q_UNUSED(resourcesReady);

    const QString fallbackPath = QStringLiteral(":/app/symbols/%1.svg").arg(symbolName);
    if (!QFile::exists(fallbackPath))
        return {};
    QIcon fallback(fallbackPath);
    // Empty both for a symbol missing from the table and for one listed without a theme name.
    const QString themeName = menuThemeIconName(symbolName);
    if (themeName.isEmpty())
        return fallback;
    return QIcon::fromTheme(themeName, fallback);
}

} // namespace orvantel
