// Cutting Markdown into chunks that parse apart: where the cuts go, when a parsed chunk must not
// be cut, and that the chunks, parsed on the worker or not, give exactly the whole document's
// tree, for hand-picked traps and for many generated documents.
#include "markdown/markdown_chunked_parser.h"
#include "markdown/markdown_chunks.h"
#include "markdown/markdown_parser.h"

#include <cmark-gfm.h>

#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>

using namespace orvantel;

namespace {

// The rendered string is allocated by cmark and belongs to the caller, so it is copied and then
// freed. Comparing XML compares the nesting as well as attributes such as a list's tightness or a
// table's alignments.
QByteArray xmlOf(cmark_node* root) {
    char* xml = cmark_render_xml(root, CMARK_OPT_DEFAULT);
    const QByteArray result(xml);
    std::free(xml);
    return result;
}

// Moves the blocks of `root` to the end of `joined`; a table that continues the one before gives
// it its rows.
void appendChunk(cmark_node* joined, cmark_node* root) {
    // Only the first block of a chunk can continue what came before, as any later block follows
    // another one in the same chunk.
    cmark_node* first = cmark_node_first_child(root);
    if (first && continuesPreviousTree(first)) {
        cmark_node* previous = cmark_node_last_child(joined);
        // A continued block needs something to continue: the last block joined so far must exist
        // and be of the same type. Lists cut between their items pass through here as tables do,
        // the children being items instead of rows.
        QVERIFY(previous && cmark_node_get_type(previous) == cmark_node_get_type(first));
        while (cmark_node* row = cmark_node_first_child(first))
            cmark_node_append_child(previous, row);
        // Appending a node unlinks it from its old parent, so by now this block has no children
        // left. It is freed so that the loop below does not move it over as an empty second table
        // or list.
        cmark_node_free(first);
    }
    while (cmark_node* child = cmark_node_first_child(root))
        cmark_node_append_child(joined, child);
}

// What a chunked parse came to: the joined tree as XML, the number of trees the parser handed out,
// and whether it used a worker thread.
struct ChunkedResult {
    QByteArray xml;
    int chunks = 0;
    bool worker = false;
};

// The chunks' blocks moved, in order, under one document node, as XML.
ChunkedResult parseInChunks(const QByteArray& text, ChunkedMarkdownParser::Threading threading,
                            MarkdownChunkSizes sizes = {1, 1, 1}) {
    ChunkedResult result;
    // Parsing an empty text gives a bare document node, which serves as the parent for the blocks
    // of all chunks.
    MarkdownTree joined = parseMarkdown("");
    {
        // The inner scope ends the parser, and with it any worker, before the XML is taken. The
        // blocks moved into the joined tree must therefore survive the parser that produced them.
        ChunkedMarkdownParser parser(text, sizes, threading);
        result.worker = parser.usesWorker();
        while (cmark_node* root = parser.next()) {
            ++result.chunks;
            appendChunk(joined.get(), root);
        }
    }
    result.xml = xmlOf(joined.get());
    return result;
}

// The reference the chunked parses are held against: the same text parsed in one go.
QByteArray wholeXml(const QByteArray& text) {
    const MarkdownTree tree = parseMarkdown(text);
    return xmlOf(tree.get());
}

// Pieces that each hide a way of getting the cut wrong, for the generated documents.
const char* const pieces[] = {
    "# Heading",
    "## Second *level*",
    "Plain paragraph with *emphasis*, **strong** and `code`.",
    "Paragraph\nwith a lazy second line",
    "- one\n- two",
    "- loose one\n\n- loose two",
    "1. first\n2. second",
    "3) third\n\n4) fourth",
    "- item\n\n  continued inside the item",
    "- item\n  - nested\n\n    nested paragraph",
    "> quoted\n> text",
    "> quoted\nlazy",
    "> ```\n> fenced in a quote\n\n# after",
    "```\nclosed fence\n\n# not a heading\n```",
    "```sh\n# comment\n\nls\n",
    "~~~~\ntilde fence\n~~~\n\nStill code\n~~~~",
    "  ```\n  indented fence\n\nHeading-like text",
    "- item\n\n  ```\n  fence in an item\n\nParagraph after\n\n```\nreal top-level fence\n\n# inside\n```",
    "    indented code\n\n    more code",
    "<div>\nhtml block\n</div>",
    "<!--\n\n# commented out\n\n-->",
    "<!-- one line -->",
    "<script>\nlet x;\n\nLetters in script\n</script>",
    "<pre>\n\n# in pre\n",
    "<?php\n\necho 1;\n?>",
    "<!DOCTYPE html\n\nDoc type\n>",
    "<![CDATA[\n\n# data\n]]>",
    "| a | b |\n|---|:-:|\n| 1 | 2 |",
    "| a |\n|---|\nrow continues",
    "| h | i |\n|---|--:|\n| 1 | 2 |\n| 3 |\n| 4 | 5 | 6 |\n|  |\n| a \\| b | `c | d` |",
    "| only |\n|:-:|\n| r1 |\n|r2\n| r3 |\n|> not a quote |\n| - not a list |",
    "| t |\n|---|\n| 1 |\n| 2 |\n\n| u | v |\n|---|---|\n| 3 | 4 |\n| 5 | 6 |",
    "| x |\n|---|\n| 1 |\n| 2 |\n|\n| 3 |\n```\n| in a fence |\n```",
    "| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n> quote ends it\n| 5 |",
    "- [ ] open task\n- [x] done task",
    "Setext heading\n===",
    "Setext two\n---",
    "***",
    "#hashtag paragraph",
    "\t# tab indented",
    "Text with ~~strike~~ and www.example.com and a@b.org",
    "Line with trailing spaces  \nhard break",
    "[a link][ref] that stays unresolved",
    "Paragraph\r\nwith CRLF\r\n",
    "Lone\rcarriage return",
    "\xEF\xBB\xBF# byte order mark",
    "Tail with NUL \0 byte",
};
// What stands between two pieces decides how they meet. A single line end lets a block run on into
// the next, the blank lines come with spaces, tabs and carriage returns, and the empty string
// glues two pieces into one line.
const char* const separators[] = {"\n", "\n\n", "\n\n\n", "\r\n\r\n", "\n \t\n", "\n\r\n", ""};

// Between 1 and 14 pieces, each followed by a separator. Taking remainders of the generator's own
// numbers keeps the documents the same everywhere for a given seed, which the standard library's
// distributions do not promise.
QByteArray generatedDocument(std::mt19937& random) {
    QByteArray text;
    const int count = 1 + int(random() % 14);
    for (int i = 0; i < count; ++i) {
        // One piece contains a NUL, where strlen and strcmp both stop. It is recognised by the 14
        // characters in front of it and taken with its full length: 14, the NUL itself, and 5 more
        // make 20.
        const char* piece = pieces[random() % std::size(pieces)];
        // The NUL piece keeps its byte; the others end at theirs.
        const qsizetype length = std::strcmp(piece, "Tail with NUL ") == 0 ? 20 : qsizetype(std::strlen(piece));
        text += QByteArray(piece, length);
        text += separators[random() % std::size(separators)];
    }
    return text;
}

} // namespace

