#pragma once

#include "document/binding.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvantel {

// The small sheet in which the user types the password of a document being opened or saved.
// It holds no state of its own, checks nothing but emptiness and never closes itself.
class PasswordPromptView : public QWidget {
    Q_OBJECT

public:
    PasswordPromptView(Binding<QString> password, bool isNewDocument, const QString& errorMessage,
                       std::function<void()> onConfirm, QWidget* parent = nullptr);

    // Takes new inputs from the presenter and the current value of the password binding.
    void updateView(bool isNewDocument, const QString& errorMessage);

    // Empties the field through the binding and overwrites the characters it held.
    void clearPassword();

    QLabel* titleLabel() const { return title_; }
    QLineEdit* passwordField() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* confirmButton() const { return confirm_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void fieldEdited(const QString& text);
    void showInputs(bool isNewDocument, const QString& errorMessage);
    void showPassword(const QString& password);
    void showErrorColour();

    Binding<QString> password_;
    std::function<void()> onConfirm_;
    QLabel* title_;
    QLineEdit* field_;
    QWidget* errorRow_;
    QLabel* error_;
    QPushButton* confirm_;
    bool syncing_ = false;
};

} // namespace orvantel
