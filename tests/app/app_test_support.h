#pragma once

#include "app/window_controller.h"
#include "document/app_state.h"
#include "document/file_panels.h"
#include "document/window_list.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvantel::test {

// Panels that record that they ran and choose nothing.
class RecordingPanels : public FilePanels {
public:
    explicit RecordingPanels(QStringList& log, QString tag) : log_(log), tag_(std::move(tag)) {}
    std::optional<QUrl> chooseFileToOpen() override {
        log_.append(QStringLiteral("openPanel") + tag_);
        return std::nullopt;
    }
    std::optional<QUrl> chooseFileToSave(const QString&) override {
        log_.append(QStringLiteral("savePanel") + tag_);
        return std::nullopt;
    }

private:
    // Held by reference, so the caller's list must outlive these panels.
    QStringList& log_;
    QString tag_;
};

class NoWindows : public WindowList {
public:
    void setFirstWindowTitle(const QString&) override {}
};

} // namespace orvantel::test