// The cases go from the parts to the whole. First come the cuts found by scanning the text, then
// the two checks on a parsed chunk that can withdraw a cut, and last the parser that combines
// them, with and without its worker.
class MarkdownChunksTest : public QObject {
    Q_OBJECT

private slots:
    void cutCandidates_data();
    void cutCandidates();
    void chunkSizesAreKept();
    void referenceDefinitionsPreventCuts();
    void openBlocksAtTheEnd_data();
    void openBlocksAtTheEnd();
    void listsClosedByTheNextLine_data();
    void listsClosedByTheNextLine();
    void chunksParseLikeTheWhole_data();
    void chunksParseLikeTheWhole();
    void generatedDocumentsParseLikeTheWhole();
    void bigDocumentsOfEveryShapeAreCutSmall_data();
    void bigDocumentsOfEveryShapeAreCutSmall();
    void preparedLiteralsComeWithTheirTrees();
    void emptyDocumentGivesOneTree();
    void workerStopsWhenTheReaderLeavesEarly();
    void workerStaysAFewChunksAheadOfASlowReader();
};

// clang-format off
void MarkdownChunksTest::cutCandidates_data() {
    // Cuts are byte offsets of the line that would begin the next chunk. In "intro", a blank line
    // and "# Title", the word takes 5 bytes and the two line ends 2 more, so the cut is at 7.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<qsizetype>>("cuts");
    QTest::newRow("heading after blank") << QByteArray("intro\n\n# Title\n") << QList<qsizetype>{7};
    QTest::newRow("letter after blank") << QByteArray("a\n\nb\n\nC\n") << QList<qsizetype>{3, 6};
    QTest::newRow("blank with spaces and CR") << QByteArray("a\n \t\r\nb") << QList<qsizetype>{6};
    QTest::newRow("CRLF blank") << QByteArray("a\r\n\r\nb\r\n") << QList<qsizetype>{5};
    QTest::newRow("no blank before") << QByteArray("a\n# b\n") << QList<qsizetype>{};
    QTest::newRow("leading blank line") << QByteArray("\n# a\n") << QList<qsizetype>{1};
    QTest::newRow("never at the start") << QByteArray("# a\n") << QList<qsizetype>{};
    QTest::newRow("indented") << QByteArray("a\n\n # b\n") << QList<qsizetype>{};
    QTest::newRow("tab") << QByteArray("a\n\n\tb\n") << QList<qsizetype>{};
    // The cuts that the parsed chunk before must allow (a list may go on across them).
    QTest::newRow("list markers of other kinds") << QByteArray("- a\n\n- b\n\n+ c\n\n* d\n\n1. e\n") << QList<qsizetype>{5, 10, 15, 20};
    // The lines start at 0, 4, 8 and 13. The cut at 4 lies inside the first list and is allowed
    // because "1. c" ends that list with no blank line on the way, which settles that it is tight.
    QTest::newRow("list markers, no blank lines") << QByteArray("- a\n- b\n1. c\n- d\n") << QList<qsizetype>{4, 8, 13};
    // The same marker only where the list's looseness is known: after a blank line, or with no
    // blank line until a first-column line that is no item.
    QTest::newRow("same marker, blank lines to come") << QByteArray("- a\n- b\n\n- c\n\n- d\n") << QList<qsizetype>{9, 14};
    // Blank lines lie ahead of the second item, yet the cut at 5 stands: what follows them is
    // plain text in the first column, so they come after the list and do not make it loose.
    QTest::newRow("same marker, the list ends") << QByteArray("1. a\n2. b\n\n\nText\n") << QList<qsizetype>{5, 12};
    QTest::newRow("same marker, a quote ends it") << QByteArray("- a\n- b\n\n> q\n") << QList<qsizetype>{4, 9};
    // Here the indented line after the blank belongs to the second item and makes the list loose,
    // which a chunk holding just the first item could not know.
    QTest::newRow("same marker, an indented line after the blank") << QByteArray("- a\n- b\n\n  c\n") << QList<qsizetype>{};
    QTest::newRow("nested and indented markers") << QByteArray("- a\n  1. b\n * c\n") << QList<qsizetype>{};
    QTest::newRow("no marker: a thematic break") << QByteArray("- a\n***\n-x\n") << QList<qsizetype>{};
    QTest::newRow("quote marker") << QByteArray("> a\n\n> b\n") << QList<qsizetype>{5};
    // A line in the first column may begin with a digit, an underscore, an angle bracket or a bar;
    // after a blank line each of these is a place to cut, at 3, 6, 11 and 16.
    QTest::newRow("digits and punctuation") << QByteArray("a\n\n2\n\n_x_\n\n<p>\n\n|t|\n") << QList<qsizetype>{3, 6, 11, 16};
    QTest::newRow("non-ASCII letter") << QByteArray("a\n\n\xC3\xA9t\xC3\xA9\n") << QList<qsizetype>{3};
    QTest::newRow("byte order mark inside") << QByteArray("a\n\n\xEF\xBB\xBF# b\n") << QList<qsizetype>{};
    QTest::newRow("control character") << QByteArray("a\n\n\x01b\n\n\x7f\n") << QList<qsizetype>{};
    // The blank line and the heading inside the fence are skipped. The fence closes with the line
    // at 9, the blank line follows at 13, and the next heading begins at 14.
    QTest::newRow("inside a fence") << QByteArray("```\n\n# a\n```\n\n# b\n") << QList<qsizetype>{14};
    QTest::newRow("longer closing fence") << QByteArray("~~~\n\nx\n~~~~~\n\ny\n") << QList<qsizetype>{14};
    // A fence is closed by at least as many marks as opened it, so three backticks inside a fence
    // of four are content and the fence runs to the end.
    QTest::newRow("shorter fence does not close") << QByteArray("````\n```\n\nx\n") << QList<qsizetype>{};
    // The info string of a backtick fence may not contain a backtick, so this line is a paragraph
    // and the x after the blank line, at 9, can start a chunk.
    QTest::newRow("backticks in info string: no fence") << QByteArray("``` a`b\n\nx\n") << QList<qsizetype>{9};
    QTest::newRow("unclosed fence") << QByteArray("```\n\n# a\n\nb\n") << QList<qsizetype>{};
    // A comment goes on through blank lines until its end mark, so the x within it is no place to
    // cut. The y after the closed comment, at 13, is.
    QTest::newRow("inside a comment") << QByteArray("<!--\n\nx\n-->\n\ny\n") << QList<qsizetype>{13};
    QTest::newRow("one-line comment") << QByteArray("<!-- c -->\n\nx\n") << QList<qsizetype>{12};
    QTest::newRow("last line without newline") << QByteArray("a\n\nb") << QList<qsizetype>{3};
}
// clang-format on

