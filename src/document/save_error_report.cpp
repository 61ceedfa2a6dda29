/*
 * Prints a save failure as UTF-8, flushed because a piped stdout is normally block-buffered.
 */
#include "document/save_error_report.h"

#include <cstdio>

namespace orvantel {

void reportSaveError(const QString& description) {
    std::fputs((QStringLiteral("Save error: ") + description + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace orvantel
