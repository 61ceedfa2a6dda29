/*
 * Puts one question to the user as a title, a detail text and a row of buttons, and passes the
 * chosen answer to a callback. The constructor fills everything in from its own copy of the
 * question, so a different question needs a new view. Mouse and Return both end in a button's
 * click, which is the single place the callback is called from; the view does not hide or close
 * itself afterwards. The text functions are static and depend only on their arguments.
 */
#include "ui/question_view.h"

#include "ui/control_font.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvantel {

namespace {

// Links a button to its answer: addAnswer stores the answer under this name as an int, and
// button() searches by it.
constexpr const char* answerProperty = "answer";

} // namespace

QuestionView::QuestionView(const Question& question, std::function<void(Question::Answer)> onAnswer, QWidget* parent)
    : QWidget(parent), question_(question), onAnswer_(std::move(onAnswer)), title_(new QLabel(this)),
      detail_(new QLabel(this)), buttons_(new QDialogButtonBox(this)) {
    setFixedWidth(420);
    // Set before the title's font is read below, so that the bold copy starts from the font the
    // labels inherit from this widget.
    setFont(controlFont(font()));

    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    for (QLabel* label : {title_, detail_}) {
        label->setWordWrap(true);
        // A file name or an error description may contain markup characters; plain text shows them
        // literally instead of letting the label detect rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    title_->setText(titleText(question_));
    detail_->setText(detailText(question_));

    using Answer = Question::Answer;
    // The order of these calls does not fix the order on screen, which the button box derives from
    // the roles. Each kind must set default_, since Return falls back on it.
    switch (question_.kind) {
    case Question::Kind::unsavedChanges:
        default_ = addAnswer(Answer::save);
        addAnswer(Answer::discard);
        addAnswer(Answer::cancel);
        break;
    case Question::Kind::saveFailed:
        default_ = addAnswer(Answer::saveElsewhere);
        addAnswer(Answer::cancel);
        break;
    case Question::Kind::fileChanged:
        addAnswer(Answer::replace);
        addAnswer(Answer::saveElsewhere);
        default_ = addAnswer(Answer::cancel); // keeps both the file and the text
        break;
    }

    auto* stack = new QVBoxLayout(this);
    stack->addWidget(title_);
    stack->addWidget(detail_);
    stack->addSpacing(6);
    stack->addWidget(buttons_);
}

QPushButton* QuestionView::addAnswer(Question::Answer answer) {
    using Answer = Question::Answer;
    QPushButton* button = nullptr;
    switch (answer) {
    case Answer::save:
        button = buttons_->addButton(QDialogButtonBox::Save);
        break;
    case Answer::discard:
        button = buttons_->addButton(QDialogButtonBox::Discard);
        break;
    case Answer::cancel:
        // After a failed save the button reads as Close, yet it still reports Answer::cancel, so
        // the callback needs no extra case.
        button = buttons_->addButton(question_.kind == Question::Kind::saveFailed ? QDialogButtonBox::Close
                                                                                  : QDialogButtonBox::Cancel);
        break;
    case Answer::saveElsewhere:
        button = buttons_->addButton(tr("Save As…"), question_.kind == Question::Kind::saveFailed
                                                         ? QDialogButtonBox::AcceptRole
                                                         : QDialogButtonBox::ActionRole);
        break;
    case Answer::replace:
        button = buttons_->addButton(tr("Replace"), QDialogButtonBox::DestructiveRole);
        break;
    }
    // An auto-default button in a dialog would react to Return itself; that choice is left to
    // keyPressEvent.
    button->setAutoDefault(false);
    button->setProperty(answerProperty, static_cast<int>(answer));
    connect(button, &QPushButton::clicked, this, [this, answer] {
        if (onAnswer_)
            onAnswer_(answer);
    });
    return button;
}

// Relies on addAnswer having made every button in the box: a button without the property would
// read as 0 and could match the answer with that value.
QPushButton* QuestionView::button(Question::Answer answer) const {
    for (QAbstractButton* button : buttons_->buttons()) {
        if (button->property(answerProperty).toInt() == static_cast<int>(answer))
            return static_cast<QPushButton*>(button);
    }
    return nullptr;
}

void QuestionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Tab goes through the buttons as the platform has placed them, left to right.
    layout()->activate();
    // Positions are comparable because all the buttons share the box as parent, and they are read
    // only after the layout has been activated.
    QList<QAbstractButton*> row = buttons_->buttons();
    std::sort(row.begin(), row.end(),
              [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
    for (qsizetype i = 1; i < row.size(); ++i)
        setTabOrder(row[i - 1], row[i]);
}

void QuestionView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Null when the focus is on nothing or on something other than a push button; default_ is
        // then clicked. For a changed file, Return answers cancel in that case, but replaces the
        // file if Replace has the focus.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (QPushButton* target = focused && isAncestorOf(focused) ? focused : default_)
            target->click();
        // The key stops here, so an enclosing dialog does not act on it as well.
        return;
    }
    QWidget::keyPressEvent(event);
}

QString QuestionView::titleText(const Question& question) {
    const QString& name = question.fileName;
    switch (question.kind) {
    case Question::Kind::unsavedChanges:
        return name.isEmpty() ? tr("Do you want to save the changes to this document?")
                              : tr("Do you want to save the changes to “%1”?").arg(name);
    case Question::Kind::saveFailed:
        return name.isEmpty() ? tr("The document could not be saved.") : tr("“%1” could not be saved.").arg(name);
    case Question::Kind::fileChanged:
        return tr("“%1” was changed by another program.").arg(name);
    }
    // Reached only by a kind without a case above; leaving out a default label lets the compiler
    // warn about one.
    return QString();
}

QString QuestionView::detailText(const Question& question) {
    switch (question.kind) {
    case Question::Kind::unsavedChanges:
        return tr("Your changes will be lost if you don't save them.");
    case Question::Kind::saveFailed:
        return causeText(question.cause, question.description) + u'\n'
               + tr("Your text is kept. Save it elsewhere, or close this message and try again later.");
    case Question::Kind::fileChanged:
        return tr(
            "Since it was opened or last saved here, another program has changed or replaced the file. "
            "Replacing it loses what that program wrote.");
    }
    return QString();
}

// The description counts only for Cause::other: diskFull gives "The disk is full." whatever the
// description says, while other shows the description itself, or a general sentence if it is
// empty.
QString QuestionView::causeText(SaveResult::Cause cause, const QString& description) {
    switch (cause) {
    case SaveResult::Cause::diskFull:
        return tr("The disk is full.");
    case SaveResult::Cause::folderMissing:
        return tr("The folder no longer exists.");
    case SaveResult::Cause::readOnly:
        return tr("The file is read-only.");
    case SaveResult::Cause::noPermission:
        return tr("You have no permission to save in this folder.");
    case SaveResult::Cause::tooLarge:
        return tr("The file would be larger than this system allows.");
    case SaveResult::Cause::other:
        break;
    }
    return description.isEmpty() ? tr("The file could not be written.") : description;
}

} // namespace orvantel