void MarkdownChunksTest::cutCandidates() {
    QFETCH(QByteArray, text);
    QFETCH(QList<qsizetype>, cuts);
    // With both minimum sizes at 1, size holds nothing back and the places found are those that
    // the text itself allows.
    const std::vector<qsizetype> found = markdownCutCandidates(text, 1, 1);
    QCOMPARE(QList<qsizetype>(found.begin(), found.end()), cuts);
}

// Each round adds 41 or 42 bytes, 4190 in all. A first cut from 300 on and further ones at least
// 1000 apart leave room for four, which is why more than three are expected.
void MarkdownChunksTest::chunkSizesAreKept() {
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += "# Heading " + QByteArray::number(i) + "\n\nSome words in a paragraph.\n\n";
    const std::vector<qsizetype> cuts = markdownCutCandidates(text, 300, 1000);
    QVERIFY(cuts.size() > 3);
    QVERIFY(cuts.front() >= 300);
    for (std::size_t i = 1; i < cuts.size(); ++i)
        QVERIFY(cuts[i] - cuts[i - 1] >= 1000);
    // The two bytes before a cut are the end of a text line and a blank line, and the byte at the
    // cut begins a heading or a paragraph.
    for (qsizetype cut : cuts)
        QVERIFY(text.mid(cut - 2, 3) == "\n\n#" || text.mid(cut - 2, 3) == "\n\nS");
    // A longer tail would mean that a possible cut was missed: the lines to cut at lie far closer
    // together than the 100 bytes of slack.
    QVERIFY(text.size() - cuts.back() < 1000 + 100);
}

