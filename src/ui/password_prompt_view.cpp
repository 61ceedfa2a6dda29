#include "ui/password_prompt_view.h"

#include "document/secret_string.h"
#include "strength/password_strength.h"
#include "ui/control_font.h"
#include "ui/symbol_icon.h"
#include "ui/widget_appearance.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvantel {

PasswordPromptView::PasswordPromptView(Binding<QString> password, bool isNewDocument, const QString& errorMessage,
                                       std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), password_(std::move(password)), onConfirm_(std::move(onConfirm)), onCancel_(std::move(onCancel)),
      title_(new QLabel(this)), file_(new QLabel(this)), field_(new QLineEdit(this)), repeat_(new QLineEdit(this)),
      reveal_(new QToolButton(field_)), strength_(new QLabel(this)), errorRow_(new QWidget(this)),
      error_(new QLabel(errorRow_)), confirm_(new QPushButton(tr("Confirm"))), cancel_(nullptr),
      buttons_(new QDialogButtonBox(this)) {
    setFixedWidth(300);
    setFont(controlFont(font()));

    title_->setAlignment(Qt::AlignCenter);
    file_->setAlignment(Qt::AlignCenter);
    file_->setTextFormat(Qt::PlainText);
    file_->setVisible(false);

    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(tr("Enter Password"));
    field_->setAccessibleName(tr("Password"));
    repeat_->setEchoMode(QLineEdit::Password);
    repeat_->setPlaceholderText(tr("Repeat Password"));
    repeat_->setAccessibleName(tr("Repeat password"));

    // The eye sits inside the field, at its trailing edge. A line edit's own actions take no
    // keyboard focus, so this is a tool button of its own that Space toggles; a click leaves the
    // focus in the field. It comes last in the Tab order, so that Shift+Tab from the field
    // reaches it at once.
    reveal_->setCheckable(true);
    reveal_->setAutoRaise(true);
    reveal_->setFocusPolicy(Qt::TabFocus);
    reveal_->setCursor(Qt::ArrowCursor);
    reveal_->setIconSize(QSize(16, 16));
    reveal_->setFixedSize(22, 22);
    field_->installEventFilter(this);
    repeat_->installEventFilter(this);
    // The platform's order of the buttons; Escape and Cancel are one action.
    confirm_->setFont(font());
    buttons_->addButton(confirm_, QDialogButtonBox::AcceptRole);
    cancel_ = buttons_->addButton(QDialogButtonBox::Cancel);
    cancel_->setAutoDefault(false);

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

    // Return is taken in the fields (eventFilter), only while Confirm is enabled; no button is a
    // dialog's default.
    confirm_->setAutoDefault(false);
    confirm_->setDefault(false);

    auto* stack = new QVBoxLayout(this);
    stack->addStretch(1);
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    stack->addWidget(file_);
    stack->addStretch(1);
    stack->addWidget(field_);
    stack->addWidget(repeat_);
    stack->addWidget(strength_);
    stack->addWidget(errorRow_);
    stack->addStretch(1);
    stack->addWidget(buttons_);
    stack->addStretch(1);
    // Tab follows the buttons as they stand: Confirm first only where the platform puts it left.
    const bool confirmLeft = style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, buttons_)
                             == QDialogButtonBox::WinLayout;
    QWidget* left = confirmLeft ? static_cast<QWidget*>(confirm_) : cancel_;
    QWidget* right = confirmLeft ? static_cast<QWidget*>(cancel_) : confirm_;
    setTabOrder(field_, repeat_);
    setTabOrder(repeat_, left);
    setTabOrder(left, right);
    setTabOrder(right, reveal_);

    setRevealed(false);
    showInputs(isNewDocument, errorMessage);
    showPassword(password_.isValid() ? password_.get() : QString());

    connect(field_, &QLineEdit::textChanged, this, &PasswordPromptView::fieldEdited);
    connect(repeat_, &QLineEdit::textChanged, this, &PasswordPromptView::updateConfirm);
    connect(reveal_, &QToolButton::toggled, this, &PasswordPromptView::setRevealed);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        setRevealed(false);
        if (onConfirm_)
            onConfirm_();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
}

void PasswordPromptView::confirmIfEnabled() {
    if (confirm_->isEnabled())
        confirm_->click();
}

void PasswordPromptView::setFileName(const QString& name) {
    // Elided in the middle, where a long name differs least.
    file_->setToolTip(name);
    file_->setText(name.isEmpty()
                       ? QString()
                       : file_->fontMetrics().elidedText(tr("for “%1”").arg(name), Qt::ElideMiddle, width() - 24));
    file_->setVisible(!name.isEmpty());
    fitHeight();
}

