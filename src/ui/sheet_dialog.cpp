/*
 * Hosts a content widget in a window-modal sheet and passes closing through done(), which lowers
 * the bound flag unless dismissQuietly() has set quiet_ first.
 */
#include "ui/sheet_dialog.h"

#include <QVBoxLayout>

namespace orvantel {

SheetDialog::SheetDialog(Binding<bool> isPresented, QWidget* content, const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Sheet), isPresented_(std::move(isPresented)), content_(content) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SheetDialog::dismissQuietly() {
    quiet_ = true;
    done(QDialog::Rejected);
}

void SheetDialog::done(int result) {
    // The dialog closes before the flag is written, so code reacting to the flag finds it already
    // hidden.
    QDialog::done(result);
    if (!quiet_ && isPresented_.isValid() && isPresented_.get())
        isPresented_.set(false);
}

} // namespace orvantel
