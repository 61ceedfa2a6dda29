// The Qt file dialogs behind the document layer's panel interface, driven as a user would.
#include "ui/qt_file_panels.h"

#include "document/local_path.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvantel;

namespace {

// Runs `act` on the file dialog as soon as it is up (the panels run it modally).
void whenDialogOpens(std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, qApp, [act] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
        else
            whenDialogOpens(act);
    });
}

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
        bool refused = false;
        QStringList filters;
        whenDialogOpens([&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
            dialog.setDirectory(dir.path());
            dialog.selectFile(dir.filePath("notes.txt"));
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
        whenDialogOpens([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(QtFilePanels().chooseFileToSave("Orvantel.kryp"), std::nullopt);
    }

    void savePanelOffersTheNameAndAllowsNewFolders() {
        QTemporaryDir dir;
        QString offered;
        bool canCreateFolders = false;
        whenDialogOpens([&](QFileDialog& dialog) {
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
        QTest::newRow("no extension") << "notes"
                                      << "notes.kryp";
        QTest::newRow("other extension") << "notes.txt"
                                         << "notes.txt.kryp";
        QTest::newRow("document extension") << "notes.kryp"
                                            << "notes.kryp";
        QTest::newRow("document extension in capitals") << "NOTES.KRYP"
                                                        << "NOTES.KRYP";
    }

    void savedNamesAlwaysEndInKryp() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        whenDialogOpens([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });
        QCOMPARE(QtFilePanels().chooseFileToSave("Orvantel.kryp"), QUrl::fromLocalFile(dir.filePath(saved)));
    }

    // The question about replacing a file names the file that is written, and only when that
    // file exists: whether the suffix was typed or added makes no difference.
    void replacingAsksAboutTheFileWritten_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("asksAbout"); // empty: no question
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("saved"); // empty: nothing chosen yet
        QTest::newRow("suffix added, document present")
            << "notes.txt" << QStringList{"notes.txt.kryp"} << "notes.txt.kryp" << true << "notes.txt.kryp";
        QTest::newRow("suffix added, document present, kept")
            << "notes.txt" << QStringList{"notes.txt.kryp"} << "notes.txt.kryp" << false << "";
        QTest::newRow("suffix added, only the typed name present")
            << "notes.txt" << QStringList{"notes.txt"} << "" << true << "notes.txt.kryp";
        QTest::newRow("suffix added, nothing present")
            << "notes.txt" << QStringList{} << "" << true << "notes.txt.kryp";
        QTest::newRow("suffix typed, document present")
            << "notes.kryp" << QStringList{"notes.kryp"} << "notes.kryp" << true << "notes.kryp";
        QTest::newRow("suffix typed, nothing present")
            << "notes.kryp" << QStringList{"notes"} << "" << true << "notes.kryp";
    }

    void replacingAsksAboutTheFileWritten() {
        QFETCH(QString, typed);
        QFETCH(QStringList, present);
        QFETCH(QString, asksAbout);
        QFETCH(bool, replace);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        for (const QString& name : present)
            touch(dir.filePath(name));
        QStringList questions;
        bool stillOpen = false;
        whenDialogOpens([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            // The question runs modally inside accept(): answer it from the event loop.
            answerQuestion(&dialog, questions, replace ? QMessageBox::Yes : QMessageBox::No);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
            stillOpen = dialog.isVisible();
            if (stillOpen)
                dialog.reject();
        });

        const std::optional<QUrl> chosen = QtFilePanels().chooseFileToSave("Orvantel.kryp");

        QCOMPARE(questions.size(), asksAbout.isEmpty() ? 0 : 1);
        if (!asksAbout.isEmpty())
            QVERIFY2(questions.first().startsWith(asksAbout + " already exists"), qPrintable(questions.first()));
        QCOMPARE(stillOpen, saved.isEmpty());
        QCOMPARE(chosen, saved.isEmpty() ? std::nullopt : std::optional(QUrl::fromLocalFile(dir.filePath(saved))));
        for (const QString& name : present) // the panel only chooses; nothing is written
            QCOMPARE(QFileInfo(dir.filePath(name)).size(), 0);
    }

    // Qt's dialog lists a name that is not UTF-8 decoded, U+FFFD for each stray byte: the file
    // chosen is still the one on disk, and replacing it is asked about like any other.
    void namesThatAreNotUtf8AreChosenByTheirBytes() {
        QTemporaryDir dir;
        const QByteArray bytes = QFile::encodeName(dir.path()) + "/caf\xE9.kryp";
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString shown = dir.filePath(QStringLiteral("caf\uFFFD.kryp"));

        whenDialogOpens([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            dialog.selectFile(shown);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });
        const std::optional<QUrl> opened = QtFilePanels().chooseFileToOpen();
        QVERIFY(opened);
        QCOMPARE(localPathBytes(opened->toLocalFile()), bytes);

        QStringList questions;
        whenDialogOpens([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("caf\uFFFD.kryp"));
            answerQuestion(&dialog, questions, QMessageBox::Yes);
            static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
        });
        const std::optional<QUrl> saved = QtFilePanels().chooseFileToSave("Orvantel.kryp");
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().startsWith(QStringLiteral("caf\uFFFD.kryp already exists")),
                 qPrintable(questions.first()));
        QVERIFY(saved);
        QCOMPARE(localPathBytes(saved->toLocalFile()), bytes);
    }

    // A folder whose name is not UTF-8 is listed decoded too, and Qt cannot look into it (its
    // model finds no folder of the decoded name): a path into it, typed or completed in the name
    // field as the folder is listed, still opens and saves the file under the folder's bytes.
    void foldersThatAreNotUtf8AreFoundByTheirBytes() {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + "/d\xE9j\xE0";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        const QByteArray existing = folder + "/notes.kryp";
        const QByteArray inner = folder + "/\xFF";
        // QTemporaryDir removes its entries by their decoded names, which miss these.
        const std::unique_ptr<void, std::function<void(void*)>> removal(&dir, [&](void*) {
            ::rmdir(inner.constData());
            ::unlink(existing.constData());
            ::rmdir(folder.constData());
        });
        const int fd = ::open(existing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        const QString shownName = QStringLiteral("d\uFFFDj\uFFFD");
        const QString shownFolder = dir.filePath(shownName);

        QStringList questions;
        const auto typeIn = [&](const QString& name) {
            whenDialogOpens([name, &questions, folder = dir.path()](QFileDialog& dialog) {
                dialog.setDirectory(folder);
                dialog.findChild<QLineEdit*>("fileNameEdit")->setText(name);
                answerQuestion(&dialog, questions, QMessageBox::Yes);
                static_cast<QDialog&>(dialog).accept(); // QFileDialog hides accept()
                if (dialog.isVisible())
                    dialog.reject(); // it found no such file
            });
        };
        typeIn(shownName + QStringLiteral("/notes.kryp"));
        const std::optional<QUrl> opened = QtFilePanels().chooseFileToOpen();
        QVERIFY(opened);
        QCOMPARE(localPathBytes(opened->toLocalFile()), existing);
        QVERIFY(questions.isEmpty());

        typeIn(shownName + QStringLiteral("/notes"));
        const std::optional<QUrl> replaced = QtFilePanels().chooseFileToSave("Orvantel.kryp");
        QVERIFY(replaced);
        QCOMPARE(localPathBytes(replaced->toLocalFile()), existing);
        QCOMPARE(questions.size(), 1);

        questions.clear();
        typeIn(shownName + QStringLiteral("/new.kryp"));
        const std::optional<QUrl> created = QtFilePanels().chooseFileToSave("Orvantel.kryp");
        QVERIFY(created);
        QCOMPARE(localPathBytes(created->toLocalFile()), folder + "/new.kryp");
        QVERIFY(questions.isEmpty());

        // The whole path typed, as the folder is shown, with a folder inside it.
        QCOMPARE(::mkdir(inner.constData(), 0700), 0);
        typeIn(shownFolder + QStringLiteral("/\uFFFD/deep.kryp"));
        const std::optional<QUrl> deep = QtFilePanels().chooseFileToSave("Orvantel.kryp");
        QVERIFY(deep);
        QCOMPARE(localPathBytes(deep->toLocalFile()), inner + "/deep.kryp");
    }

private:
    // Answers the question box that `dialog` raises with `button`, keeping its text in `questions`;
    // gives up once the dialog has closed without one.
    static void answerQuestion(QFileDialog* dialog, QStringList& questions, QMessageBox::StandardButton button) {
        QTimer::singleShot(0, dialog, [dialog, &questions, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions.append(box->text());
                if (QAbstractButton* answer = box->button(button))
                    answer->click();
                else
                    box->reject();
            } else if (dialog->isVisible()) {
                answerQuestion(dialog, questions, button);
            }
        });
    }
};

QTEST_MAIN(QtFilePanelsTest)
#include "qt_file_panels_test.moc"
