#include "markdown/markdown_chunked_parser.h"

#include <cmark-gfm.h>

#include <QThread>

#include <memory>
#include <system_error>
#include <utility>

namespace orvantel {

const QString* preparedLiteral(cmark_node* node) {
    return static_cast<const QString*>(cmark_node_get_user_data(node));
}

ChunkedMarkdownParser::ChunkedMarkdownParser(QByteArrayView utf8, MarkdownChunkSizes sizes, Threading threading,
                                             MarkdownLiteralPreparer preparer)
    : utf8_(utf8), preparer_(preparer), cuts_(utf8, sizes.first, sizes.others), nextCut_(cuts_.next()) {
    // Counts the processors this process may run on, unlike std::thread::hardware_concurrency.
    firstIsShort_ = nextCut_ >= 0;
    static const bool severalProcessors = QThread::idealThreadCount() > 1;
    const bool oneChunk = nextCut_ < 0 && (threading != Threading::Background || utf8.size() <= sizes.first);
    if (threading == Threading::SameThread || oneChunk || !severalProcessors)
        return;
    try {
        worker_ = std::thread(&ChunkedMarkdownParser::work, this);
    } catch (const std::system_error&) {
        // No thread to be had: the reader parses each chunk itself.
    }
}

ChunkedMarkdownParser::~ChunkedMarkdownParser() {
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        if (current_.tree)
            done_.push_back(std::move(current_));
        for (Chunk& chunk : ready_)
            done_.push_back(std::move(chunk));
        ready_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

bool ChunkedMarkdownParser::wouldWait() {
    if (!worker_.joinable() || (!readAny_ && firstIsShort_))
        return false;
    const std::lock_guard lock(mutex_);
    return ready_.empty() && !parsingDone_;
}

cmark_node* ChunkedMarkdownParser::next() {
    readAny_ = true;
    if (!worker_.joinable()) {
        current_ = Chunk();
        if (!morePending())
            return nullptr;
        current_ = parseChunk();
        return current_.tree.get();
    }

    std::unique_lock lock(mutex_);
    if (current_.tree) {
        done_.push_back(std::move(current_));
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || parsingDone_; });
    if (ready_.empty()) {
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return nullptr;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return current_.tree.get();
}

// Parses from the current position to the next cut; when the chunk before that cut ends inside
// an open block, the rest of the document becomes one chunk instead.
ChunkedMarkdownParser::Chunk ChunkedMarkdownParser::parseChunk() {
    const qsizetype start = position_;
    qsizetype end = nextCut_ >= 0 ? nextCut_ : utf8_.size();
    MarkdownTree tree = parseMarkdown(utf8_.sliced(start, end - start));
    if (nextCut_ >= 0 && endsInsideOpenBlock(tree.get(), utf8_.sliced(start, end - start))) {
        tree.reset();
        end = utf8_.size();
        nextCut_ = -1;
        tree = parseMarkdown(utf8_.sliced(start));
    } else if (nextCut_ >= 0) {
        nextCut_ = cuts_.next();
    }
    position_ = end;
    parsedAny_ = true;

    Chunk chunk{std::move(tree), {}};
    if (preparer_) {
        const std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> iter(cmark_iter_new(chunk.tree.get()), cmark_iter_free);
        QString text;
        for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
             event = cmark_iter_next(iter.get())) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER && preparer_(node, text)) {
                chunk.literals.push_back(std::move(text));
                cmark_node_set_user_data(node, &chunk.literals.back());
            }
        }
    }
    return chunk;
}

void ChunkedMarkdownParser::work() {
    std::vector<Chunk> garbage;
    try {
        while (morePending()) {
            Chunk chunk = parseChunk();
            {
                const std::lock_guard lock(mutex_);
                if (closing_)
                    break;
                ready_.push_back(std::move(chunk));
                garbage.swap(done_);
            }
            changed_.notify_all();
            garbage.clear();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        parsingDone_ = true;
    }
    changed_.notify_all();

    // Free the trees the reader hands back, outside the lock, until it is gone.
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !done_.empty() || closing_; });
            if (done_.empty())
                return;
            garbage.swap(done_);
        }
        garbage.clear();
    }
}

} // namespace orvantel
