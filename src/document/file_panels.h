#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orvantel {

// The open and save panels, kept behind an interface so that the document layer needs no widgets.
// Both run modally and report one chosen absolute file URL, or nothing when the user cancels.
class FilePanels {
public:
    virtual ~FilePanels() = default;

    // One existing file with the extension kryp; no folders, no multiple choice.
    virtual std::optional<QUrl> chooseFileToOpen() = 0;

    // Offers `suggestedName`, allows creating folders, and returns a name ending in ".kryp".
    virtual std::optional<QUrl> chooseFileToSave(const QString& suggestedName) = 0;

    // Tells the user, modally, why a file handed over for opening was not opened.
    virtual void showOpenRefusal(const QString& message) = 0;
};

} // namespace orvantel
