#pragma once

#include "document/app_state.h"

#include <QWidget>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace orvantel {

// The sheet that puts one of the document state's questions to the user: unsaved changes, a save
// that failed (with its reason in plain words), a file another program changed. The buttons come
// in the platform's order; Return presses the focused button, which is at first the safe default.
class QuestionView : public QWidget {
    Q_OBJECT

public:
    using Question = AppState::Question;

    QuestionView(const Question& question, std::function<void(Question::Answer)> onAnswer, QWidget* parent = nullptr);

    const Question& question() const { return question_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    // The button for `answer`; null when this question does not offer it.
    QPushButton* button(Question::Answer answer) const;
    QPushButton* defaultButton() const { return default_; }

    static QString titleText(const Question& question);
    static QString detailText(const Question& question);
    // Why a save failed, in the words a user can act on.
    static QString causeText(SaveResult::Cause cause, const QString& description);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* addAnswer(Question::Answer answer);

    Question question_;
    std::function<void(Question::Answer)> onAnswer_;
    QLabel* title_;
    QLabel* detail_;
    QDialogButtonBox* buttons_;
    QPushButton* default_ = nullptr;
};

} // namespace orvantel