// A link finds its definition only within its own tree. With the definition at the end, a cut
// before it would leave the link as plain text, so such a document has to stay in one piece.
void MarkdownChunksTest::referenceDefinitionsPreventCuts() {
    const QByteArray text = "# A\n\n[x][ref]\n\n# B\n\n[ref]: /url\n";
    QVERIFY(markdownCutCandidates(text, 1, 1).empty());
    const ChunkedResult chunked = parseInChunks(text, ChunkedMarkdownParser::Threading::SameThread);
    QCOMPARE(chunked.chunks, 1);
    QVERIFY(chunked.xml.contains("destination=\"/url\""));
    // "]:" anywhere, also first, last or after other brackets, prevents every cut; ']' alone not.
    const QByteArray cuttable = "# A\n\ntext\n\n# B\n\ntext\n";
    for (const QByteArray& mark : {QByteArray("]:"), QByteArray("]]:"), QByteArray("] ]:")}) {
        QVERIFY(markdownCutCandidates(mark + cuttable, 1, 1).empty());
        QVERIFY(markdownCutCandidates(cuttable + mark, 1, 1).empty());
        QVERIFY(markdownCutCandidates(cuttable + "x" + mark + "x\n", 1, 1).empty());
    }
    // The bracket and the colon count only when they are next to each other and in this order. For
    // anything else the cuts must be exactly those of the text without the addition.
    for (const QByteArray& other : {QByteArray("]"), QByteArray("] :"), QByteArray(":]"), QByteArray("]\n:")})
        QCOMPARE(markdownCutCandidates(cuttable + other, 1, 1), markdownCutCandidates(cuttable, 1, 1));
    // The lines after the blank ones start at 5, 11 and 16. This also shows that the empty results
    // above come from the mark and not from a text that had no cuts to begin with.
    QCOMPARE(markdownCutCandidates(cuttable, 1, 1).size(), size_t(3));
    // The mark at every offset around the 16-byte steps of the scan, its ']' and ':' on either
    // side of a step, and the two bytes apart.
    const QByteArray longer = cuttable.repeated(4);
    // The text is 84 bytes long and the mark is placed from 0 to 68, so it crosses the steps at
    // 16, 32, 48 and 64. At 15, for instance, the bracket is the last byte of one step and the
    // colon the first of the next.
    for (qsizetype at = 0; at + 2 <= 70; ++at) {
        QByteArray marked = longer;
        // Two bytes are overwritten and none inserted, so the rest of the text stays at the same
        // offsets for each position.
        marked.replace(at, 2, "]:");
        QVERIFY2(markdownCutCandidates(marked, 1, 1).empty(), qPrintable(QString::number(at)));
        QByteArray apart = longer;
        apart[at] = ']';
        apart[at + 2] = ':';
        if (!apart.contains("]:"))
            QVERIFY2(!markdownCutCandidates(apart, 1, 1).empty(), qPrintable(QString::number(at)));
    }
    // A bracket as the very last byte has nothing after it to pair with, while a complete mark at
    // the very end still counts.
    QVERIFY(!markdownCutCandidates(longer + ']', 1, 1).empty());
    QVERIFY(markdownCutCandidates(longer + "]:", 1, 1).empty());
}

// clang-format off
void MarkdownChunksTest::openBlocksAtTheEnd_data() {
    // Open means that the block at the end would swallow whatever comes next, so the chunk cannot
    // stop there.
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("open");
    QTest::newRow("paragraph") << QByteArray("text\n\n") << false;
    QTest::newRow("list") << QByteArray("- a\n- b\n\n") << false;
    // Indented code could go on after a blank line, but only with another indented line, and a
    // chunk never starts with one.
    QTest::newRow("indented code") << QByteArray("    code\n\n") << false;
    QTest::newRow("closed fence") << QByteArray("```\ncode\n```\n\n") << false;
    QTest::newRow("closed fence, blank inside") << QByteArray("```\ncode\n\n```\n\n") << false;
    QTest::newRow("closed fence, CRLF") << QByteArray("```\r\ncode\r\n```\r\n\r\n") << false;
    QTest::newRow("open fence") << QByteArray("a\n\n```\ncode\n\n") << true;
    QTest::newRow("open fence, CRLF") << QByteArray("```\r\ncode\r\n\r\n") << true;
    QTest::newRow("open fence, spaces on the blank") << QByteArray("~~~\ncode\n  \n") << true;
    QTest::newRow("open fence, nothing inside") << QByteArray("```\n\n") << true;
    // A lone carriage return ends a line as well, so the fence and the code are two lines here
    // although only one line feed lies between the start and the blank line.
    QTest::newRow("open fence, lone CR lines") << QByteArray("```\rcode\r\n\n") << true;
    // A div block ends at the first blank line, whereas comments and scripts run on until their
    // own end mark. The same blank line therefore closes this block but leaves the two open ones
    // further down as they are.
    QTest::newRow("html ended by the blank") << QByteArray("<div>\nx\n\n") << false;
    QTest::newRow("closed comment") << QByteArray("<!--\nx\n-->\n\n") << false;
    QTest::newRow("one-line comment") << QByteArray("<!-- x -->\n\n") << false;
    QTest::newRow("open comment") << QByteArray("<!--\nx\n\n") << true;
    QTest::newRow("open script") << QByteArray("<script>\nx\n\n") << true;
    QTest::newRow("closed pre") << QByteArray("<pre>\nx</pre>\n\n") << false;
    // A fence inside an item ends with the item, and the next chunk starts in the first column,
    // outside it. So this fence counts as closed although no closing line was seen.
    QTest::newRow("fence in a list item") << QByteArray("- a\n\n  ```\n  code\n\n") << false;
}
// clang-format on

void MarkdownChunksTest::openBlocksAtTheEnd() {
    QFETCH(QByteArray, chunk);
    QFETCH(bool, open);
    // The check gets the bytes as well as the tree, because a fence that is never closed gives the
    // same node as one closed after the same content.
    const MarkdownTree tree = parseMarkdown(chunk);
    QCOMPARE(endsInsideOpenBlock(tree.get(), chunk), open);
}

