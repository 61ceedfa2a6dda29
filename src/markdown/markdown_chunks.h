#pragma once

#include <QByteArrayView>

#include <vector>

struct cmark_node;

namespace orvantel {

// Where a Markdown document may be cut so that its chunks, parsed one by one, give the blocks
// that the whole gives, in the same order.
//
// A cut goes before a line that starts in the first column with '#' or an ASCII letter and
// follows a blank line. Such a line closes every open block except a top-level fenced code
// block or a top-level HTML block that runs to an end marker; nothing else carries across a
// blank line. Fences and comments that look top-level are skipped here, but only the parsed
// chunk before a cut can tell for sure (see endsInsideOpenBlock). Link reference definitions
// apply to the whole document, so a text that may hold one ("]:") is never cut.
//
// Finds the cuts one at a time, so that finding them can go along with parsing. The first chunk
// ends at least `firstChunkBytes` in, the others are at least `chunkBytes` long; `utf8` must
// outlive the finder.
class MarkdownCutFinder {
public:
    MarkdownCutFinder(QByteArrayView utf8, qsizetype firstChunkBytes, qsizetype chunkBytes);

    // The next cut, an offset strictly between 0 and the size, or -1 when there is none.
    qsizetype next();

private:
    void followOpenBlocks(QByteArrayView line);

    QByteArrayView utf8_;
    qsizetype chunkBytes_;
    qsizetype nextAllowed_;
    qsizetype lineStart_ = 0;
    bool afterBlank_ = false;
    // What looks like top-level fenced code or an HTML comment, whose lines are no cuts.
    char fenceChar_ = 0;
    qsizetype fenceLength_ = 0;
    bool inComment_ = false;
};

// All the cuts at once, ascending.
std::vector<qsizetype> markdownCutCandidates(QByteArrayView utf8, qsizetype firstChunkBytes,
                                             qsizetype chunkBytes);

// Whether `root`, the parsed `chunk` (a text that ends after a blank line), ends inside a fenced
// code block or an HTML block that is still open, which the text after the cut would continue.
// The document must then not be cut there.
bool endsInsideOpenBlock(cmark_node* root, QByteArrayView chunk);

} // namespace orvantel
