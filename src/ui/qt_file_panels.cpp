#include "ui/qt_file_panels.h"

#include <QFileDialog>
#include <QFileInfo>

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
        if (files.size() == 1 && !QFileInfo(files.first()).isDir() && !hasDocumentSuffix(files.first()))
            return;
        QFileDialog::accept();
    }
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
    dialog.setNameFilter(nameFilter);
    return chosenUrl(dialog);
}

std::optional<QUrl> QtFilePanels::chooseFileToSave(const QString& suggestedName) {
    QFileDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false); // keeps the "Create New Folder" button
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggestedName);
    std::optional<QUrl> url = chosenUrl(dialog);
    // The default suffix is added only to a name without any; "notes.txt" must still become a document.
    if (url && !hasDocumentSuffix(url->toLocalFile()))
        url = QUrl::fromLocalFile(url->toLocalFile() + u'.' + suffix);
    return url;
}

} // namespace orvantel