// clang-format off
void MarkdownChunksTest::listsClosedByTheNextLine_data() {
    // Asks whether the line that would start the next chunk begins something new or still belongs
    // to the last block of this one. In the latter case the two cannot simply be parsed apart.
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("closed");
    QTest::newRow("paragraph, no blank line") << QByteArray("para\n") << QByteArray("- x\n") << false;
    QTest::newRow("paragraph, blank line") << QByteArray("para\n \t\r\n") << QByteArray("- x\n") << true;
    QTest::newRow("table, no blank line") << QByteArray("| a |\n|---|\n") << QByteArray("- x\n") << false;
    QTest::newRow("only a blank line") << QByteArray("\n") << QByteArray("- x\n") << true;
    QTest::newRow("other kind of marker") << QByteArray("- a\n- b\n") << QByteArray("1. c\n") << true;
    QTest::newRow("other bullet") << QByteArray("- a\n") << QByteArray("* c\n") << true;
    QTest::newRow("other delimiter") << QByteArray("1. a\n") << QByteArray("2) c\n") << true;
    // An item with the same marker carries on the same list, with or without a blank line between,
    // so the list is not closed by it.
    QTest::newRow("next item") << QByteArray("- a\n- b\n") << QByteArray("- c\n") << false;
    QTest::newRow("next item after a blank") << QByteArray("- a\n\n") << QByteArray("- b\n") << false;
    // Without a blank line, plain text in the first column still continues the paragraph of the
    // last item. After a blank line, as in the next row, the same text ends the list.
    QTest::newRow("lazy line") << QByteArray("- a\n  text\n") << QByteArray("lazy\n") << false;
    QTest::newRow("line after a blank") << QByteArray("- a\n\n") << QByteArray("b\n") << true;
    QTest::newRow("quote after a blank") << QByteArray("- a\n  - b\n\n") << QByteArray("> q\n") << true;
    // The line starts like a bullet, but three stars with spaces between them are a thematic
    // break, which no list can contain at this column.
    QTest::newRow("thematic break") << QByteArray("- a\n") << QByteArray("* * *\n") << true;
    QTest::newRow("item after a fence in the item") << QByteArray("- a\n  ```\n  x\n") << QByteArray("- b\n") << false;
    QTest::newRow("CRLF and lone CR lines") << QByteArray("- a\r\n- b\rc\r\n") << QByteArray("1. d\r\n") << true;
}
// clang-format on

void MarkdownChunksTest::listsClosedByTheNextLine() {
    QFETCH(QByteArray, chunk);
    QFETCH(QByteArray, line);
    QFETCH(bool, closed);
    const MarkdownTree tree = parseMarkdown(chunk);
    QCOMPARE(listClosedBy(tree.get(), chunk, line), closed);
}

