#pragma once

#include "document/file_panels.h"

#include <QStringList>

#include <deque>

namespace orvantel::test {

// File panels that answer from a script: each call takes the next scripted answer, or cancels
// when the script is empty. Calls are counted so a test can tell that no panel was shown.
class ScriptedFilePanels : public FilePanels {
public:
    std::deque<std::optional<QUrl>> openAnswers;
    std::deque<std::optional<QUrl>> saveAnswers;
    int openCalls = 0;
    QStringList suggestedSaveNames;

    std::optional<QUrl> chooseFileToOpen() override {
        ++openCalls;
        return next(openAnswers);
    }

    std::optional<QUrl> chooseFileToSave(const QString& suggestedName) override {
        suggestedSaveNames.append(suggestedName);
        return next(saveAnswers);
    }

private:
    static std::optional<QUrl> next(std::deque<std::optional<QUrl>>& answers) {
        if (answers.empty())
            return std::nullopt;
        std::optional<QUrl> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace orvantel::test
