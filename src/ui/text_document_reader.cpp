#include "ui/text_document_reader.h"

#include "document/secret_string.h"
#include "ui/raw_text_runs.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvantel {

namespace {

constexpr char16_t beginningOfFrame = 0xFDD0; // QTextBeginningOfFrame, a block boundary to the view
constexpr char16_t endOfFrame = 0xFDD1;       // QTextEndOfFrame

// Writes `lineBreak` at `at`: never more than two units.
char16_t* writeBreak(char16_t* at, LineBreak lineBreak) {
    switch (lineBreak) {
    case LineBreak::lf:
        break;
    case LineBreak::crlf:
        *at++ = u'\r';
        break;
    case LineBreak::cr:
        *at++ = u'\r';
        return at;
    case LineBreak::paragraphSeparator:
        *at++ = QChar::ParagraphSeparator;
        return at;
    case LineBreak::beginningOfFrame:
        *at++ = beginningOfFrame;
        return at;
    case LineBreak::endOfFrame:
        *at++ = endOfFrame;
        return at;
    }
    *at++ = u'\n';
    return at;
}

LineBreak breakOf(const QTextBlock& block, LineBreak usual) {
    const int state = block.userState();
    return state >= int(LineBreak::lf) && state <= int(LineBreak::endOfFrame) ? LineBreak(state) : usual;
}

// Most runs of a document are a line's text or its break alone, so a run is checked whole, eight
// units at a time (the compiler does not vectorise the plain loop), before it is copied.
bool holdsBlockSeparator(const char16_t* text, std::size_t length) {
    using Units = std::uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t unitsPerStep = sizeof(Units) / sizeof(char16_t);
    constexpr std::uint16_t s = QChar::ParagraphSeparator;
    constexpr Units separators = {s, s, s, s, s, s, s, s};
    std::size_t at = 0;
    for (; at + unitsPerStep <= length; at += unitsPerStep) {
        Units units;
        std::memcpy(&units, text + at, sizeof units);
        const auto hits = units == separators;
        std::uint64_t lanes[2];
        std::memcpy(lanes, &hits, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0)
            return true;
    }
    for (; at < length; ++at)
        if (text[at] == s)
            return true;
    return false;
}

} // namespace

QString documentText(const QTextDocument& document, LineBreaks breaks) {
    if (!breaks.marked) {
        // toPlainText() would also turn no-break spaces into spaces and line separators into "\n".
        QString text = document.toRawText();
        char16_t ending[2];
        const auto length = writeBreak(ending, breaks.usual) - ending;
        if (length == 1)
            text.replace(QChar::ParagraphSeparator, QChar(ending[0]));
        else
            text.replace(QChar::ParagraphSeparator, QString::fromUtf16(ending, length));
        return text;
    }
    QString text;
    text.reserve(document.characterCount() + document.blockCount());
    documentTextPieces(document, breaks, [&](QStringView piece) {
        text += piece;
        return true;
    });
    return text;
}

void documentTextPieces(const QTextDocument& document, LineBreaks breaks,
                        const std::function<bool(QStringView)>& piece) {
    // Read from the document's own storage, not from a copy of the whole text; the line breaks are
    // made while the runs are copied into one piece, which stays in the cache and is reused. The
    // k-th block separator in the storage ends the k-th block, so a walk along the blocks beside
    // the runs finds each line's own break.
    constexpr qsizetype pieceLength = 64 * 1024;
    QString text(pieceLength + 2, Qt::Uninitialized); // room for a line break past the end
    char16_t* const start = reinterpret_cast<char16_t*>(text.data());
    char16_t* at = start;
    bool more = true;
    QTextBlock block = document.begin();
    bool afterLoneCr = false; // "\r" then "\n" would read back as one line break
    forEachRawTextRun(document, [&](QStringView run) {
        const char16_t* from = run.utf16();
        const char16_t* const end = from + run.size();
        while (from != end) {
            const std::size_t room = std::size_t(start + pieceLength - at);
            std::size_t length = std::min(room, std::size_t(end - from));
            if (!holdsBlockSeparator(from, length)) {
                at = std::copy_n(from, length, at);
                afterLoneCr = false;
            } else {
                length = std::max<std::size_t>(1, length / 2); // a break may take two units
                for (const char16_t c : std::span(from, length)) {
                    if (c != QChar::ParagraphSeparator) {
                        *at++ = c;
                        afterLoneCr = false;
                    } else if (breaks.marked) {
                        LineBreak lineBreak = breakOf(block, breaks.usual);
                        if (afterLoneCr && lineBreak == LineBreak::lf && block.userState() == -1)
                            lineBreak = LineBreak::cr; // an empty line typed after a lone "\r" stays a line
                        at = writeBreak(at, lineBreak);
                        afterLoneCr = lineBreak == LineBreak::cr;
                        block = block.next();
                    } else {
                        at = writeBreak(at, breaks.usual);
                    }
                }
            }
            from += length;
            if (at >= start + pieceLength) {
                more = piece(QStringView(start, at));
                at = start;
                if (!more)
                    return false;
            }
        }
        return true;
    });
    if (more && at != start)
        piece(QStringView(start, at));
    wipeString(text);
}

