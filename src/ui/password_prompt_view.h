#pragma once

#include "document/binding.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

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
    // The eye inside the field that shows the typed characters while it is on.
    QToolButton* revealButton() const { return reveal_; }
    // While a password is being set: how long it would withstand offline guessing.
    QLabel* strengthLabel() const { return strength_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fieldEdited(const QString& text);
    void showInputs(bool isNewDocument, const QString& errorMessage);
    void showPassword(const QString& password);
    void showErrorColour();
    void enableConfirm(bool enabled);
    void setRevealed(bool revealed);
    void placeRevealButton();
    void showStrength(const QString& password);

    Binding<QString> password_;
    std::function<void()> onConfirm_;
    QLabel* title_;
    QLineEdit* field_;
    QToolButton* reveal_;
    QLabel* strength_;
    QWidget* errorRow_;
    QLabel* error_;
    QPushButton* confirm_;
    bool isNewDocument_ = false;
    bool compactStrength_ = false;
    bool syncing_ = false;
};

} // namespace orvantel
