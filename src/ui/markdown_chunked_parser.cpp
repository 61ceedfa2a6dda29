/*
 * Hands out a document's trees one chunk at a time, parsed by a worker ahead of the reader or,
 * without one, inside next(). With a worker, a tree travels from ready_ through current_ to done_,
 * where the worker collects it to free it. mutex_ guards both queues, the flags and error_, and
 * changed_ wakes whichever side waits.
 */
#include "ui/markdown_chunked_parser.h"

#include "ui/markdown_chunks.h"

#include <system_error>

namespace orvantel {

ChunkedMarkdownParser::ChunkedMarkdownParser(QByteArrayView utf8, MarkdownChunkSizes sizes, Threading threading)
    : utf8_(utf8), cuts_(markdownCutCandidates(utf8, sizes.first, sizes.others)) {
    // hardware_concurrency() may return 0 for unknown, which also keeps parsing on the reader's
    // thread.
    if (threading == Threading::SameThread || cuts_.empty() || std::thread::hardware_concurrency() < 2)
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
        // Trees left over go to the worker too, which returns only once done_ is empty.
        if (current_)
            done_.push_back(std::move(current_));
        for (MarkdownTree& tree : ready_)
            done_.push_back(std::move(tree));
        ready_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

cmark_node* ChunkedMarkdownParser::next() {
    if (!worker_.joinable()) {
        current_.reset();
        if (!morePending())
            return nullptr;
        current_ = parseChunk();
        return current_.get();
    }

    std::unique_lock lock(mutex_);
    if (current_) {
        done_.push_back(std::move(current_));
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || parsingDone_; });
    // Chunks parsed before a failure are still delivered; the error comes after them, and only
    // once.
    if (ready_.empty()) {
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return nullptr;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return current_.get();
}

// Parses from the current position to the next cut; when the chunk before that cut ends inside
// an open block, the rest of the document becomes one chunk instead.
MarkdownTree ChunkedMarkdownParser::parseChunk() {
    const qsizetype start = position_;
    // With cuts at 100 and 200 in 250 bytes, the chunks are 0-100, 100-200 and 200-250; if the
    // second ends inside an open block, it becomes 100-250.
    qsizetype end = nextCut_ < cuts_.size() ? cuts_[nextCut_++] : utf8_.size();
    MarkdownTree tree = parseMarkdown(utf8_.sliced(start, end - start));
    if (end < utf8_.size() && endsInsideOpenBlock(tree.get(), utf8_.sliced(start, end - start))) {
        tree.reset();
        end = utf8_.size();
        nextCut_ = cuts_.size();
        tree = parseMarkdown(utf8_.sliced(start));
    }
    position_ = end;
    // Lets an empty document yield one tree before morePending() turns false.
    parsedAny_ = true;
    return tree;
}

void ChunkedMarkdownParser::work() {
    std::vector<MarkdownTree> garbage;
    try {
        while (morePending()) {
            MarkdownTree tree = parseChunk();
            {
                const std::lock_guard lock(mutex_);
                if (closing_)
                    break;
                ready_.push_back(std::move(tree));
                // Only swapped under the lock; freeing waits until after it, so the reader is not
                // held up.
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
        // Set after error_, so a reader woken by it finds the error in place.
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
