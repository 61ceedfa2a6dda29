#include "ui/password_prompt_view.h"

#include "document/secret_string.h"
#include "strength/password_strength.h"
#include "ui/control_font.h"
#include "ui/symbol_icon.h"
#include "ui/widget_appearance.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvantel {

PasswordPromptView::PasswordPromptView(Binding<QString> password, bool isNewDocument, const QString& errorMessage,
                                       std::function<void()> onConfirm, QWidget* parent)
    : QWidget(parent), password_(std::move(password)), onConfirm_(std::move(onConfirm)), title_(new QLabel(this)),
      field_(new QLineEdit(this)), reveal_(new QToolButton(field_)), strength_(new QLabel(this)),
      errorRow_(new QWidget(this)), error_(new QLabel(errorRow_)), confirm_(new QPushButton(tr("Confirm"), this)) {
    setFixedSize(300, 150);
    setFont(controlFont(font()));

    title_->setAlignment(Qt::AlignCenter);

    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(tr("Enter Password"));
    field_->setAccessibleName(tr("Password"));

    // The eye sits inside the field, at its trailing edge. A line edit's own actions take no
    // keyboard focus, so this is a tool button of its own that Space toggles; a click leaves the
    // focus in the field. It comes after Confirm in the Tab order, so that typing, Tab and Space
    // still confirm, and Shift+Tab from the field reaches it at once.
    reveal_->setCheckable(true);
    reveal_->setAutoRaise(true);
    reveal_->setFocusPolicy(Qt::TabFocus);
    reveal_->setCursor(Qt::ArrowCursor);
    reveal_->setIconSize(QSize(16, 16));
    reveal_->setFixedSize(22, 22);
    field_->installEventFilter(this);
    setTabOrder(field_, confirm_);
    setTabOrder(confirm_, reveal_);

    // Two lines are kept for the rating whenever a password is being set, filled or not, so the
    // prompt does not move as the user starts typing; one while a message shares the frame.
    QFont strengthFont = strength_->font();
    strengthFont.setPixelSize(11);
    strength_->setFont(strengthFont);
    strength_->setAlignment(Qt::AlignCenter);
    strength_->setWordWrap(true);
    strength_->setTextFormat(Qt::PlainText);
    strength_->setToolTip(tr("Estimated with zxcvbn for an attacker who has the file and tries %1 passwords a second")
                              .arg(QLocale().toString(static_cast<qint64>(strength::offlineGuessesPerSecond))));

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
    stack->addWidget(strength_);
    stack->addWidget(errorRow_);
    stack->addStretch(1);
    stack->addWidget(confirm_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    setRevealed(false);
    showInputs(isNewDocument, errorMessage);
    showPassword(password_.isValid() ? password_.get() : QString());

    connect(field_, &QLineEdit::textChanged, this, &PasswordPromptView::fieldEdited);
    connect(reveal_, &QToolButton::toggled, this, &PasswordPromptView::setRevealed);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        setRevealed(false);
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
    setRevealed(false);
}

void PasswordPromptView::enableConfirm(bool enabled) {
    // A focused button that turns disabled hands the focus on along the Tab order, which would
    // leave the next keystrokes on the eye; after a failed confirmation they belong in the field.
    if (!enabled && confirm_->hasFocus())
        field_->setFocus(Qt::OtherFocusReason);
    confirm_->setEnabled(enabled);
}

void PasswordPromptView::setRevealed(bool revealed) {
    if (reveal_->isChecked() != revealed)
        reveal_->setChecked(revealed); // comes back here through toggled
    field_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    reveal_->setIcon(symbolIcon(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"), symbolGray()));
    const QString action = revealed ? tr("Hide password") : tr("Show password");
    reveal_->setAccessibleName(action);
    reveal_->setToolTip(action);
}

void PasswordPromptView::placeRevealButton() {
    const QRect inside = field_->rect();
    const int y = (inside.height() - reveal_->height()) / 2;
    if (field_->layoutDirection() == Qt::RightToLeft) {
        field_->setTextMargins(reveal_->width(), 0, 0, 0);
        reveal_->move(inside.left() + 1, y);
    } else {
        field_->setTextMargins(0, 0, reveal_->width(), 0);
        reveal_->move(inside.right() - reveal_->width() - 1, y);
    }
}

bool PasswordPromptView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        placeRevealButton();
    return QWidget::eventFilter(watched, event);
}

void PasswordPromptView::showEvent(QShowEvent* event) {
    // Every showing starts masked, whatever the last one was left at.
    setRevealed(false);
    QWidget::showEvent(event);
}

void PasswordPromptView::showStrength(const QString& password) {
    if (!isNewDocument_ || password.isEmpty()) {
        strength_->clear();
        return;
    }
    // The UTF-8 copy is wiped when it goes; the rating keeps no characters.
    const SecretUtf8 utf8(password);
    const strength::PasswordRating rating = strength::ratePassword(utf8.view());
    const QString bucket = QString::fromStdString(strength::bucketName(rating.bucket));
    const QString advice = QString::fromStdString(strength::strengthAdvice(rating.bucket));
    if (compactStrength_) {
        // One line: what to do, or for a strong password how long it holds.
        if (advice.isEmpty())
            strength_->setText(
                tr("%1: %2 offline.")
                    .arg(bucket, QString::fromStdString(strength::durationInWords(rating.secondsToGuess))));
        else
            strength_->setText(tr("%1: %2%3").arg(bucket, advice.left(1).toLower(), advice.mid(1)));
        return;
    }
    QString text = tr("%1: %2.").arg(bucket, QString::fromStdString(strength::guessTimeClause(rating)));
    if (!advice.isEmpty())
        text += QLatin1Char('\n') + advice;
    strength_->setText(text);
}

void PasswordPromptView::fieldEdited(const QString& text) {
    enableConfirm(!text.isEmpty());
    showStrength(text);
    if (!syncing_ && password_.isValid())
        password_.set(text);
}

void PasswordPromptView::showInputs(bool isNewDocument, const QString& errorMessage) {
    title_->setText(isNewDocument ? tr("Set a password") : tr("Enter password"));
    // Only a password being set is rated; the one of an existing file is what it is.
    const bool compact = !errorMessage.isEmpty();
    const bool modeChanged = isNewDocument != isNewDocument_ || compact != compactStrength_;
    isNewDocument_ = isNewDocument;
    compactStrength_ = compact;
    strength_->setFixedHeight((compact ? 1 : 2) * strength_->fontMetrics().lineSpacing());
    strength_->setVisible(isNewDocument);
    if (modeChanged)
        showStrength(field_->text());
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
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        field_->setText(password);
    }
    enableConfirm(!password.isEmpty());
    showStrength(password);
}

} // namespace orvantel
