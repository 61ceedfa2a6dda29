#pragma once

#include "document/file_panels.h"

#include <QStringList>
#include <QUrl>

#include <deque>
#include <optional>

namespace orvantel::test {

// File panels that answer from a script: each call takes the next scripted answer; once a script
// is empty, every call gets `otherwise` (by default a cancel; a URL there is a user who picks the
// same file every time). Calls are counted, and with a log each panel that runs appends
// "openPanel<tag>" or "savePanel<tag>" to it, so a test can tell which panel ran, or that none did.
class ScriptedFilePanels : public FilePanels {
public:
    ScriptedFilePanels() = default;
    ScriptedFilePanels(QStringList& log, QString tag) : log_(&log), tag_(std::move(tag)) {}

    std::deque<std::optional<QUrl>> openAnswers;
    std::deque<std::optional<QUrl>> saveAnswers;
    std::optional<QUrl> otherwise;
    int openCalls = 0;
    QStringList suggestedSaveNames;

    std::optional<QUrl> chooseFileToOpen() override {
        ++openCalls;
        if (log_)
            log_->append(QStringLiteral("openPanel") + tag_);
        return next(openAnswers);
    }

    QStringList openRefusals;
    void showOpenRefusal(const QString& message) override {
        openRefusals.append(message);
        if (log_)
            log_->append(QStringLiteral("openRefusal") + tag_);
    }

    std::optional<QUrl> chooseFileToSave(const QString& suggestedName) override {
        suggestedSaveNames.append(suggestedName);
        if (log_)
            log_->append(QStringLiteral("savePanel") + tag_);
        return next(saveAnswers);
    }

private:
    QStringList* log_ = nullptr;
    QString tag_;

    std::optional<QUrl> next(std::deque<std::optional<QUrl>>& answers) const {
        if (answers.empty())
            return otherwise;
        std::optional<QUrl> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace orvantel::test