void PasswordPromptView::fitHeight() {
    // At least the classic 300 by 150; taller by what the rows of this mode need.
    QLayout* stack = layout();
    stack->activate();
    const int needed = stack->hasHeightForWidth() ? stack->totalHeightForWidth(width()) : stack->minimumSize().height();
    setFixedHeight(std::max(150, needed));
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
    QString repeated = repeat_->text();
    field_->clear();
    repeat_->clear();
    wipeString(held);
    wipeString(repeated);
    setRevealed(false);
}

void PasswordPromptView::updateConfirm() {
    // A password being set counts once it has been typed the same twice, or shown while typed.
    const bool repeated = !repeat_->isVisibleTo(this) || repeat_->text() == field_->text();
    const bool enabled = !field_->text().isEmpty() && repeated;
    // A focused button that turns disabled hands the focus on along the Tab order, which would
    // leave the next keystrokes on the eye; after a failed confirmation they belong in the field.
    if (!enabled && confirm_->hasFocus())
        field_->setFocus(Qt::OtherFocusReason);
    confirm_->setEnabled(enabled);
}

void PasswordPromptView::showRepeat() {
    const bool needed = isNewDocument_ && field_->echoMode() == QLineEdit::Password;
    if (repeat_->isVisibleTo(this) != needed) {
        if (!needed && repeat_->hasFocus())
            field_->setFocus(Qt::OtherFocusReason);
        repeat_->setVisible(needed);
        fitHeight();
    }
    updateConfirm();
}

void PasswordPromptView::setRevealed(bool revealed) {
    if (reveal_->isChecked() != revealed)
        reveal_->setChecked(revealed); // comes back here through toggled
    field_->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    showRepeat();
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
    // Return is taken here, so that it never also presses a default button of a dialog around.
    if ((watched == field_ || watched == repeat_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            confirmIfEnabled();
            return true;
        }
    }
    if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        placeRevealButton();
    return QWidget::eventFilter(watched, event);
}

void PasswordPromptView::showEvent(QShowEvent* event) {
    // Every showing starts masked, whatever the last one was left at.
    setRevealed(false);
    QWidget::showEvent(event);
}

QString PasswordPromptView::strengthText(const strength::PasswordRating& rating) const {
    const QString bucket = QString::fromStdString(strength::bucketName(rating.bucket));
    const QString advice = QString::fromStdString(strength::strengthAdvice(rating.bucket));
    if (compactStrength_) {
        // One line: what to do, or for a strong password how long it holds.
        if (advice.isEmpty())
            return tr("%1: %2 offline.")
                .arg(bucket, QString::fromStdString(strength::durationInWords(rating.secondsToGuess)));
        return tr("%1: %2%3").arg(bucket, advice.left(1).toLower(), advice.mid(1));
    }
    QString text = tr("%1: %2.").arg(bucket, QString::fromStdString(strength::guessTimeClause(rating)));
    if (!advice.isEmpty())
        text += QLatin1Char('\n') + advice;
    return text;
}

void PasswordPromptView::reserveStrengthHeight() {
    // Room for the longest rating this mode can show, as the font wraps it at this width, so
    // that no rating is cut off and the rows do not move while the user types. The durations
    // sampled are the longest wording of each unit.
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    constexpr double year = 365.25 * 24 * 3600;
    const QString shown = strength_->text();
    int height = (compactStrength_ ? 1 : 2) * strength_->fontMetrics().lineSpacing();
    for (const auto bucket :
         {strength::StrengthBucket::weak, strength::StrengthBucket::fair, strength::StrengthBucket::strong})
        for (const double seconds : {0.0, 59.0, 59.0 * 60, 23.0 * 3600, 29.0 * 86400, 11.9 * year / 12, 999.0 * year,
                                     1e5 * year, 1e7 * year}) {
            strength_->setText(strengthText({bucket, seconds}));
            height = std::max(height, strength_->heightForWidth(width));
        }
    strength_->setText(shown);
    strength_->setFixedHeight(height);
}

void PasswordPromptView::showStrength(const QString& password) {
    if (!isNewDocument_ || password.isEmpty()) {
        strength_->clear();
        return;
    }
    // The UTF-8 copy is wiped when it goes; the rating keeps no characters.
    const SecretUtf8 utf8(password);
    strength_->setText(strengthText(strength::ratePassword(utf8.view())));
}

void PasswordPromptView::fieldEdited(const QString& text) {
    updateConfirm();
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
    reserveStrengthHeight();
    strength_->setVisible(isNewDocument);
    if (modeChanged)
        showStrength(field_->text());
    error_->setText(errorMessage); // shown as it is, never translated
    errorRow_->setVisible(!errorMessage.isEmpty());
    showErrorColour();
    showRepeat();
    fitHeight();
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
    if (event->type() == QEvent::FontChange && layout()) {
        reserveStrengthHeight();
        fitHeight();
    }
}

void PasswordPromptView::showPassword(const QString& password) {
    {
        const QScopedValueRollback<bool> syncing(syncing_, true);
        field_->setText(password);
    }
    updateConfirm();
    showStrength(password);
}

} // namespace orvantel
