#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <functional>

class QTextBlock;
class QTextDocument;

namespace orvantel {

// What ends a line of the text. The text view keeps each of them as a block boundary and nothing
// else, so the one each line had is kept in its block's user state (the number below); a line
// without one, typed or pasted since, ends with the text's most used line ending.
enum class LineBreak : int { lf, crlf, cr, paragraphSeparator, beginningOfFrame, endOfFrame };

struct LineBreaks {
    LineBreak usual = LineBreak::lf; // most used of "\n", "\r\n" and "\r"; "\n" when there are none
    bool marked = false;             // some block carries a break of its own
};

// The whole text of a plain-text document, every other character as typed, each line ending as
// `breaks` says. With the default every break is one "\n", so positions in the text are positions
// in the document.
QString documentText(const QTextDocument& document, LineBreaks breaks = {});

// documentText() handed to `piece` a few ten thousand characters at a time, until it returns
// false: never the whole text at once.
void documentTextPieces(const QTextDocument& document, LineBreaks breaks,
                        const std::function<bool(QStringView)>& piece);

// How `text` breaks its lines: its most used line ending, and whether any other occurs.
LineBreaks lineBreaksOf(QStringView text);

// The same judgement from how often each kind of break occurs, indexed by LineBreak.
using LineBreakCounts = std::array<std::size_t, int(LineBreak::endOfFrame) + 1>;
LineBreaks lineBreaksFromCounts(const LineBreakCounts& counts);

// Marks each block from `first` on, the k-th ending where `text` has its k-th line break, with that
// break where it is not `breaks.usual` (and clears the mark where it is).
void markLineBreaks(QTextBlock first, QStringView text, LineBreaks breaks);

// Marks each block of `document`, just given `text` by setPlainText(), with the break that ends
// its line in `text` where that is not the text's most used one, and says how the text breaks.
LineBreaks markLineBreaks(QTextDocument& document, QStringView text);

} // namespace orvantel
