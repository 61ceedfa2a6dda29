#include "ui/markdown_chunks.h"

#include <cmark-gfm.h>

#include <algorithm>

namespace orvantel {
namespace {

bool isBlank(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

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

// Follows what looks like top-level fenced code and HTML comments, so that the lines inside them
// are not offered as cuts. A guess only: it cannot see list items and quotes around a fence.
class OpenBlockGuess {
public:
    bool inside() const { return fenceLength_ > 0 || inComment_; }

    void advance(QByteArrayView line) {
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

private:
    char fenceChar_ = 0;
    qsizetype fenceLength_ = 0;
    bool inComment_ = false;
};

} // namespace

std::vector<qsizetype> markdownCutCandidates(QByteArrayView utf8, qsizetype firstChunkBytes,
                                             qsizetype chunkBytes) {
    std::vector<qsizetype> cuts;
    if (utf8.contains("]:"))
        return cuts;
    OpenBlockGuess guess;
    qsizetype nextAllowed = std::max<qsizetype>(1, firstChunkBytes);
    bool afterBlank = false;
    for (qsizetype start = 0; start < utf8.size();) {
        qsizetype end = utf8.indexOf('\n', start);
        const bool lastLine = end < 0;
        if (lastLine)
            end = utf8.size();
        const QByteArrayView line = utf8.sliced(start, end - start);
        if (afterBlank && start >= nextAllowed && !guess.inside() && !line.isEmpty()
            && (line[0] == '#' || isAsciiLetter(line[0]))) {
            cuts.push_back(start);
            nextAllowed = start + std::max<qsizetype>(1, chunkBytes);
        }
        guess.advance(line);
        afterBlank = isBlank(line);
        if (lastLine)
            break;
        start = end + 1;
    }
    return cuts;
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
