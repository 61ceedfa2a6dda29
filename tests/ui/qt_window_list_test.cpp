// The application's window list as Qt knows it: the first ordinary top-level window is the main
// window, whatever dialogs and later windows exist.
#include "ui/qt_window_list.h"

#include <QDialog>
#include <QWidget>
#include <QtTest>

using namespace orvantel;

class QtWindowListTest : public QObject {
    Q_OBJECT

private slots:
    // No widget exists yet, so the lookup must give null and setting a title must simply return.
    void withoutAWindowNothingHappens() {
        QCOMPARE(QtWindowList::firstWindow(), nullptr);
        QtWindowList().setFirstWindowTitle("notes.kryp");
    }

    void titleGoesToTheFirstWindow() {
        QWidget main;
        main.setWindowTitle("Orvantel");
        main.show();
        // Despite its parent, a dialog is a top-level window too, so the lookup has to pass over
        // it.
        QDialog sheet(&main);
        sheet.setWindowTitle("sheet");
        sheet.show();
        QWidget later;
        later.setWindowTitle("later");
        later.show();

        QtWindowList().setFirstWindowTitle("notes.kryp");

        QCOMPARE(main.windowTitle(), QStringLiteral("notes.kryp"));
        QCOMPARE(sheet.windowTitle(), QStringLiteral("sheet"));
        QCOMPARE(later.windowTitle(), QStringLiteral("later"));
    }

    // The window is never shown here: a lookup that skipped hidden widgets would leave its title
    // empty and fail the comparison.
    void aWindowNotYetShownCounts() {
        QWidget main;
        QtWindowList().setFirstWindowTitle("notes.kryp");
        QCOMPARE(main.windowTitle(), QStringLiteral("notes.kryp"));
    }
};

QTEST_MAIN(QtWindowListTest)
#include "qt_window_list_test.moc"
