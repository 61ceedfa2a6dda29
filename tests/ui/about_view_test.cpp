/*
 * Checks the About view's texts, fonts, geometry and closing through the labels and the button it
 * exposes, with no document state behind it. Each test builds its own view, so nothing carries
 * over from one to the next. The version tests read the label of a view that is not shown, while
 * the geometry and button tests first wait for the window to be exposed, because they depend on
 * the layout having run and on the button being visible.
 */
#include "ui/about_view.h"
#include "widget_test_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace orvantel;

class AboutViewTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the rows built here feed versionLine(), which runs once per
    // row.
    void versionLine_data();
    void versionLine();
    void theBuildsOwnVersion();
    void contents();
    void contentAreaIsFixed();
    void closeButtonAsksToClose();
};

// clang-format off
void AboutViewTest::versionLine_data() {
    QTest::addColumn<BundleInfo>("info");
    QTest::addColumn<QString>("line");
    QTest::newRow("version and build") << BundleInfo{{bundleShortVersionKey, "1.0"}, {bundleVersionKey, "5"}}
                                       << QStringLiteral("Version 1.0 (5)");
    QTest::newRow("build missing") << BundleInfo{{bundleShortVersionKey, "1.0"}} << QStringLiteral("Version 1.0 (N/A)");
    QTest::newRow("version missing") << BundleInfo{{bundleVersionKey, "37"}} << QStringLiteral("Version N/A (37)");
    QTest::newRow("nothing") << BundleInfo{} << QStringLiteral("Version N/A (N/A)");
    // Numbers are not turned into text: 37 gives N/A here, although the string "37" in the row
    // above is shown.
    QTest::newRow("values that are not text") << BundleInfo{{bundleShortVersionKey, 1.2}, {bundleVersionKey, 37}}
                                              << QStringLiteral("Version N/A (N/A)");
}
// clang-format on

void AboutViewTest::versionLine() {
    QFETCH(BundleInfo, info);
    QFETCH(QString, line);
    AboutView view(info);
    QCOMPARE(view.versionLabel()->text(), line);
}

void AboutViewTest::theBuildsOwnVersion() {
    AboutView view;
    // The two macros are joined by the compiler with the literals around them, so both must expand
    // to string literals.
    QCOMPARE(view.versionLabel()->text(), QStringLiteral("Version " ORVANTEL_VERSION " (" ORVANTEL_BUILD_NUMBER ")"));
}

void AboutViewTest::contents() {
    AboutView view;
    QCOMPARE(view.nameLabel()->text(), QStringLiteral("Orvantel"));
    // pixelSize() is -1 for a font sized in points, so these checks also need the fonts to be set
    // in pixels.
    QVERIFY(view.nameLabel()->font().pixelSize() > view.versionLabel()->font().pixelSize());
    QCOMPARE(view.versionLabel()->font().pixelSize(), 12);
    QCOMPARE(view.noticeLabel()->font().pixelSize(), 9);
    QVERIFY(view.noticeLabel()->text().contains(QStringLiteral("2026")));
    QVERIFY(view.noticeLabel()->wordWrap());
    QVERIFY(view.noticeLabel()->alignment() & Qt::AlignHCenter);
    QCOMPARE(view.versionLabel()->palette().color(QPalette::WindowText).alphaF(), 0.8f);
    QCOMPARE(view.noticeLabel()->palette().color(QPalette::WindowText).alphaF(), 0.6f);
    const QPixmap icon = view.iconLabel()->pixmap();
    QVERIFY(!icon.isNull());
    // The size is taken after dividing by the pixmap's device pixel ratio: 112 pixels at ratio 2
    // also count as 56.
    QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(56, 56));
}

void AboutViewTest::contentAreaIsFixed() {
    AboutView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QMargins padding = view.layout()->contentsMargins();
    QVERIFY(padding.left() > 0 && padding.top() > 0);
    QWidget* content = view.noticeLabel()->parentWidget();
    QCOMPARE(content->size(), QSize(240, 160));
    QCOMPARE(content->pos(), QPoint(padding.left(), padding.top()));
    // The Close button's row below the content area, then the padding.
    const int buttonRow = view.closeButton()->parentWidget()->height();
    const int spacing = view.layout()->spacing();
    // With a padding of 20 on each side, a spacing of 10 and a row 30 high, this would be 280 x
    // 240.
    const QSize fixed(240 + padding.left() + padding.right(),
                      160 + spacing + buttonRow + padding.top() + padding.bottom());
    QCOMPARE(view.size(), fixed);
    view.resize(800, 600); // fixed whatever the space offered
    QCoreApplication::processEvents();
    QCOMPARE(view.size(), fixed);
    QCOMPARE(content->size(), QSize(240, 160));
    // Every line fits inside the content area, also a notice that wraps onto a second line.
    for (const QString& notice : {view.noticeLabel()->text(), QStringLiteral("© 2026 Orvantel developers and "
                                                                             "contributors. All rights reserved.")}) {
        view.noticeLabel()->setText(notice);
        // A new text only posts a layout request. Activating the outer layout and then the inner
        // one applies it now, so the geometry read below belongs to the new notice.
        view.layout()->activate();
        view.noticeLabel()->parentWidget()->layout()->activate();
        QCOMPARE(view.noticeLabel()->width(), 240);
        const int needed = view.noticeLabel()->heightForWidth(240);
        // bottom() is the last row inside the rectangle, y + height - 1, so 159 is the lowest
        // value that fits.
        QVERIFY2(view.noticeLabel()->height() >= needed && view.noticeLabel()->geometry().bottom() < 160,
                 qPrintable(QStringLiteral("notice at %1, %2 high, needs %3; title %4, version %5")
                                .arg(view.noticeLabel()->y())
                                .arg(view.noticeLabel()->height())
                                .arg(needed)
                                .arg(view.nameLabel()->height())
                                .arg(view.versionLabel()->height())));
        QVERIFY(view.iconLabel()->y() >= 0);
    }
    // The label still holds the longer notice. Needing more than one and a half line heights
    // proves that it wrapped, so the loop did cover the two-line case.
    QVERIFY(view.noticeLabel()->heightForWidth(240) > view.noticeLabel()->fontMetrics().height() * 3 / 2);
}

// Qt's standard Close in a button row under the content, which a click or Return asks to close.
void AboutViewTest::closeButtonAsksToClose() {
    AboutView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QPushButton* close = view.closeButton();
    QVERIFY(close && close->isVisible() && close->isEnabled());
    QCOMPARE(close->text().remove(u'&'), QStringLiteral("Close"));
    auto* row = qobject_cast<QDialogButtonBox*>(close->parentWidget());
    QVERIFY(row);
    QCOMPARE(row->buttonRole(close), QDialogButtonBox::RejectRole);
    // The button's position is relative to its row, so it is mapped to the view before being
    // compared with the view's own rectangle.
    const QRect shown(close->mapTo(&view, QPoint(0, 0)), close->size());
    QVERIFY(view.rect().contains(shown));
    QVERIFY(shown.top() >= view.noticeLabel()->parentWidget()->geometry().bottom());

    QSignalSpy asked(&view, &AboutView::closeRequested);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Return);
    // The spy keeps counting: one request from the click and one more from Return.
    QCOMPARE(asked.size(), 2);
}

QTEST_MAIN(AboutViewTest)
#include "about_view_test.moc"
