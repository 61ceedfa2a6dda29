// The Qt file dialogs behind the document layer's panel interface, driven as a user would.
#include "ui/qt_file_panels.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace orvantel;

namespace {

// Runs `act` on the file dialog as soon as it is up (the panels run it modally).
void whenDialogOpens(std::function<void(QFileDialog&)> act) {
    // The zero timer fires once an event loop runs, which here is the loop the modal panel starts,
    // so this must be called before the blocking call. If another event comes round before the
    // dialog is up, the helper arms itself again. `act` is copied into the timer, while the
    // lambdas passed in may hold references to a test's locals, since the panel call returns only
    // after they have run.
    QTimer::singleShot(0, qApp, [act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
        else
            whenDialogOpens(act);
    });
}

// Creates an empty file. QVERIFY here returns from this helper alone, so the test goes on but is
// already marked as failed.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class QtFilePanelsTest : public QObject {
    Q_OBJECT

private slots:
    void openPanelAcceptsOnlyDocuments() {
        QTemporaryDir dir;
        touch(dir.filePath("notes.txt"));
        touch(dir.filePath("notes.kryp"));
        // Set by asking whether the dialog is still up after accepting notes.txt. The second
        // selection works only because that first accept left it open.
        bool refused = false;
        QStringList filters;
        whenDialogOpens([&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            // The test steers the dialog through its Qt widgets, which a native dialog would not
            // offer.
            QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
            dialog.setDirectory(dir.path());
            dialog.selectFile(dir.filePath("notes.txt"));
            // The call goes through the base class for access only; accept() is virtual, so the
            // dialog's own checks still run.
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
            refused = dialog.isVisible();
            dialog.selectFile(dir.filePath("notes.kryp"));
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });

        const std::optional<QUrl> chosen = QtFilePanels().chooseFileToOpen();

        QVERIFY(refused);
        QCOMPARE(filters, QStringList({"Orvantel document (*.kryp)"}));
        QCOMPARE(chosen, QUrl::fromLocalFile(dir.filePath("notes.kryp")));
    }

    void cancelledPanelsChooseNothing() {
        whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(QtFilePanels().chooseFileToOpen(), std::nullopt);
        // Armed again because each call acts on one dialog.
        whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(QtFilePanels().chooseFileToSave("Orvantel.kryp"), std::nullopt);
    }

    void savePanelOffersTheNameAndAllowsNewFolders() {
        QTemporaryDir dir;
        QString offered;
        bool canCreateFolders = false;
        whenDialogOpens([&](QFileDialog& dialog) {
            // Read before selectFile() below puts its own name into the same field. The field and
            // the button are found by the object names Qt gives them inside its own dialog.
            offered = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            auto* newFolder = dialog.findChild<QToolButton*>("newFolderButton");
            canCreateFolders = !dialog.testOption(QFileDialog::ReadOnly) && newFolder && newFolder->isEnabled();
            QCOMPARE(dialog.nameFilters(), QStringList({"Orvantel document (*.kryp)"}));
            dialog.setDirectory(dir.path());
            dialog.selectFile(dir.filePath("Orvantel.kryp"));
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });

        const std::optional<QUrl> chosen = QtFilePanels().chooseFileToSave("Orvantel.kryp");

        QCOMPARE(offered, QStringLiteral("Orvantel.kryp"));
        QVERIFY(canCreateFolders);
        QCOMPARE(chosen, QUrl::fromLocalFile(dir.filePath("Orvantel.kryp")));
    }

    void savedNamesAlwaysEndInKryp_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "notes" << "notes.kryp";
        // A foreign extension is kept and the document's added after it, so notes.txt becomes
        // notes.txt.kryp and not notes.kryp.
        QTest::newRow("other extension") << "notes.txt" << "notes.txt.kryp";
        QTest::newRow("document extension") << "notes.kryp" << "notes.kryp";
        // The ending is matched without regard to case, and the typed capitals stay.
        QTest::newRow("document extension in capitals") << "NOTES.KRYP" << "NOTES.KRYP";
    }

    void savedNamesAlwaysEndInKryp() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        whenDialogOpens([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            // Set in the field itself, as typing would, so the bare name reaches accept(). The
            // folder is new for each row, so no existing file can raise an overwrite question.
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });
        QCOMPARE(QtFilePanels().chooseFileToSave("Orvantel.kryp"), QUrl::fromLocalFile(dir.filePath(saved)));
    }
};

// The dialogs are widgets, so this test needs a full QApplication.
QTEST_MAIN(QtFilePanelsTest)
#include "qt_file_panels_test.moc"