namespace {

// Calls `found` with each line break of `text`, in order, "\r\n" as one.
template <typename Found>
void forEachLineBreak(QStringView text, Found found) {
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = begin + text.size();
    for (const char16_t* at = begin; at != end; ++at) {
        const char16_t c = *at;
        if (c > u'\r' && c < QChar::ParagraphSeparator) // most characters, at a glance
            continue;
        if (c == u'\n')
            found(LineBreak::lf);
        else if (c == u'\r')
            found(at + 1 != end && at[1] == u'\n' ? (++at, LineBreak::crlf) : LineBreak::cr);
        else if (c == QChar::ParagraphSeparator)
            found(LineBreak::paragraphSeparator);
        else if (c == beginningOfFrame)
            found(LineBreak::beginningOfFrame);
        else if (c == endOfFrame)
            found(LineBreak::endOfFrame);
    }
}

// Whether `text` holds a block boundary other than "\n": one pass, eight units a step, since an
// opened text goes through it before its first screen shows.
bool holdsOtherBreaks(QStringView text) {
    using Units = std::uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t unitsPerStep = sizeof(Units) / sizeof(char16_t);
    const auto all = [](char16_t c) { return Units{c, c, c, c, c, c, c, c}; };
    const Units cr = all(u'\r'), paragraph = all(QChar::ParagraphSeparator), frameStart = all(beginningOfFrame),
                frameEnd = all(endOfFrame);
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t length = std::size_t(text.size());
    std::size_t at = 0;
    for (; at + unitsPerStep <= length; at += unitsPerStep) {
        Units step;
        std::memcpy(&step, units + at, sizeof step);
        const auto hits = (step == cr) | (step == paragraph) | (step == frameStart) | (step == frameEnd);
        std::uint64_t lanes[2];
        std::memcpy(lanes, &hits, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0)
            return true;
    }
    for (; at < length; ++at)
        if (units[at] == u'\r' || units[at] == QChar::ParagraphSeparator || units[at] == beginningOfFrame
            || units[at] == endOfFrame)
            return true;
    return false;
}

} // namespace

LineBreaks lineBreaksOf(QStringView text) {
    // The characters QTextCursor::insertText() turns into a block boundary, "\r\n" as one.
    // Most texts have "\n" alone.
    if (!holdsOtherBreaks(text))
        return {};
    LineBreakCounts counts = {};
    forEachLineBreak(text, [&](LineBreak found) { ++counts[int(found)]; });
    return lineBreaksFromCounts(counts);
}

LineBreaks lineBreaksFromCounts(const LineBreakCounts& counts) {
    LineBreaks breaks;
    for (const LineBreak candidate : {LineBreak::crlf, LineBreak::cr})
        if (counts[int(candidate)] > counts[int(breaks.usual)])
            breaks.usual = candidate;
    for (std::size_t kind = 0; kind != std::size(counts); ++kind)
        breaks.marked = breaks.marked || (counts[kind] != 0 && kind != std::size_t(breaks.usual));
    return breaks;
}

void markLineBreaks(QTextBlock first, QStringView text, LineBreaks breaks) {
    QTextBlock block = first;
    forEachLineBreak(text, [&](LineBreak lineBreak) {
        if (!block.isValid())
            return;
        block.setUserState(lineBreak == breaks.usual ? -1 : int(lineBreak));
        block = block.next();
    });
}

LineBreaks markLineBreaks(QTextDocument& document, QStringView text) {
    const LineBreaks breaks = lineBreaksOf(text);
    if (breaks.marked)
        markLineBreaks(document.begin(), text, breaks);
    return breaks;
}

} // namespace orvantel
