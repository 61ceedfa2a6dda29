#pragma once

#include "document/binding.h"

#include <QDialog>

namespace orvantel {

// A window-modal dialog shown while a flag of the document state is true. Closing it from the
// window system or with Escape writes false back through the binding; lowering the flag closes
// it without writing anything.
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    SheetDialog(Binding<bool> isPresented, QWidget* content, const QString& title, QWidget* parent);

    // Closes the sheet because its flag fell; writes nothing back.
    void dismissQuietly();

    QWidget* content() const { return content_; }

    void done(int result) override;

private:
    Binding<bool> isPresented_;
    QWidget* content_;
    bool quiet_ = false;
};

} // namespace orvantel
