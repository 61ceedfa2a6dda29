#include "markdown/markdown_chunked_parser.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QThread>

#include <algorithm>
#include <cstring>

#include <memory>
#include <system_error>
#include <utility>

namespace orvantel {

namespace {

// The user data of a table that continues the table of the tree before; literals' user data
// point to their prepared text, and a table has no literal.
const char continuationMark = 0;

bool isTable(cmark_node* node) {
    const char* type = node ? cmark_node_get_type_string(node) : nullptr;
    return type && std::strcmp(type, "table") == 0;
}

qsizetype childCount(cmark_node* node) {
    qsizetype count = 0;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        ++count;
    return count;
}

bool sameTableShape(cmark_node* a, cmark_node* b) {
    if (!isTable(a) || !isTable(b))
        return false;
    const int columns = cmark_gfm_extensions_get_table_columns(a);
    if (columns != cmark_gfm_extensions_get_table_columns(b))
        return false;
    const uint8_t* alignmentsA = cmark_gfm_extensions_get_table_alignments(a);
    const uint8_t* alignmentsB = cmark_gfm_extensions_get_table_alignments(b);
    return columns > 0 && alignmentsA && alignmentsB && std::equal(alignmentsA, alignmentsA + columns, alignmentsB);
}

} // namespace

const QString* preparedLiteral(cmark_node* node) { return static_cast<const QString*>(cmark_node_get_user_data(node)); }

bool continuesPreviousTree(cmark_node* block) { return cmark_node_get_user_data(block) == &continuationMark; }

ChunkedMarkdownParser::ChunkedMarkdownParser(QByteArrayView utf8, MarkdownChunkSizes sizes, Threading threading,
                                             MarkdownLiteralPreparer preparer)
    : utf8_(utf8), preparer_(preparer), cuts_(utf8, sizes.first, sizes.others, sizes.tableRowsPerCut) {
    // Counts the processors this process may run on, unlike std::thread::hardware_concurrency.
    static const bool severalProcessors = QThread::idealThreadCount() > 1;
    // Finding the first cut reads as far as the first block that may end a chunk, which in a
    // document of one long paragraph is all of it: when a look at the start finds none, the
    // worker that is sure to come looks on.
    constexpr qsizetype firstLook = 256 * 1024;
    if (threading == Threading::Background && severalProcessors && utf8.size() > firstLook
        && MarkdownCutFinder(utf8.first(firstLook), sizes.first, sizes.others, sizes.tableRowsPerCut).next() < 0) {
        try {
            worker_ = std::thread([this] {
                findNextCut();
                work();
            });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the reader finds the cut and parses each chunk itself.
        }
    }
    findNextCut();
    firstIsShort_ = nextCut_ >= 0;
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
    changed_.notify_all(); // room for the worker
    return current_.tree.get();
}

void ChunkedMarkdownParser::findNextCut() {
    nextCut_ = cuts_.next();
    nextCutTableHead_ = cuts_.tableHead();
    nextCutTableRows_ = cuts_.tableRowsBeforeCut();
    nextCutChecksList_ = cuts_.mayContinueList();
    nextCutListTight_ = cuts_.restOfListIsTight();
    nextCutList_ = 0;
}

// Whether `root`, the parsed `text` before nextCut_, may end there. An open fence or a table that
// is not the one the finder followed means the finder lost track of the blocks, so no later cut
// can be trusted either. A list that the line at the cut goes on with allows a list cut when it
// is known whether the whole list is loose: loose in this chunk, in an earlier one or across the
// cut, or else tight to its end (as the finder found); otherwise it only rules out this cut.
ChunkedMarkdownParser::Verdict ChunkedMarkdownParser::check(cmark_node* root, QByteArrayView text) {
    nextCutList_ = 0;
    if (endsInsideOpenBlock(root, text) || (nextCutTableRows_ > 0 && !tableGoesOn(root, continuedRows_)))
        return Verdict::NoMoreCuts;
    if (!nextCutChecksList_)
        return Verdict::Cut;
    const qsizetype lineEnd = utf8_.indexOf('\n', nextCut_);
    const QByteArrayView line = utf8_.sliced(nextCut_, (lineEnd < 0 ? utf8_.size() : lineEnd + 1) - nextCut_);
    bool looseAcross = false;
    switch (listAtCut(root, text, line, &looseAcross)) {
    case ListAtCut::Closed:
        return Verdict::Cut;
    case ListAtCut::Unclear:
        return Verdict::NextCut;
    case ListAtCut::GoesOn:
        break;
    }
    cmark_node* list = cmark_node_last_child(root);
    const bool looseBefore = continuedList_ == 2 && list == cmark_node_first_child(root);
    const bool loose = looseBefore || looseAcross || !cmark_node_get_list_tight(list);
    if (!loose && !nextCutListTight_)
        return Verdict::NextCut;
    nextCutList_ = loose ? 2 : 1;
    return Verdict::Cut;
}

// The text from `start` to `end`, after the head of the table it continues, if any, into `text`.
MarkdownTree ChunkedMarkdownParser::parseFrom(qsizetype start, qsizetype end, QByteArray& text) const {
    text = continuedHead_;
    text += utf8_.sliced(start, end - start);
    return parseMarkdown(text);
}

// Whether the table cut at nextCut_ is sound for `root`, the chunk before it: its last block is
// the table the cut finder followed, with the rows it counted (`rowsBefore` of them in earlier
// chunks when the chunk continues it), so that the table is still open at the cut in the whole
// document; and the finder's head lines, parsed alone, make a table of the same columns and
// alignments, so that after them the rows parse as in that table.
bool ChunkedMarkdownParser::tableGoesOn(cmark_node* root, int rowsBefore) const {
    cmark_node* table = cmark_node_last_child(root);
    if (!isTable(table))
        return false;
    const bool continued = !continuedHead_.isEmpty() && table == cmark_node_first_child(root);
    const qsizetype rows = continued ? rowsBefore + childCount(table) - 1 : childCount(table);
    if (rows != nextCutTableRows_)
        return false;
    const MarkdownTree head = parseMarkdown(nextCutTableHead_);
    cmark_node* headTable = cmark_node_first_child(head.get());
    return headTable && !cmark_node_next(headTable) && childCount(headTable) == 1 && sameTableShape(table, headTable);
}

// `root` was parsed after the head of the table that the tree before ends with: its first table
// goes on with that table's rows, without the repeated header, or holds only that header when the
// first line after the cut ended the table.
void ChunkedMarkdownParser::continueList(cmark_node* root) const {
    cmark_node* list = cmark_node_first_child(root);
    if (!list || cmark_node_get_type(list) != CMARK_NODE_LIST)
        return; // cannot be: the line at the cut is an item
    if (continuedList_ == 2)
        cmark_node_set_list_tight(list, 0);
    cmark_node_set_user_data(list, const_cast<char*>(&continuationMark));
}

void ChunkedMarkdownParser::continueTable(cmark_node* root) const {
    cmark_node* table = cmark_node_first_child(root);
    if (!isTable(table))
        return; // cannot be: the head alone makes a table
    if (childCount(table) < 2) {
        cmark_node_free(table); // unlinks it too
        return;
    }
    cmark_node_free(cmark_node_first_child(table));
    cmark_node_set_user_data(table, const_cast<char*>(&continuationMark));
}

// Parses from the current position to the next cut that check() allows. When it rules out all
// later cuts, or a few in a row, the rest of the document becomes one chunk instead.
ChunkedMarkdownParser::Chunk ChunkedMarkdownParser::parseChunk() {
    const qsizetype start = position_;
    QByteArray source;
    MarkdownTree tree;
    for (int tries = 0;; ++tries) {
        const qsizetype end = nextCut_ >= 0 ? nextCut_ : utf8_.size();
        tree.reset();
        tree = parseFrom(start, end, source);
        if (nextCut_ < 0)
            break;
        const Verdict verdict = check(tree.get(), source);
        if (verdict == Verdict::Cut)
            break;
        if (verdict == Verdict::NextCut && tries < 3) {
            findNextCut();
            continue;
        }
        nextCut_ = -1;
        nextCutTableRows_ = 0;
        nextCutChecksList_ = false;
        nextCutList_ = 0;
    }
    const qsizetype end = nextCut_ >= 0 ? nextCut_ : utf8_.size();
    const int lineOffset = linesBefore_ - int(continuedHead_.count('\n'));
    if (!continuedHead_.isEmpty())
        continueTable(tree.get());
    if (continuedList_ != 0)
        continueList(tree.get());
    continuedHead_.clear();
    continuedRows_ = 0;
    continuedList_ = 0;
    if (nextCut_ >= 0) {
        if (nextCutTableRows_ > 0) {
            continuedHead_ = nextCutTableHead_.toByteArray();
            continuedRows_ = nextCutTableRows_;
        }
        if (nextCutList_ == 2) // the whole list is loose, this part too
            cmark_node_set_list_tight(cmark_node_last_child(tree.get()), 0);
        continuedList_ = nextCutList_;
        findNextCut();
    }
    source.clear();
    linesBefore_ += int(utf8_.sliced(start, end - start).count('\n'));
    position_ = end;
    parsedAny_ = true;

    Chunk chunk{std::move(tree), {}, lineOffset};
    if (preparer_) {
        const std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> iter(cmark_iter_new(chunk.tree.get()),
                                                                      cmark_iter_free);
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

// Waits until the queue has room for one more chunk, freeing what the reader hands back
// meanwhile; false when the reader is gone.
bool ChunkedMarkdownParser::waitForRoom(std::vector<Chunk>& garbage) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return closing_ || !done_.empty() || ready_.size() < maxChunksAhead; });
            if (closing_)
                return false;
            if (done_.empty())
                return true;
            garbage.swap(done_);
        }
        garbage.clear();
    }
}

void ChunkedMarkdownParser::work() {
    std::vector<Chunk> garbage;
    try {
        while (morePending() && waitForRoom(garbage)) {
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
