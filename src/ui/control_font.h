#pragma once

#include <QFont>

namespace orvantel {

// The system font of the search bar's and the prompt's controls, in logical pixels like every
// other size of the views (the editor's 14, the preview's 16), never in typographic points, so
// that the prompt's fixed frame holds its lines whatever the desktop's font size.
constexpr int controlFontPixels = 12;

QFont controlFont(QFont base);

} // namespace orvantel
