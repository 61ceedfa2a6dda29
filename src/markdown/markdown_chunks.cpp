#include "markdown/markdown_chunks.h"

#include "markdown/markdown_parser.h"

#include <cmark-gfm.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvantel {
namespace {

bool isBlank(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Up to three spaces of indentation, as fences and HTML blocks allow; -1 for more or a tab.
qsizetype indentation(QByteArrayView line) {
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    if (spaces > 3 || (spaces < line.size() && line[spaces] == '\t'))
        return -1;
    return spaces;
}

qsizetype runOf(QByteArrayView line, qsizetype from, char c) {
    qsizetype end = from;
    while (end < line.size() && line[end] == c)
        ++end;
    return end - from;
}

// The kind of list marker `line` starts with in its first column ('-', '+', '*', '.' or ')'),
// or 0.
char listMarker(QByteArrayView line) {
    if (line.isEmpty())
        return 0;
    qsizetype end = 1;
    char kind = line[0];
    if (kind >= '0' && kind <= '9') {
        while (end < line.size() && end < 9 && line[end] >= '0' && line[end] <= '9')
            ++end;
        if (end >= line.size() || (line[end] != '.' && line[end] != ')'))
            return 0;
        kind = line[end++];
    } else if (kind != '-' && kind != '+' && kind != '*') {
        return 0;
    }
    return end == line.size() || line[end] == ' ' || line[end] == '\t' || line[end] == '\r' ? kind : 0;
}

// Whether "]:" occurs in `text`, which could be a link reference definition anywhere. A scan
// for ']' with memchr: Qt's search for a two-byte string costs about ten times as much.
// Link reference definitions apply to the whole document, so any "]:" keeps it whole. The
// whole text is looked through before the first slice; ']' is common in links, so the scan
// compares 16 bytes and their successors at a time instead of stopping at every bracket.
bool hasLinkReferenceMark(QByteArrayView text) {
    const char* at = text.data();
    const char* const end = at + text.size();
#if defined(__SSE2__)
    const __m128i bracket = _mm_set1_epi8(']');
    const __m128i colon = _mm_set1_epi8(':');
    for (; end - at > 16; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, bracket), _mm_cmpeq_epi8(next, colon))) != 0)
            return true;
    }
#endif
    for (; end - at > 1; ++at) {
        if (at[0] == ']' && at[1] == ':')
            return true;
    }
    return false;
}

} // namespace

MarkdownCutFinder::MarkdownCutFinder(QByteArrayView utf8, qsizetype firstChunkBytes, qsizetype chunkBytes,
                                     int tableRowsPerCut)
    : utf8_(utf8), chunkBytes_(std::max<qsizetype>(1, chunkBytes)), tableRowsPerCut_(std::max(1, tableRowsPerCut)),
      nextAllowed_(std::max<qsizetype>(1, firstChunkBytes)) {
    if (hasLinkReferenceMark(utf8_))
        lineStart_ = utf8_.size(); // nothing to find
}

qsizetype MarkdownCutFinder::next() {
    tableRowsAtCut_ = 0;
    mayContinueList_ = false;
    while (lineStart_ < utf8_.size()) {
        const qsizetype start = lineStart_;
        qsizetype end = utf8_.indexOf('\n', start);
        if (end < 0)
            end = utf8_.size();
        lineStart_ = end + 1;
        const QByteArrayView line = utf8_.sliced(start, end - start);
        const bool topLevel = fenceLength_ == 0 && !inComment_;
        const bool cut = afterBlank_ && start >= nextAllowed_ && topLevel && !line.isEmpty()
                         && (line[0] == '#' || isAsciiLetter(line[0]));
        const bool blankBefore = afterBlank_;
        afterBlank_ = isBlank(line);
        if (cut) {
            nextAllowed_ = start + chunkBytes_;
            tableStart_ = -1;
            lastMarker_ = 0;
            return start; // a line that starts with a letter or '#' opens no fence or comment
        }
        const char marker = topLevel ? listMarker(line) : 0;
        const uchar first = line.isEmpty() ? 0 : uchar(line[0]);
        const bool sameMarker = marker != 0 && marker == lastMarker_;
        // cmark skips a byte order mark at the start of a text, but not inside one.
        const bool checkable = topLevel && start >= nextAllowed_ && first > ' ' && first != 0x7f
                               && !line.startsWith("\xEF\xBB\xBF");
        bool checkedCut = checkable && !sameMarker && (blankBefore || (marker != 0 && lastMarker_ != 0));
        restOfListTight_ = false;
        if (checkable && sameMarker) {
            // A blank line inside the last item likely made the list loose already.
            restOfListTight_ = noBlankUntilListEnds(start);
            checkedCut = blankBefore || restOfListTight_ || blankSinceMarker_;
        }
        if (marker != 0)
            blankSinceMarker_ = false;
        else if (afterBlank_)
            blankSinceMarker_ = true;
        if (marker != 0)
            lastMarker_ = marker;
        else if (blankBefore && first > ' ')
            lastMarker_ = 0; // a list there was is closed
        bool tableCut = false;
        if (!topLevel)
            tableStart_ = -1;
        else
            tableCut = followTable(line, start, blankBefore) && start >= nextAllowed_;
        followOpenBlocks(line);
        if (tableCut) {
            nextAllowed_ = start + chunkBytes_;
            tableRowsAtCut_ = tableRows_ - 1; // this line is the first row after the cut
            return start;
        }
        if (checkedCut) {
            nextAllowed_ = start + chunkBytes_;
            mayContinueList_ = true;
            return start;
        }
    }
    return -1;
}