// clang-format off
void MarkdownChunksTest::chunksParseLikeTheWhole_data() {
    // The counts are part of the expectation. Equal trees alone would also come from a parser that
    // never cuts, and a changed count shows a cut gained or withdrawn.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("chunks"); // with the smallest chunk sizes; 1 where a cut was withdrawn
    // The six chunks are the first heading, its text, the second heading, the two items one by
    // one, and the tail. The items may be parted because the list ends at "Tail" without having
    // become loose.
    QTest::newRow("sections") << QByteArray("# A\n\ntext\n\n## B\n\n- x\n- y\n\nTail\n") << 6;
    QTest::newRow("loose list before a heading") << QByteArray("- a\n\n- b\n\n# H\n") << 3;
    QTest::newRow("table before a heading") << QByteArray("| a |\n|---|\n| 1 |\n\n# H\n") << 2;
    QTest::newRow("quote before a paragraph") << QByteArray("> a\n> b\n\nC\n") << 2;
    QTest::newRow("fence whose content looks like cuts")
        << QByteArray("```sh\n# install\nmake\n\n# run\n./a\n```\n\nDone\n") << 2;
    QTest::newRow("unclosed fence to the end") << QByteArray("A\n\n```\nx\n\n# y\n\nz\n") << 2;
    // The item's fence has no closing line and ends with the item. The next fence line therefore
    // opens a new fence at the top level, and the heading-like line in it is code, so no cut may
    // remain.
    QTest::newRow("fence in an item, then a top-level fence")
        << QByteArray("- item\n\n  ```\n  code\n\nParagraph\n\n```\nreal\n\n# inside\n```\n\nEnd\n") << 1;
    QTest::newRow("comment with blank lines") << QByteArray("<!--\n\n# hidden\n\n-->\n\nShown\n") << 2;
    QTest::newRow("script with blank lines") << QByteArray("A\n\n<script>\n\nvar\n</script>\n\nB\n") << 2;
    QTest::newRow("cdata that never closes") << QByteArray("A\n\n<![CDATA[\n\nB\n\nC\n") << 2;
    QTest::newRow("CRLF throughout") << QByteArray("# A\r\n\r\ntext\r\n\r\n# B\r\n") << 3;
    QTest::newRow("BOM at the start") << QByteArray("\xEF\xBB\xBF# A\n\nB\n") << 2;
    // Six first-column items open a chunk each: a, b, c, d, e and g. The nested f is indented and
    // stays with e.
    QTest::newRow("lists of other kinds, no blank lines") << QByteArray("- a\n- b\n1. c\n2. d\n- e\n  - f\n* g\n") << 6;
    QTest::newRow("a loose list, then another kind") << QByteArray("- a\n\n- b\n\n* c\n\n  d\n") << 3;
    QTest::newRow("nested lists and quotes, blank between")
        << QByteArray("- a\n  - b\n    - c\n\n> q\n>> r\n\n- d\n  - e\n\n> s\n") << 4;
    QTest::newRow("a fence in the last item") << QByteArray("- a\n  ```\n  code\n\n  ```\n1. b\n") << 2;
    QTest::newRow("a thematic break ends the list") << QByteArray("- a\n\n* * *\n\n- b\n") << 3;
    // Cut between the items of one list: tight only when all of it is.
    QTest::newRow("one tight list") << QByteArray("1. a\n2. b\n   - c\n3. d\n4. e\n\nEnd\n") << 5;
    // The blank line after the first item already shows the list to be loose, so each later item
    // can start a chunk, even where no blank line stands before it.
    QTest::newRow("one loose list") << QByteArray("- a\n\n- b\n- c\n- d\n") << 4;
    QTest::newRow("loose inside an item before the cut")
        << QByteArray("- a\n- b\n\n  more of b\n- c\n") << 2;
    // The blank line comes only after the third item. Cuts before the second or third would leave
    // a first part that looks tight, so the one cut is before the last item.
    QTest::newRow("tight, then loose further on") << QByteArray("* a\n* b\n* c\n\n* d\n") << 2;
    // The first two items stay together, as the blank line that makes the list loose comes after
    // them. From there on each item can stand in a chunk of its own.
    QTest::newRow("loose across the cut, tight before") << QByteArray("+ a\n+ b\n\n+ c\n+ d\n") << 3;
    // Found by the fuzzer: an empty item cannot interrupt the paragraph, which goes on lazily;
    // a lone CR ends a line (here a blank one) that a count of "\n" misses.
    QTest::newRow("empty item after a paragraph") << QByteArray("-\n|\n*") << 1;
    QTest::newRow("blank line after a lone CR") << QByteArray("||\n|-\n|1\r\r\n|o") << 1;
    // Cut before every row after the first: each chunk but the first continues the table.
    QTest::newRow("table rows") << QByteArray("Intro\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |\n| 5 | 6 | 7 |\n| 8 | 9 |\n| x | y |\n") << 6;
    // The header, the delimiter line and the first row form one chunk, as a table needs its head.
    // The second and third row and the paragraph after the blank line make the other three.
    QTest::newRow("table rows, CRLF") << QByteArray("| a |\r\n|---|\r\n| 1 |\r\n| 2 |\r\n| 3 |\r\n\r\nEnd\r\n") << 4;
    QTest::newRow("table ended by the line after a cut") << QByteArray("| a |\n|---|\n| 1 |\n| 2 |\n|\n") << 3;
    QTest::newRow("table rows that look like other blocks")
        << QByteArray("| a |\n|---|\n| 1 |\n| 2 |\n|> quote\n|- item\n|# heading\n|```\n| 3 |\n") << 7;
    // "|    " is no row: the table ends before it, and the cut counted after it is withdrawn.
    QTest::newRow("a line the finder takes for a row") << QByteArray("| a |\n|---|\n| 1 |\n| 2 |\n|    \n| 3 |\n") << 3;
    QTest::newRow("table in a list is not cut") << QByteArray("- item\n\n  | a |\n  |---|\n  | 1 |\n  | 2 |\n  | 3 |\n") << 1;
    QTest::newRow("two tables, one after the other")
        << QByteArray("| a |\n|---|\n| 1 |\n| 2 |\n\n| b | c |\n|---|---|\n| 3 | 4 |\n| 5 | 6 |\n") << 4;
}
// clang-format on

void MarkdownChunksTest::chunksParseLikeTheWhole() {
    QFETCH(QByteArray, text);
    QFETCH(int, chunks);
    const QByteArray whole = wholeXml(text);
    // Parsed on this thread first and then with the worker allowed. Both have to match the whole
    // in tree and count, so where the work is done must make no difference to the result.
    const ChunkedResult sameThread = parseInChunks(text, ChunkedMarkdownParser::Threading::SameThread);
    QCOMPARE(sameThread.xml, whole);
    QCOMPARE(sameThread.chunks, chunks);
    const ChunkedResult automatic = parseInChunks(text, ChunkedMarkdownParser::Threading::Automatic);
    QCOMPARE(automatic.xml, whole);
    QCOMPARE(automatic.chunks, chunks);
    // Uses the same three sizes that parseInChunks passes by default. A worker is expected only
    // when there is something to split and a second processor to run it on.
    const bool cuttable = !markdownCutCandidates(text, 1, 1, 1).empty();
    QCOMPARE(automatic.worker, cuttable && QThread::idealThreadCount() > 1);
}

void MarkdownChunksTest::generatedDocumentsParseLikeTheWhole() {
    // The fixed seed makes a failure come back on the next run with the same documents.
    std::mt19937 random(20261221u);
    int cut = 0;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray text = generatedDocument(random);
        // One document in four, 750 of the 3000, goes through the threaded path; the others stay
        // on this thread.
        const auto threading = i % 4 == 0 ? ChunkedMarkdownParser::Threading::Automatic
                                          : ChunkedMarkdownParser::Threading::SameThread;
        const ChunkedResult chunked = parseInChunks(text, threading);
        if (chunked.xml != wholeXml(text))
            QFAIL(qPrintable("chunks differ from the whole for:\n"
                             + QString::fromUtf8(text.toPercentEncoding(" \n#*-`~<>|[]!?"))));
        // Counts the documents that were really cut. Without the check after the loop, a finder
        // that stopped finding anything would pass, since one chunk is trivially equal to the
        // whole.
        cut += chunked.chunks > 1;
    }
    QVERIFY2(cut > 1000, "most generated documents should have been cut");
}

