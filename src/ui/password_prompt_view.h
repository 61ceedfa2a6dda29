#pragma once

#include "document/binding.h"

#include <QString>
#include <QWidget>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvantel::strength {
struct PasswordRating;
}

namespace orvantel {

// The small sheet in which the user types the password of a document being opened or saved.
// It holds no state of its own and never closes itself. A password being set is typed twice
// (unless it is revealed), so that a typo cannot lock the document; Return confirms whenever
// Confirm is enabled, and Cancel does what Escape does.
class PasswordPromptView : public QWidget {
    Q_OBJECT

public:
    PasswordPromptView(Binding<QString> password, bool isNewDocument, const QString& errorMessage,
                       std::function<void()> onConfirm, std::function<void()> onCancel = {}, QWidget* parent = nullptr);

    // Takes new inputs from the presenter and the current value of the password binding.
    void updateView(bool isNewDocument, const QString& errorMessage);

    // Empties the fields (the password through the binding) and overwrites the characters they held.
    void clearPassword();

    // The name of the file the password is for; none shows no name.
    void setFileName(const QString& name);

    QLabel* titleLabel() const { return title_; }
    QLabel* fileLabel() const { return file_; }
    QLineEdit* passwordField() const { return field_; }
    // While a hidden password is being set: the same password again.
    QLineEdit* repeatField() const { return repeat_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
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
    void updateConfirm();
    void confirmIfEnabled();
    void showRepeat();
    void fitHeight();
    void setRevealed(bool revealed);
    void placeRevealButton();
    void showStrength(const QString& password);
    QString strengthText(const strength::PasswordRating& rating) const;
    void reserveStrengthHeight();

    Binding<QString> password_;
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
    QLabel* title_;
    QLabel* file_;
    QLineEdit* field_;
    QLineEdit* repeat_;
    QToolButton* reveal_;
    QLabel* strength_;
    QWidget* errorRow_;
    QLabel* error_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    QDialogButtonBox* buttons_;
    bool isNewDocument_ = false;
    bool compactStrength_ = false;
    bool syncing_ = false;
};

} // namespace orvantel
