#pragma once

#include <QString>

namespace orvantel {

// A failed save's cause on standard output, as "Save error: <description>", one line, flushed at
// once: whoever started the editor from a shell or a script reads it there.
void reportSaveError(const QString& description);

} // namespace orvantel
