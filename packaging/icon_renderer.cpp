// Renders the application's SVG icon into the PNG sizes of the hicolor theme:
//   orvantel_icon_renderer ICON.svg OUTPUT_DIR SIZE...
// writes OUTPUT_DIR/<size>x<size>/apps/<icon name>.png for each size.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program's own name is the first argument, so four entries mean an icon, an output folder
    // and at least one size.
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s ICON.svg OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read the icon %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // Only the last suffix is dropped, so a dotted name such as a.b.c.svg gives a.b.c.
    const QString name = QFileInfo(args.at(1)).completeBaseName();
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int side = args.at(i).toInt(&ok);
        // Sizes are checked as their turn comes, so with "48 abc" the 48 pixel file is already
        // written when the run ends with 2.
        if (!ok || side <= 0 || side > 1024) {
            std::fprintf(stderr, "not an icon size: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(side);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
            return 1;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, and the icon need not cover them all.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image it draws on is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, side, side));
        }
        // Both values go in at once, so a percent sign in the folder is not taken for a
        // placeholder.
        const QString path = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
