#pragma once

#include <QByteArrayView>

#include <vector>

struct cmark_node;

namespace orvantel {

// The rows of a table that a table cut comes after are a multiple of this; the builder draws a
// long table as parts of as many rows, so every chunk's rows fill whole parts.
constexpr int markdownTableRowsPerCut = 48;

// A table of many columns is drawn as parts of fewer rows, down to one, each of about 2048 cells
// at most, and may be cut after any multiple of them; the rows per part divide
// markdownTableRowsPerCut, so a table of few columns is cut as any other.
constexpr int markdownTableRowsPerPart(int columns, int rowsPerCut = markdownTableRowsPerCut) {
    constexpr long long maxCells = 2048;
    int rows = rowsPerCut;
    while (rows > 1 && (static_cast<long long>(rows) * columns > maxCells || rowsPerCut % rows != 0))
        --rows;
    return rows;
}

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
// Two more cuts need the parsed chunk before them to be checked (see endsInsideOpenBlock and
// listClosedBy), because a list may carry across them: before any other line that starts in the
// first column after a blank line, and before a line that starts in the first column with a
// list marker of another kind than the last such line (a bullet after a number, '*' after '-',
// ...), blank line or not. Before a marker of the same kind, which most likely goes on with the
// same list (a list cut, see ChunkedMarkdownParser), only where whether that list is loose can be
// told: after a blank line (the list is loose if it goes on), after an item with a blank line in
// it (most likely loose already, which the parsed chunk tells), or when no blank line follows
// until a first-column line that is no list item, which closes any list (restOfListIsTight).
//
// A long table is also cut between two of its rows (a table cut): the chunk after the cut then
// starts with the table's header and delimiter lines again, so that it parses as the same table,
// and its first table continues the last one of the chunk before (see ChunkedMarkdownParser).
// Only a table whose lines all start with '|' and whose header follows a blank line is cut, and
// only after a multiple of `tableRowsPerCut` rows (counting the header), at least two multiples.
//
// Finds the cuts one at a time, so that finding them can go along with parsing. The first chunk
// ends at least `firstChunkBytes` in, the others are at least `chunkBytes` long; `utf8` must
// outlive the finder.
class MarkdownCutFinder {
public:
    MarkdownCutFinder(QByteArrayView utf8, qsizetype firstChunkBytes, qsizetype chunkBytes,
                      int tableRowsPerCut = markdownTableRowsPerCut);

    // The next cut, an offset strictly between 0 and the size, or -1 when there is none.
    qsizetype next();

    // Whether the last cut that next() found is sound only where the chunk before it does not
    // end in a list that the line at the cut goes on with (see listClosedBy).
    bool mayContinueList() const { return mayContinueList_; }
    // For that cut: whether no blank line follows it in the list it may go on with.
    bool restOfListIsTight() const { return restOfListTight_; }

    // For the last cut that next() found, when it is a table cut: the table's header and
    // delimiter lines, and how many rows of it (the header included) lie before the cut.
    // Empty and 0 for any other cut.
    QByteArrayView tableHead() const { return tableRowsAtCut_ > 0 ? tableHead_ : QByteArrayView(); }
    int tableRowsBeforeCut() const { return tableRowsAtCut_; }

private:
    void followOpenBlocks(QByteArrayView line);
    bool followTable(QByteArrayView line, qsizetype start, bool blankBefore);

    QByteArrayView utf8_;
    qsizetype chunkBytes_;
    int tableRowsPerCut_;
    qsizetype nextAllowed_;
    qsizetype lineStart_ = 0;
    bool afterBlank_ = false;
    // What looks like top-level fenced code or an HTML comment, whose lines are no cuts.
    char fenceChar_ = 0;
    qsizetype fenceLength_ = 0;
    bool inComment_ = false;
    // The table being followed: its header line (-1: none), and its rows so far (0: only a
    // header candidate, whose delimiter line has not come yet).
    qsizetype tableStart_ = -1;
    QByteArrayView tableHead_;
    int tableRows_ = 0;
    int tableRowsPerPart_ = 0; // of the table followed, by the columns of its delimiter line
    int tableRowsAtCut_ = 0;
    bool noBlankUntilListEnds(qsizetype from);

    char lastMarker_ = 0; // of the last line that starts in the first column with a list marker
    bool mayContinueList_ = false;
    bool restOfListTight_ = false;
    bool blankSinceMarker_ = false; // a blank line came after the last list marker line
    // The first blank line at or after where noBlankUntilListEnds last looked, and its answer.
    qsizetype firstBlank_ = -1;
    bool listEndsByFirstBlank_ = false;
};

// All the cuts at once, ascending.
std::vector<qsizetype> markdownCutCandidates(QByteArrayView utf8, qsizetype firstChunkBytes, qsizetype chunkBytes,
                                             int tableRowsPerCut = markdownTableRowsPerCut);

// Whether the list that `root`, the parsed `chunk`, ends with is closed by `nextLine`, the line
// that follows the chunk in the document, which then starts a block of its own. Decided by cmark
// itself, on the list's last item followed by that line: a column-one line goes on with a list
// only as an item of it, or lazily. A chunk that ends with anything else must end with a blank
// line (a paragraph may go on lazily, a table with rows).
bool listClosedBy(cmark_node* root, QByteArrayView chunk, QByteArrayView nextLine);

// The same question with all three answers: `nextLine` closes the list (or, the chunk ending with
// anything else, it may follow), it is the list's next item (then `looseAcross` says whether the
// list is loose with it: a blank line before it, or one closing the last item), or neither.
enum class ListAtCut { Closed, GoesOn, Unclear };
ListAtCut listAtCut(cmark_node* root, QByteArrayView chunk, QByteArrayView nextLine, bool* looseAcross = nullptr);

// Whether `root`, the parsed `chunk` (a text that ends after a blank line), ends inside a fenced
// code block or an HTML block that is still open, which the text after the cut would continue.
// The document must then not be cut there.
bool endsInsideOpenBlock(cmark_node* root, QByteArrayView chunk);

} // namespace orvantel
