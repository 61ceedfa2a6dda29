#pragma once

#include <QImage>

namespace orvantel {

struct MarkdownTheme;

// The marker of a task-list item, drawn like the symbols "checkmark.square.fill" (done) and
// "square" (open) in hierarchical rendering: the task checkbox colour for the check mark and the
// outline, the task checkbox background colour for the filled square. The image is `box` + `gap`
// device-independent pixels wide and `box` high; the gap on the right is transparent.
QImage taskBoxImage(bool checked, const MarkdownTheme& theme, qreal box, qreal gap, qreal ratio);

} // namespace orvantel
