#pragma once

#include "document/app_state.h"
#include "document/text_search.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <optional>

namespace orvantel::test {

// A fresh document state with nothing behind its panels: every choice is a cancel.
struct StateFixture {
    ScriptedFilePanels panels;
    RecordingWindowList windows;
    // Members are initialised in the order they are declared, so `state` must stay below the two
    // objects it is built from.
    AppState state{panels, windows};
};

enum class Appearance { light, dark };

inline QPalette darkPalette() {
    QPalette palette;
    const QColor text(0xE8, 0xE8, 0xE8);
    const QColor dimmed(0x7A, 0x7A, 0x7A);
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2D));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3F));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4D));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x43));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x32));
    palette.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1B));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2F, 0x65, 0xCA));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3C, 0x3C, 0x3F));
    palette.setColor(QPalette::ToolTipText, text);
    // Must follow the calls above: `setColor` without a group sets the role in every group and
    // would overwrite these disabled colours.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

// The desktop look the screenshots and colour checks assume: Fusion, light or dark.
inline void useAppearance(Appearance appearance) {
    // The style goes first because the light palette is read from it on the next line. The
    // application takes ownership of the new style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(appearance == Appearance::dark ? darkPalette() : QApplication::style()->standardPalette());
}

inline QString appearanceName(Appearance appearance) {
    return appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Saves a picture of `widget` into the build folder's screenshots folder.
inline QImage saveScreenshot(QWidget& widget, const QString& name) {
    // `grab` renders the widget with its children in device pixels, and the image keeps the pixel
    // ratio that callers use to get back to logical sizes.
    const QImage image = widget.grab().toImage();
    // An unset variable and an empty one both fall back to a folder under the current directory.
    QString folder = qEnvironmentVariable("ORVANTEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// How many pixels of `image` are within `tolerance` of `colour` in each channel.
inline int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 6) {
    int count = 0;
    // In RGB32 each pixel is one 32-bit QRgb, which the cast of the scan line below relies on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The limits are inclusive and all three channels must pass: with tolerance 2, a red
            // of 200 accepts 198 to 202.
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance
                && std::abs(qGreen(line[x]) - colour.green()) <= tolerance
                && std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Shows `widget` as an active top-level window, so that keyboard focus behaves as on a desktop.
inline bool showActive(QWidget& widget) {
    widget.show();
    widget.activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(&widget); // the offscreen platform of 6.4 needs to be told
#endif
    return QTest::qWaitForWindowActive(&widget);
}

} // namespace orvantel::test

// Lets test data columns carry the enum. The macro has to stand outside any namespace, hence the
// full name.
Q_DECLARE_METATYPE(orvantel::test::Appearance)

namespace orvantel {

inline QDebug operator<<(QDebug debug, const TextMatch& match) {
    // Restores the caller's spacing on return, so that `nospace` affects only this match. Position
    // 3 with length 8 prints as (3, 8).
    QDebugStateSaver saver(debug);
    debug.nospace() << '(' << match.position << ", " << match.length << ')';
    return debug;
}

} // namespace orvantel
