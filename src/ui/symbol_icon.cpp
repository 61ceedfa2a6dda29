/*
 * Turns symbol names into icons: the desktop theme's icon where there is one, otherwise a bundled
 * SVG, wrapped in a recolouring engine when a valid tint is given. The application icon takes a
 * separate path and is rendered from its own SVG into pixmaps. The functions that read bundled
 * files call ensureUiResources() first, so callers need not.
 */
#include "ui/symbol_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSvgRenderer>

#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, hence this wrapper at global scope.
static void initUiResources() { Q_INIT_RESOURCE(ui); }

namespace orvantel {
namespace {

// Recolours whatever the wrapped icon draws, at any size and pixel ratio.
class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QIcon base, QColor tint) : base_(std::move(base)), tint_(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // A 16 by 16 rect on a device of ratio 2 asks for 32 by 32 pixels; setting the ratio on
        // the result brings it back to 16 by 16 when drawn.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Asked at ratio 1.0 because paint() has already scaled the size to device pixels.
        QPixmap image = base_.pixmap(size, 1.0, mode, state);
        if (image.isNull())
            return image;
        QPainter painter(&image);
        // SourceIn keeps the fill in proportion to the alpha already in the image, so the shape
        // stays and its own colours go.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor colour = tint_;
        // The fill replaces any greying of the base icon, so the disabled look comes from the
        // tint: an opaque one drops to alpha 0.45.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.45f);
        painter.fillRect(image.rect(), colour);
        return image;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return base_.actualSize(size, mode, state);
    }

    QIconEngine* clone() const override { return new TintedIconEngine(base_, tint_); }
    QString key() const override { return QStringLiteral("orvantel-tinted"); }

private:
    QIcon base_;
    QColor tint_;
};

// Desktop icon names with the meaning of each symbol, best first; "escape" has no standard
// counterpart. The eyes have no freedesktop name either, but GNOME's and KDE's themes agree on these.
QStringList themeNamesFor(const QString& symbolName) {
    if (symbolName == QLatin1String("magnifyingglass"))
        return {QStringLiteral("edit-find")};
    if (symbolName == QLatin1String("xmark.circle.fill"))
        return {QStringLiteral("edit-clear")};
    if (symbolName == QLatin1String("eye"))
        return {QStringLiteral("view-reveal-symbolic"), QStringLiteral("view-visible")};
    if (symbolName == QLatin1String("eye.slash"))
        return {QStringLiteral("view-conceal-symbolic"), QStringLiteral("view-hidden")};
    return {};
}

QPixmap renderIcon(QSvgRenderer& renderer, const QSize& size, qreal ratio) {
    QPixmap image(size * ratio);
    // A new pixmap's pixels are undefined; clearing them also makes an invalid SVG yield a
    // transparent image.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

void ensureUiResources() {
    static const bool loaded = (initUiResources(), true);
    (void)loaded;
}

QColor symbolGray() { return QColor(0x8E, 0x8E, 0x93); }

QIcon symbolIcon(const QString& symbolName, const QColor& tint) {
    ensureUiResources();
    QIcon icon;
    for (const QString& themeName : themeNamesFor(symbolName)) {
        if (QIcon::hasThemeIcon(themeName)) {
            icon = QIcon::fromTheme(themeName);
            break;
        }
    }
    // Reached with a null icon both when the theme lacks the names and when the symbol has none,
    // as with "escape".
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/symbols/%1.svg").arg(symbolName));
    if (!tint.isValid())
        return icon;
    // The icon takes ownership of the engine.
    return QIcon(new TintedIconEngine(icon, tint));
}

QPixmap applicationIconPixmap(qreal ratio) {
    ensureUiResources();
    QSvgRenderer renderer(QStringLiteral(":/icon"));
    const QSize size = renderer.defaultSize().isValid() ? renderer.defaultSize() : QSize(56, 56);
    return renderIcon(renderer, size, ratio);
}

QIcon applicationIcon() {
    ensureUiResources();
    QSvgRenderer renderer(QStringLiteral(":/icon"));
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(renderIcon(renderer, QSize(side, side), 1.0));
    return icon;
}

} // namespace orvantel
