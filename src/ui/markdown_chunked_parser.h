#pragma once

#include "ui/markdown_parser.h"

#include <QByteArrayView>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvantel {

// Parses a Markdown document as a sequence of trees whose top-level blocks, one tree after the
// other, are those of the whole document (cut where markdownCutCandidates allows). When the
// document can be cut and the machine has a second processor, a worker thread parses the chunks
// ahead of the reader and frees the trees it is done with, so that whatever the reader builds
// from one chunk overlaps the parsing of the next.
struct MarkdownChunkSizes {
    qsizetype first = 8 * 1024;
    qsizetype others = 64 * 1024;
};

class ChunkedMarkdownParser {
public:
    enum class Threading { Automatic, SameThread };

    // `utf8` must outlive the parser.
    explicit ChunkedMarkdownParser(QByteArrayView utf8, MarkdownChunkSizes sizes = MarkdownChunkSizes(),
                                   Threading threading = Threading::Automatic);
    ~ChunkedMarkdownParser();
    ChunkedMarkdownParser(const ChunkedMarkdownParser&) = delete;
    ChunkedMarkdownParser& operator=(const ChunkedMarkdownParser&) = delete;

    // The next tree, or null after the last one; there is always at least one. A tree stays
    // valid until the next call. Rethrows what parsing threw.
    cmark_node* next();

    bool usesWorker() const { return worker_.joinable(); }

private:
    bool morePending() const { return !parsedAny_ || position_ < utf8_.size(); }
    MarkdownTree parseChunk();
    void work();

    const QByteArrayView utf8_;
    const std::vector<qsizetype> cuts_;
    // Parsing state: the worker's alone while it runs, otherwise the reader's.
    std::size_t nextCut_ = 0;
    qsizetype position_ = 0;
    bool parsedAny_ = false;

    MarkdownTree current_; // the reader's

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<MarkdownTree> ready_;   // parsed, not yet read
    std::vector<MarkdownTree> done_;   // read, to be freed by the worker
    bool parsingDone_ = false;
    bool closing_ = false;
    std::exception_ptr error_;
    std::thread worker_;
};

} // namespace orvantel
