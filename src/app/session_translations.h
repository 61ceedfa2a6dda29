#pragma once

#include <QLocale>
#include <QString>

#include <memory>
#include <vector>

class QTranslator;

namespace orvantel {

// Qt's own translations (qtbase, for its file panel and standard buttons) and the editor's
// catalogue for a locale, installed in the application for as long as this object lives. A
// language without a catalogue leaves those texts in English.
class SessionTranslations {
public:
    // The installed catalogues: Qt's from its translations folder, the editor's from
    // `ownFolder` (orvantel_<language>.qm).
    SessionTranslations(const QLocale& locale, const QString& ownFolder);
    ~SessionTranslations();
    SessionTranslations(const SessionTranslations&) = delete;
    SessionTranslations& operator=(const SessionTranslations&) = delete;

    // Where the installed editor keeps its catalogues.
    static QString installedFolder();

    // How many catalogues were found and installed (0 to 2).
    int installedCount() const { return static_cast<int>(translators_.size()); }

private:
    std::vector<std::unique_ptr<QTranslator>> translators_;
};

} // namespace orvantel
