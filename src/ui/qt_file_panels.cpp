#include "ui/qt_file_panels.h"

#include "document/local_path.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>

namespace orvantel {

namespace {

bool hasDocumentSuffix(const QString& path) {
    return QFileInfo(path).suffix().compare(QtFilePanels::suffix, Qt::CaseInsensitive) == 0;
}

// The name filter only hides other files; a name typed into the field would still be accepted.
// This dialog refuses to close on any file that is not a document, as the type-restricted
// panels of other platforms do, but still lets the user step into folders.
class OpenDocumentDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            // A name that is not UTF-8 is listed decoded, and Qt would look for a file of that
            // decoded name: the file is found by its bytes here instead.
            const QString resolved = existingLocalPath(files.first());
            if (resolved != files.first()) {
                if (hasDocumentSuffix(resolved)) {
                    chosenFile_ = resolved;
                    QDialog::accept();
                }
                return;
            }
        }
        if (files.size() == 1 && !QFileInfo(files.first()).isDir() && !hasDocumentSuffix(files.first()))
            return;
        QFileDialog::accept();
    }

    // The file found by its bytes, when the dialog's own choice could not name it.
    const QString& chosenFile() const { return chosenFile_; }

private:
    QString chosenFile_;
};

// A document's name always ends in the suffix, added here when the name typed lacks it: Qt adds
// its default suffix only to names with no suffix at all, and only after its own question about
// replacing a file, which would then ask about a file that is never written. This dialog asks
// about the file it will return.
class SaveDocumentDialog : public QFileDialog {
public:
    explicit SaveDocumentDialog(QWidget* parent) : QFileDialog(parent) { setOption(QFileDialog::DontConfirmOverwrite); }

    const QString& chosenFile() const { return chosenFile_; }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() != 1 || QFileInfo(files.first()).isDir()) {
            QFileDialog::accept(); // steps into the folder
            return;
        }
        // The file the save will write: one whose name is not UTF-8 is found again by its bytes, and
        // asked about like any other (QFileInfo would look for its decoded name instead).
        const QString target = existingLocalPath(
            hasDocumentSuffix(files.first()) ? files.first() : files.first() + u'.' + QtFilePanels::suffix);
        struct stat status = {};
        const bool exists = ::stat(localPathBytes(target).constData(), &status) == 0;
        if (exists && S_ISDIR(status.st_mode)) {
            setDirectory(target);
            return;
        }
        if (exists
            && QMessageBox::warning(this, windowTitle(),
                                    tr("%1 already exists.\nDo you want to replace it?")
                                        .arg(readableName(target.sliced(target.lastIndexOf(u'/') + 1))),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
        chosenFile_ = target;
        QFileDialog::accept();
    }

private:
    QString chosenFile_;
};

std::optional<QUrl> chosenUrl(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first();
}

} // namespace

std::optional<QUrl> QtFilePanels::chooseFileToOpen() {
    OpenDocumentDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QCoreApplication::translate("orvantel::QtFilePanels", nameFilter.toUtf8().constData()));
    const std::optional<QUrl> chosen = chosenUrl(dialog);
    if (chosen && !dialog.chosenFile().isEmpty())
        return QUrl::fromLocalFile(dialog.chosenFile());
    return chosen;
}

std::optional<QUrl> QtFilePanels::chooseFileToSave(const QString& suggestedName) {
    SaveDocumentDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false); // keeps the "Create New Folder" button
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QCoreApplication::translate("orvantel::QtFilePanels", nameFilter.toUtf8().constData()));
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggestedName);
    if (!chosenUrl(dialog) || dialog.chosenFile().isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(dialog.chosenFile());
}

void QtFilePanels::showOpenRefusal(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), message, QMessageBox::Ok, parent_);
    box.exec();
}

} // namespace orvantel
