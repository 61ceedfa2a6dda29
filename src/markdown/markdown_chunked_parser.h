#pragma once

#include "markdown/markdown_chunks.h"
#include "markdown/markdown_parser.h"

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvantel {

struct MarkdownChunkSizes {
    qsizetype first = 8 * 1024;
    qsizetype others = 64 * 1024;
    int tableRowsPerCut = markdownTableRowsPerCut; // see MarkdownCutFinder
};

// Turns the literal of `node` into the text its reader wants, into `text`; false for nodes whose
// literal is not read.
using MarkdownLiteralPreparer = bool (*)(cmark_node* node, QString& text);

// The text that the parser's preparer made of `node`'s literal, or null.
const QString* preparedLiteral(cmark_node* node);

// Whether `block`, the first block of a tree, continues the last block of the tree before, as
// one block of the whole document: a table whose rows come after those of the table there (its
// repeated header row is gone), or a list whose items do. A list cut between its items is tight
// in every tree only when the whole list is.
bool continuesPreviousTree(cmark_node* block);

// Parses a Markdown document as a sequence of trees whose top-level blocks, one tree after the
// other, are those of the whole document (cut where MarkdownCutFinder allows). When the
// document can be cut and the machine has a second processor, a worker thread parses the chunks
// ahead of the reader, prepares their literals and frees the trees the reader is done with, so
// that whatever the reader builds from one chunk overlaps the parsing of the next. The worker
// keeps at most maxChunksAhead parsed trees waiting for the reader, so that a slow reader of a
// big document never holds the trees of all of it.
class ChunkedMarkdownParser {
public:
    static constexpr std::size_t maxChunksAhead = 3;

    // Automatic: a worker when the document can be cut. Background: a worker also for a document
    // of one chunk, so that the reader, asking wouldWait() first, never waits for a parse.
    enum class Threading { Automatic, SameThread, Background };

    // `utf8` must outlive the parser.
    explicit ChunkedMarkdownParser(QByteArrayView utf8, MarkdownChunkSizes sizes = MarkdownChunkSizes(),
                                   Threading threading = Threading::Automatic,
                                   MarkdownLiteralPreparer preparer = nullptr);
    ~ChunkedMarkdownParser();
    ChunkedMarkdownParser(const ChunkedMarkdownParser&) = delete;
    ChunkedMarkdownParser& operator=(const ChunkedMarkdownParser&) = delete;

    // The next tree, or null after the last one; there is always at least one. A tree stays
    // valid until the next call. Rethrows what parsing threw.
    cmark_node* next();

    bool usesWorker() const { return worker_.joinable(); }

    // The lines of the document before the first line of the tree next() returned last, so that
    // a node's start line in that tree is this plus its line in the document (the head repeated
    // before a table's continued rows counted out).
    int lineOffset() const { return current_.lineOffset; }

    // Whether next() would wait for the worker now; never for a first chunk that ends at a cut,
    // which is short.
    bool wouldWait();

private:
    struct Chunk {
        MarkdownTree tree;
        std::deque<QString> literals; // the nodes' user data point here
        int lineOffset = 0;
    };

    bool morePending() const { return !parsedAny_ || position_ < utf8_.size(); }
    void findNextCut();
    MarkdownTree parseFrom(qsizetype start, qsizetype end, QByteArray& text) const;
    enum class Verdict { Cut, NextCut, NoMoreCuts };
    Verdict check(cmark_node* root, QByteArrayView text);
    bool tableGoesOn(cmark_node* root, int rowsBefore) const;
    void continueTable(cmark_node* root) const;
    void continueList(cmark_node* root) const;
    Chunk parseChunk();
    bool waitForRoom(std::vector<Chunk>& garbage);
    void work();

    const QByteArrayView utf8_;
    const MarkdownLiteralPreparer preparer_;
    // Parsing state: the worker's alone while it runs, otherwise the reader's.
    MarkdownCutFinder cuts_;
    qsizetype nextCut_ = -1;          // -1: the rest is one chunk
    QByteArrayView nextCutTableHead_; // nextCut_ is a table cut: the table's first two lines
    int nextCutTableRows_ = 0;        // and its rows before the cut
    bool nextCutChecksList_ = false;  // see MarkdownCutFinder::mayContinueList
    bool nextCutListTight_ = false;   // and restOfListIsTight
    int nextCutList_ = 0;             // check() found the list goes on: 1 tight, 2 loose
    int continuedList_ = 0;           // the chunk at position_ continues a list: 1 tight, 2 loose
    QByteArray continuedHead_;        // the chunk at position_ continues a table with this head
    int continuedRows_ = 0;           // of which so many rows came before
    qsizetype position_ = 0;
    int linesBefore_ = 0; // line breaks before position_
    bool parsedAny_ = false;
    bool firstIsShort_ = false; // the first chunk ends at a cut
    bool readAny_ = false;      // the reader's

    Chunk current_; // the reader's

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> ready_; // parsed, not yet read; at most maxChunksAhead
    std::vector<Chunk> done_; // read, to be freed by the worker
    bool parsingDone_ = false;
    bool closing_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

} // namespace orvantel
