#pragma once

#include "document/file_panels.h"

#include <QPointer>
#include <QWidget>

namespace orvantel {

// The file panels as Qt's own file dialogs (not the desktop's), so they behave the same on every
// desktop and under a virtual display. Each runs modally over `parent`.
class QtFilePanels : public FilePanels {
public:
    explicit QtFilePanels(QWidget* parent = nullptr) : parent_(parent) {}

    void setParentWidget(QWidget* parent) { parent_ = parent; }

    std::optional<QUrl> chooseFileToOpen() override;
    std::optional<QUrl> chooseFileToSave(const QString& suggestedName) override;
    void showOpenRefusal(const QString& message) override;

    // In English; the panels show it in the session's language.
    static inline const QString nameFilter = QStringLiteral(
        QT_TRANSLATE_NOOP("orvantel::QtFilePanels", "Orvantel document (*.kryp)"));
    static inline const QString suffix = QStringLiteral("kryp");

private:
    QPointer<QWidget> parent_;
};

} // namespace orvantel