// clang-format off
void MarkdownChunksTest::bigDocumentsOfEveryShapeAreCutSmall_data() {
    QTest::addColumn<QByteArray>("text");
    constexpr qsizetype size = 700 * 1024;
    // Adds units until the text has reached 716800 bytes. Units are never shortened, so the text
    // ends with a complete one, and the index lets a unit differ from its neighbours.
    const auto repeated = [](const std::function<QByteArray(int)>& unit) {
        QByteArray text;
        for (int i = 0; text.size() < size; ++i)
            text += unit(i);
        return text;
    };
    // Only the first unit brings the header, so the whole document is a single table and can be
    // cut nowhere but between its rows.
    QTest::newRow("one long table") << repeated([](int i) {
        return (i == 0 ? QByteArray("| a | b | c |\n|---|:-:|--:|\n") : QByteArray())
               + "| row " + QByteArray::number(i) + " | *x* | `" + QByteArray::number(i * 7) + "` |\n";
    });
    // Two bullets follow each numbered line, so the kind of list changes again and again without a
    // blank line to help.
    QTest::newRow("lists of two kinds, no blank lines") << repeated([](int i) {
        return (i % 3 ? QByteArray("- ") : QByteArray("1. ")) + "item words number " + QByteArray::number(i) + "\n";
    });
    QTest::newRow("one long tight list") << repeated([](int i) {
        return QByteArray::number(i + 1) + ". item *" + QByteArray::number(i) + "*\n   - nested\n";
    });
    QTest::newRow("one long loose list") << repeated([](int i) {
        return "- item " + QByteArray::number(i) + "\n\n  more words\n";
    });
    // Ten levels of list and then ten of quote in each unit. Most of the list lines are indented,
    // which leaves few places where a chunk may start.
    QTest::newRow("deep nesting") << repeated([](int i) {
        QByteArray text;
        for (int depth = 0; depth < 10; ++depth)
            text += QByteArray(2 * depth, ' ') + "- nested " + QByteArray::number(i) + "\n";
        text += "\n";
        for (int depth = 1; depth <= 10; ++depth)
            text += QByteArray(depth, '>') + " quoted " + QByteArray::number(i) + "\n";
        return text + "\n";
    });
    QTest::newRow("tables back to back") << repeated([](int i) {
        QByteArray text = QByteArray("| h ").repeated(12) + "|\n" + QByteArray("|---").repeated(12) + "|\n";
        for (int row = 0; row < 6; ++row)
            text += QByteArray("| cell ").repeated(11) + "| " + QByteArray::number(i) + " |\n";
        return text + "\n";
    });
}
// clang-format on

// Every chunk stays near the chunk size, whatever the document is made of, and no cut is
// withdrawn: one tree per cut, and the trees are the whole document's.
void MarkdownChunksTest::bigDocumentsOfEveryShapeAreCutSmall() {
    QFETCH(QByteArray, text);
    const MarkdownChunkSizes sizes;
    const std::vector<qsizetype> cuts = markdownCutCandidates(text, sizes.first, sizes.others);
    QVERIFY(!cuts.empty());
    // The longest chunk is sought among the first, the gaps between neighbouring cuts and the tail
    // after the last cut, so no part of the text escapes the limit.
    qsizetype longest = cuts.front();
    for (std::size_t i = 1; i < cuts.size(); ++i)
        longest = qMax(longest, cuts[i] - cuts[i - 1]);
    longest = qMax(longest, text.size() - cuts.back());
    // A cut can come only at the next line that allows one, so chunks overshoot the wanted size a
    // little; 4 KiB is the most accepted.
    QVERIFY2(longest <= sizes.others + 4 * 1024, qPrintable(QString::number(longest)));
    const ChunkedResult chunked = parseInChunks(text, ChunkedMarkdownParser::Threading::Automatic, sizes);
    // A withdrawn cut would merge two chunks and lower this count, so equality means that all cuts
    // held.
    QCOMPARE(chunked.chunks, int(cuts.size()) + 1);
    QVERIFY(chunked.xml == wholeXml(text));
}

void MarkdownChunksTest::preparedLiteralsComeWithTheirTrees() {
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text += "# Heading " + QByteArray::number(i) + "\n\nWords *number* " + QByteArray::number(i)
                + "\n\n    code\n\n";
    // Returning true keeps the string with the node, false leaves the node without one. It can be
    // called on the worker thread, so it works on its arguments alone and captures nothing.
    const auto upperCaseText = [](cmark_node* node, QString& prepared) {
        if (cmark_node_get_type(node) != CMARK_NODE_TEXT)
            return false;
        prepared = QString::fromUtf8(cmark_node_get_literal(node)).toUpper();
        return true;
    };
    for (const auto threading :
         {ChunkedMarkdownParser::Threading::SameThread, ChunkedMarkdownParser::Threading::Automatic}) {
        ChunkedMarkdownParser parser(text, {256, 256}, threading, upperCaseText);
        int texts = 0;
        int chunks = 0;
        while (cmark_node* root = parser.next()) {
            ++chunks;
            cmark_iter* iter = cmark_iter_new(root);
            for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE;
                 event = cmark_iter_next(iter)) {
                cmark_node* node = cmark_iter_get_node(iter);
                // The iterator reports a container on entering and on leaving it, so the leaving
                // is skipped to look at each node once.
                if (event != CMARK_EVENT_ENTER)
                    continue;
                const QString* prepared = preparedLiteral(node);
                if (cmark_node_get_type(node) == CMARK_NODE_TEXT) {
                    QVERIFY(prepared);
                    QCOMPARE(*prepared, QString::fromUtf8(cmark_node_get_literal(node)).toUpper());
                    ++texts;
                } else {
                    QVERIFY(!prepared);
                }
            }
            cmark_iter_free(iter);
        }
        QVERIFY(chunks > 10);
        // A round gives four text nodes: the heading's words, "Words ", the emphasised "number"
        // and the number after it. The code block is a node of another type and adds none.
        QCOMPARE(texts, 500 * 4);
    }
}