// Whether no blank line comes from `from` until a line that no list goes on with: the end, or a
// first-column line that is not a list item after the first blank line. Each line is looked at
// once over all calls, as `from` only grows.
bool MarkdownCutFinder::noBlankUntilListEnds(qsizetype from) {
    if (firstBlank_ >= from)
        return listEndsByFirstBlank_;
    qsizetype start = from;
    while (start < utf8_.size()) {
        qsizetype end = utf8_.indexOf('\n', start);
        if (end < 0)
            end = utf8_.size();
        const QByteArrayView line = utf8_.sliced(start, end - start);
        const qsizetype cr = line.indexOf('\r');
        if (isBlank(line) || (cr >= 0 && cr != line.size() - 1))
            break; // a lone CR may end a blank line too
        start = end + 1;
    }
    firstBlank_ = start;
    if (start >= utf8_.size()) {
        listEndsByFirstBlank_ = true;
        return true;
    }
    qsizetype next = start;
    QByteArrayView line;
    do {
        const qsizetype end = utf8_.indexOf('\n', next);
        line = utf8_.sliced(next, (end < 0 ? utf8_.size() : end) - next);
        next = end < 0 ? utf8_.size() : end + 1;
    } while (isBlank(line) && next < utf8_.size());
    const uchar first = line.isEmpty() ? 0 : uchar(line[0]);
    listEndsByFirstBlank_ = isBlank(line) || (first > ' ' && listMarker(line) == 0 && !line.contains('\r'));
    return listEndsByFirstBlank_;
}

// Follows a table whose lines all start with '|': a header after a blank line, a delimiter line,
// rows. True when `line` is a row before which the table may be cut.
bool MarkdownCutFinder::followTable(QByteArrayView line, qsizetype start, bool blankBefore) {
    // A lone CR ends a line for cmark: what follows it is a line that the counts here miss.
    const qsizetype cr = line.indexOf('\r');
    if (line.isEmpty() || line[0] != '|' || (cr >= 0 && cr != line.size() - 1)) {
        tableStart_ = -1;
        return false;
    }
    if (tableStart_ >= 0 && tableRows_ == 0) {
        const bool delimiter = line.contains('-') && std::all_of(line.begin(), line.end(), [](char c) {
                                   return c == '|' || c == '-' || c == ':' || c == ' ' || c == '\t' || c == '\r';
                               });
        if (delimiter) {
            tableRows_ = 1;
            // Cells between pipes; the pipes at either end bound no cell of their own.
            const QByteArrayView cells = line.trimmed();
            const int columns = int(std::count(cells.begin(), cells.end(), '|')) + 1 - (cells.startsWith('|') ? 1 : 0)
                                - (cells.endsWith('|') && cells.size() > 1 ? 1 : 0);
            tableRowsPerPart_ = markdownTableRowsPerPart(qMax(1, columns), tableRowsPerCut_);
            tableHead_ = utf8_.sliced(tableStart_, std::min(lineStart_, utf8_.size()) - tableStart_);
            return false;
        }
        tableStart_ = -1;
    }
    if (tableStart_ < 0) {
        if (blankBefore || start == 0) {
            tableStart_ = start;
            tableRows_ = 0;
        }
        return false;
    }
    const int unit = tableRowsPerPart_ > 0 ? tableRowsPerPart_ : tableRowsPerCut_;
    const bool cut = tableRows_ >= 2 * unit && tableRows_ % unit == 0;
    ++tableRows_;
    return cut;
}

// A guess only: it cannot see the list items and quotes around a fence.
void MarkdownCutFinder::followOpenBlocks(QByteArrayView line) {
    const qsizetype indent = indentation(line);
    if (fenceLength_ > 0) {
        const qsizetype run = indent < 0 ? 0 : runOf(line, indent, fenceChar_);
        if (run >= fenceLength_ && isBlank(line.sliced(indent + run)))
            fenceLength_ = 0;
        return;
    }
    if (inComment_) {
        inComment_ = !line.contains("-->");
        return;
    }
    if (indent < 0 || indent >= line.size())
        return;
    const char c = line[indent];
    if (c == '`' || c == '~') {
        const qsizetype run = runOf(line, indent, c);
        if (run >= 3 && !(c == '`' && line.sliced(indent + run).contains('`'))) {
            fenceChar_ = c;
            fenceLength_ = run;
        }
    } else if (line.sliced(indent).startsWith("<!--")) {
        inComment_ = !line.sliced(indent + 4).contains("-->");
    }
}

