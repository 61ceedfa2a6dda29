/*
 * Loads up to two translation catalogues and ties their use by the application to one object's
 * lifetime.
 */
#include "app/session_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orvantel {

SessionTranslations::SessionTranslations(const QLocale& locale, const QString& ownFolder) {
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Order matters: Qt searches the latest installed translator first, so the editor's texts win
    // over qtbase.
    const std::pair<QString, QString> catalogues[] = {{QStringLiteral("qtbase"), qtFolder},
                                                      {QStringLiteral("orvantel"), ownFolder}};
    for (const auto& [name, folder] : catalogues) {
        // Freed at the end of the pass unless both loading and installing succeed, so translators_
        // holds installed ones only.
        auto translator = std::make_unique<QTranslator>();
        // Tries each of the session's languages in turn (de_AT, then de), as Qt's own lookup does.
        if (translator->load(locale, name, QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator.get()))
            translators_.push_back(std::move(translator));
    }
}

SessionTranslations::~SessionTranslations() {
    // Runs before translators_ frees its elements.
    for (const auto& translator : translators_)
        QCoreApplication::removeTranslator(translator.get());
}

QString SessionTranslations::installedFolder() { return QStringLiteral(ORVANTEL_TRANSLATIONS_DIR); }

} // namespace orvantel