// Even a text without any block gives one tree, an empty document. After it the parser answers
// null, and goes on doing so when asked again.
void MarkdownChunksTest::emptyDocumentGivesOneTree() {
    for (const QByteArray& text : {QByteArray(), QByteArray("\n\n")}) {
        ChunkedMarkdownParser parser(text, {1, 1});
        cmark_node* root = parser.next();
        QVERIFY(root);
        QCOMPARE(cmark_node_get_type(root), CMARK_NODE_DOCUMENT);
        QVERIFY(!parser.next());
        QVERIFY(!parser.next());
    }
}

// The text is 52890 bytes long, which at 64 bytes a chunk makes hundreds of them, so after 0, 1 or
// 2 trees nearly all are still unread when the parser is destroyed. Reading none covers a worker
// that nobody ever waited for.
void MarkdownChunksTest::workerStopsWhenTheReaderLeavesEarly() {
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "# Heading\n\nParagraph " + QByteArray::number(i) + "\n\n";
    for (int read = 0; read < 3; ++read) {
        ChunkedMarkdownParser parser(text, {64, 64});
        for (int i = 0; i < read; ++i)
            QVERIFY(parser.next());
    } // the destructor joins the worker and frees what it parsed
}

namespace {

// The highest paragraph number the worker has parsed (the preparer runs as it parses).
std::atomic<int> highestParsed{-1};

// Serves as the preparer, so it runs where the parsing happens. From "Paragraph 17" it takes the
// second word, 17, and it keeps the text as the prepared literal, which the test reads back.
bool noteParagraphNumber(cmark_node* node, QString& text) {
    if (cmark_node_get_type(node) != CMARK_NODE_TEXT)
        return false;
    text = QString::fromUtf8(cmark_node_get_literal(node));
    const int number = text.section(QLatin1Char(' '), 1, 1).toInt();
    int seen = highestParsed.load();
    // Only ever raises the stored number. When the exchange fails, seen is reloaded with the
    // current value, and the loop ends as soon as that is no smaller than this paragraph's number.
    while (number > seen && !highestParsed.compare_exchange_weak(seen, number)) {
    }
    return true;
}

} // namespace

// One paragraph per chunk, so that the number in a chunk is its index: however slowly the reader
// goes, the worker parses no more than maxChunksAhead chunks past the one the reader holds.
void MarkdownChunksTest::workerStaysAFewChunksAheadOfASlowReader() {
    if (QThread::idealThreadCount() < 2)
        QSKIP("needs a second processor for the worker");
    constexpr int paragraphs = 200;
    QByteArray text;
    for (int i = 0; i < paragraphs; ++i)
        text += "Paragraph " + QByteArray::number(i) + "\n\n";
    // Reset before the parser exists, because the worker may start parsing as soon as it is
    // constructed.
    highestParsed = -1;
    ChunkedMarkdownParser parser(text, {1, 1}, ChunkedMarkdownParser::Threading::Automatic, noteParagraphNumber);
    QVERIFY(parser.usesWorker());
    const int bound = int(ChunkedMarkdownParser::maxChunksAhead);
    int held = -1;
    int mostAhead = 0;
    while (cmark_node* root = parser.next()) {
        // Each tree holds one paragraph, whose first child is the text with the number. The check
        // on the next line but one also shows that the chunks arrive in order and without gaps.
        cmark_node* text = cmark_node_first_child(cmark_node_first_child(root));
        QVERIFY(text);
        QCOMPARE(preparedLiteral(text)->section(QLatin1Char(' '), 1, 1).toInt(), held + 1);
        ++held;
        QThread::usleep(300); // a slow reader: the worker has all the time it wants
        // The reader holds chunk number held, so the difference is how many chunks past it have
        // been parsed. While chunk 10 is held, for example, the highest number may be 10 plus the
        // bound.
        const int ahead = highestParsed.load() - held;
        QVERIFY2(ahead <= bound, qPrintable(QStringLiteral("%1 chunks parsed ahead of the reader").arg(ahead)));
        mostAhead = qMax(mostAhead, ahead);
    }
    QCOMPARE(held, paragraphs - 1);
    // The upper limit alone would also hold for a worker that never gets ahead, so the bound has
    // to be reached at least once.
    QCOMPARE(mostAhead, bound); // the worker did run ahead, as far as it may
}

// Nothing here needs an event loop or windows, so the tests run without an application object.
QTEST_APPLESS_MAIN(MarkdownChunksTest)
#include "markdown_chunks_test.moc"