std::vector<qsizetype> markdownCutCandidates(QByteArrayView utf8, qsizetype firstChunkBytes, qsizetype chunkBytes,
                                             int tableRowsPerCut) {
    std::vector<qsizetype> cuts;
    MarkdownCutFinder finder(utf8, firstChunkBytes, chunkBytes, tableRowsPerCut);
    for (qsizetype cut = finder.next(); cut >= 0; cut = finder.next())
        cuts.push_back(cut);
    return cuts;
}

namespace {

// Where line `number` (from 1) of `text` starts, counting lines as cmark does ("\n", "\r\n" and a
// lone "\r" end one); -1 past the end. Also counts the lines of a text that ends with its last
// line's end, as `lines`.
qsizetype lineOffset(QByteArrayView text, int number, int* lines = nullptr) {
    int line = 1;
    qsizetype offset = 0;
    for (qsizetype i = 0; i < text.size() && line < number; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++line;
            offset = i + 1;
        }
    }
    if (lines)
        *lines = line - 1;
    return line == number ? offset : -1;
}

int lineCount(QByteArrayView text) {
    int lines = 0;
    lineOffset(text, std::numeric_limits<int>::max(), &lines);
    return lines;
}

} // namespace

bool listClosedBy(cmark_node* root, QByteArrayView chunk, QByteArrayView nextLine) {
    return listAtCut(root, chunk, nextLine) == ListAtCut::Closed;
}

ListAtCut listAtCut(cmark_node* root, QByteArrayView chunk, QByteArrayView nextLine, bool* looseAcross) {
    cmark_node* list = cmark_node_last_child(root);
    if (!list || cmark_node_get_type(list) != CMARK_NODE_LIST) {
        // After a blank line nothing but a list goes on; without one, a paragraph may.
        if (!chunk.endsWith('\n'))
            return ListAtCut::Unclear;
        const qsizetype lastLine = chunk.size() < 2 ? 0 : chunk.lastIndexOf('\n', chunk.size() - 2) + 1;
        return isBlank(chunk.sliced(lastLine, chunk.size() - 1 - lastLine)) ? ListAtCut::Closed : ListAtCut::Unclear;
    }
    cmark_node* item = cmark_node_last_child(list);
    const qsizetype from = item ? lineOffset(chunk, cmark_node_get_start_line(item)) : -1;
    // A long last item is not worth the second parse: no cut.
    constexpr qsizetype longestItem = 64 * 1024;
    if (from < 0 || chunk.size() - from > longestItem)
        return ListAtCut::Unclear;
    QByteArray bridge = chunk.sliced(from).toByteArray();
    const int itemLines = lineCount(bridge);
    bridge += nextLine;
    const MarkdownTree tree = parseMarkdown(bridge);
    cmark_node* first = cmark_node_first_child(tree.get());
    if (!first || cmark_node_get_type(first) != CMARK_NODE_LIST)
        return ListAtCut::Unclear;
    cmark_node* firstItem = cmark_node_first_child(first);
    cmark_node* secondItem = firstItem ? cmark_node_next(firstItem) : nullptr;
    cmark_node* second = cmark_node_next(first);
    if (!secondItem && second && cmark_node_get_start_line(second) == itemLines + 1)
        return ListAtCut::Closed;
    if (!second && secondItem && !cmark_node_next(secondItem)
        && cmark_node_get_start_line(secondItem) == itemLines + 1) {
        if (looseAcross)
            *looseAcross = !cmark_node_get_list_tight(first);
        return ListAtCut::GoesOn;
    }
    return ListAtCut::Unclear;
}

bool endsInsideOpenBlock(cmark_node* root, QByteArrayView chunk) {
    cmark_node* last = cmark_node_last_child(root);
    if (!last)
        return false;
    switch (cmark_node_get_type(last)) {
    case CMARK_NODE_CODE_BLOCK: {
        int length = 0;
        int offset = 0;
        char character = 0;
        if (!cmark_node_get_fenced(last, &length, &offset, &character))
            return false;
        break;
    }
    case CMARK_NODE_HTML_BLOCK:
        break;
    default:
        return false; // closed by the line after the cut
    }
    // cmark ends a block that the end of the text closed on the text's last line, and a block
    // closed by its own end marker or a blank line before the blank line that ends the chunk.
    // Counting only "\n" gives at most as many lines as cmark counts (a lone "\r" also ends a
    // line there), so any doubt reads as open.
    const auto lines = std::count(chunk.begin(), chunk.end(), '\n');
    return cmark_node_get_end_line(last) >= lines;
}

} // namespace orvantel
