#include "ui/password_prompt_view.h"

#include "document/secret_string.h"
#include "ui/widget_appearance.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantel {

PasswordPromptView::PasswordPromptView(Binding<QString> password, bool isNewDocument, const QString& errorMessage,
                                       std::function<void()> onConfirm, QWidget* parent)
    : QWidget(parent), password_(std::move(password)), onConfirm_(std::move(onConfirm)), title_(new QLabel(this)),
      field_(new QLineEdit(this)), errorRow_(new QWidget(this)), error_(new QLabel(errorRow_)),
      confirm_(new QPushButton(tr("Confirm"), this)) {
    setFixedSize(300, 150);

    title_->setAlignment(Qt::AlignCenter);

    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(tr("Enter Password"));
    field_->setAccessibleName(tr("Password"));

    // The message row is absent, not blank, while there is no message: hidden rows take no
    // space and no spacing in a box layout.
    auto* errorLayout = new QVBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 5, 0, 0);
    errorLayout->addWidget(error_);
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);

    // Return in the field confirms nothing, and the button is never a dialog's default.
    confirm_->setAutoDefault(false);
    confirm_->setDefault(false);

    auto* stack = new QVBoxLayout(this);
    stack->addStretch(1);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    stack->addWidget(field_);
    stack->addWidget(errorRow_);
    stack->addStretch(1);
    stack->addWidget(confirm_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    showInputs(isNewDocument, errorMessage);
    showPassword(password_.isValid() ? password_.get() : QString());

    connect(field_, &QLineEdit::textChanged, this, &PasswordPromptView::fieldEdited);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (onConfirm_)
            onConfirm_();
    });
}

void PasswordPromptView::updateView(bool isNewDocument, const QString& errorMessage) {
    showInputs(isNewDocument, errorMessage);
    const QString password = password_.isValid() ? password_.get() : QString();
    if (password != field_->text())
        showPassword(password);
}

void PasswordPromptView::clearPassword() {
    // Keeping a reference across the clear leaves this copy the buffer's last owner, so the
    // characters the field held can be overwritten rather than just released.
    QString held = field_->text();
    field_->clear();
    wipeString(held);
}

void PasswordPromptView::fieldEdited(const QString& text) {
    confirm_->setEnabled(!text.isEmpty());
    if (!syncing_ && password_.isValid())
        password_.set(text);
}

void PasswordPromptView::showInputs(bool isNewDocument, const QString& errorMessage) {
    title_->setText(isNewDocument ? tr("Set a password") : tr("Enter password"));
    error_->setText(errorMessage); // shown as it is, never translated
    errorRow_->setVisible(!errorMessage.isEmpty());
    showErrorColour();
}

void PasswordPromptView::showErrorColour() {
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, systemRed(palette()));
    error_->setPalette(errorPalette);
}

void PasswordPromptView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showErrorColour();
}

void PasswordPromptView::showPassword(const QString& password) {
    syncing_ = true;
    field_->setText(password);
    syncing_ = false;
    confirm_->setEnabled(!password.isEmpty());
}

} // namespace orvantel
