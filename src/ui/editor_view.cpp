#include "ui/editor_view.h"

#include "document/secret_string.h"
#include "ui/raw_text_runs.h"
#include "ui/search_highlights.h"
#include "ui/text_fill.h"
#include "ui/wait_cursor.h"
#include "ui/widget_appearance.h"
#include "ui/wrapping_text_layout.h"

#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvantel {

EditorTextSync::EditorTextSync(EditorTextBinding text, QObject* owner) : QObject(owner), text_(std::move(text)) {}

void EditorTextSync::textDidChange(QObject* sender) {
    auto* textView = qobject_cast<QPlainTextEdit*>(sender);
    if (!textView || !text_.setSource)
        return;
    auto [source, pieces] = sourcesOf(*textView);
    knownRevision_ = text_.setSource(std::move(source), std::move(pieces));
}

std::pair<std::function<QString()>, TextPieces> EditorTextSync::sourcesOf(QPlainTextEdit& textView) const {
    // The text is read from the document only when somebody asks for it, not on every keystroke;
    // while a fill runs, its remainder follows the document's text.
    QPointer<QTextDocument> document(textView.document());
    QPointer<TextFill> fill(fill_);
    const LineBreaks breaks = lineBreaks_;
    auto whole = [document, fill, breaks] {
        QString text = document ? documentText(*document, breaks) : QString();
        if (fill && fill->isFilling())
            text += fill->remainder();
        return text;
    };
    auto pieces = [document, fill, breaks](const std::function<bool(QStringView)>& piece) {
        bool more = true;
        if (document)
            documentTextPieces(*document, breaks, [&](QStringView text) { return more = piece(text); });
        if (!fill || !fill->isFilling())
            return;
        constexpr qsizetype pieceLength = 64 * 1024;
        for (QStringView rest = fill->remainder(); more && !rest.isEmpty();
             rest = rest.sliced(std::min(pieceLength, rest.size())))
            more = piece(rest.first(std::min(pieceLength, rest.size())));
    };
    return {std::move(whole), std::move(pieces)};
}

void EditorTextSync::takeOverText(QPlainTextEdit& textView, TextFill& fill, quint64 revision) {
    fill_ = &fill;
    knownRevision_ = revision;
    if (!text_.takeOver)
        return;
    auto [source, pieces] = sourcesOf(textView);
    text_.takeOver(revision, std::move(source), std::move(pieces));
}

void EditorTextSync::releaseTextSource() {
    if (knownRevision_ && text_.releaseSource)
        text_.releaseSource(*knownRevision_);
}

namespace {

constexpr char16_t beginningOfFrame = 0xFDD0; // QTextBeginningOfFrame, a block boundary to the view
constexpr char16_t endOfFrame = 0xFDD1;       // QTextEndOfFrame

// Writes `lineBreak` at `at`: never more than two units.
char16_t* writeBreak(char16_t* at, LineBreak lineBreak) {
    switch (lineBreak) {
    case LineBreak::lf:
        break;
    case LineBreak::crlf:
        *at++ = u'\r';
        break;
    case LineBreak::cr:
        *at++ = u'\r';
        return at;
    case LineBreak::paragraphSeparator:
        *at++ = QChar::ParagraphSeparator;
        return at;
    case LineBreak::beginningOfFrame:
        *at++ = beginningOfFrame;
        return at;
    case LineBreak::endOfFrame:
        *at++ = endOfFrame;
        return at;
    }
    *at++ = u'\n';
    return at;
}

LineBreak breakOf(const QTextBlock& block, LineBreak usual) {
    const int state = block.userState();
    return state >= int(LineBreak::lf) && state <= int(LineBreak::endOfFrame) ? LineBreak(state) : usual;
}

// Most runs of a document are a line's text or its break alone, so a run is checked whole, eight
// units at a time (the compiler does not vectorise the plain loop), before it is copied.
bool holdsBlockSeparator(const char16_t* text, std::size_t length) {
    using Units = std::uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t unitsPerStep = sizeof(Units) / sizeof(char16_t);
    constexpr std::uint16_t s = QChar::ParagraphSeparator;
    constexpr Units separators = {s, s, s, s, s, s, s, s};
    std::size_t at = 0;
    for (; at + unitsPerStep <= length; at += unitsPerStep) {
        Units units;
        std::memcpy(&units, text + at, sizeof units);
        const auto hits = units == separators;
        std::uint64_t lanes[2];
        std::memcpy(lanes, &hits, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0)
            return true;
    }
    for (; at < length; ++at)
        if (text[at] == s)
            return true;
    return false;
}

} // namespace

QString documentText(const QTextDocument& document, LineBreaks breaks) {
    if (!breaks.marked) {
        // toPlainText() would also turn no-break spaces into spaces and line separators into "\n".
        QString text = document.toRawText();
        char16_t ending[2];
        const auto length = writeBreak(ending, breaks.usual) - ending;
        if (length == 1)
            text.replace(QChar::ParagraphSeparator, QChar(ending[0]));
        else
            text.replace(QChar::ParagraphSeparator, QString::fromUtf16(ending, length));
        return text;
    }
    QString text;
    text.reserve(document.characterCount() + document.blockCount());
    documentTextPieces(document, breaks, [&](QStringView piece) {
        text += piece;
        return true;
    });
    return text;
}

void documentTextPieces(const QTextDocument& document, LineBreaks breaks,
                        const std::function<bool(QStringView)>& piece) {
    // Read from the document's own storage, not from a copy of the whole text; the line breaks are
    // made while the runs are copied into one piece, which stays in the cache and is reused. The
    // k-th block separator in the storage ends the k-th block, so a walk along the blocks beside
    // the runs finds each line's own break.
    constexpr qsizetype pieceLength = 64 * 1024;
    QString text(pieceLength + 2, Qt::Uninitialized); // room for a line break past the end
    char16_t* const start = reinterpret_cast<char16_t*>(text.data());
    char16_t* at = start;
    bool more = true;
    QTextBlock block = document.begin();
    bool afterLoneCr = false; // "\r" then "\n" would read back as one line break
    forEachRawTextRun(document, [&](QStringView run) {
        const char16_t* from = run.utf16();
        const char16_t* const end = from + run.size();
        while (from != end) {
            const std::size_t room = std::size_t(start + pieceLength - at);
            std::size_t length = std::min(room, std::size_t(end - from));
            if (!holdsBlockSeparator(from, length)) {
                at = std::copy_n(from, length, at);
                afterLoneCr = false;
            } else {
                length = std::max<std::size_t>(1, length / 2); // a break may take two units
                for (const char16_t c : std::span(from, length)) {
                    if (c != QChar::ParagraphSeparator) {
                        *at++ = c;
                        afterLoneCr = false;
                    } else if (breaks.marked) {
                        LineBreak lineBreak = breakOf(block, breaks.usual);
                        if (afterLoneCr && lineBreak == LineBreak::lf && block.userState() == -1)
                            lineBreak = LineBreak::cr; // an empty line typed after a lone "\r" stays a line
                        at = writeBreak(at, lineBreak);
                        afterLoneCr = lineBreak == LineBreak::cr;
                        block = block.next();
                    } else {
                        at = writeBreak(at, breaks.usual);
                    }
                }
            }
            from += length;
            if (at >= start + pieceLength) {
                more = piece(QStringView(start, at));
                at = start;
                if (!more)
                    return false;
            }
        }
        return true;
    });
    if (more && at != start)
        piece(QStringView(start, at));
    wipeString(text);
}

namespace {

// Calls `found` with each line break of `text`, in order, "\r\n" as one.
template <typename Found>
void forEachLineBreak(QStringView text, Found found) {
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = begin + text.size();
    for (const char16_t* at = begin; at != end; ++at) {
        const char16_t c = *at;
        if (c > u'\r' && c < QChar::ParagraphSeparator) // most characters, at a glance
            continue;
        if (c == u'\n')
            found(LineBreak::lf);
        else if (c == u'\r')
            found(at + 1 != end && at[1] == u'\n' ? (++at, LineBreak::crlf) : LineBreak::cr);
        else if (c == QChar::ParagraphSeparator)
            found(LineBreak::paragraphSeparator);
        else if (c == beginningOfFrame)
            found(LineBreak::beginningOfFrame);
        else if (c == endOfFrame)
            found(LineBreak::endOfFrame);
    }
}

// Whether `text` holds a block boundary other than "\n": one pass, eight units a step, since an
// opened text goes through it before its first screen shows.
bool holdsOtherBreaks(QStringView text) {
    using Units = std::uint16_t __attribute__((vector_size(16)));
    constexpr std::size_t unitsPerStep = sizeof(Units) / sizeof(char16_t);
    const auto all = [](char16_t c) { return Units{c, c, c, c, c, c, c, c}; };
    const Units cr = all(u'\r'), paragraph = all(QChar::ParagraphSeparator), frameStart = all(beginningOfFrame),
                frameEnd = all(endOfFrame);
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
    const std::size_t length = std::size_t(text.size());
    std::size_t at = 0;
    for (; at + unitsPerStep <= length; at += unitsPerStep) {
        Units step;
        std::memcpy(&step, units + at, sizeof step);
        const auto hits = (step == cr) | (step == paragraph) | (step == frameStart) | (step == frameEnd);
        std::uint64_t lanes[2];
        std::memcpy(lanes, &hits, sizeof lanes);
        if ((lanes[0] | lanes[1]) != 0)
            return true;
    }
    for (; at < length; ++at)
        if (units[at] == u'\r' || units[at] == QChar::ParagraphSeparator || units[at] == beginningOfFrame
            || units[at] == endOfFrame)
            return true;
    return false;
}

} // namespace

LineBreaks lineBreaksOf(QStringView text) {
    // The characters QTextCursor::insertText() turns into a block boundary, "\r\n" as one.
    // Most texts have "\n" alone.
    if (!holdsOtherBreaks(text))
        return {};
    std::size_t counts[int(LineBreak::endOfFrame) + 1] = {};
    forEachLineBreak(text, [&](LineBreak found) { ++counts[int(found)]; });
    LineBreaks breaks;
    for (const LineBreak candidate : {LineBreak::crlf, LineBreak::cr})
        if (counts[int(candidate)] > counts[int(breaks.usual)])
            breaks.usual = candidate;
    for (std::size_t kind = 0; kind != std::size(counts); ++kind)
        breaks.marked = breaks.marked || (counts[kind] != 0 && kind != std::size_t(breaks.usual));
    return breaks;
}

void markLineBreaks(QTextBlock first, QStringView text, LineBreaks breaks) {
    QTextBlock block = first;
    forEachLineBreak(text, [&](LineBreak lineBreak) {
        if (!block.isValid())
            return;
        block.setUserState(lineBreak == breaks.usual ? -1 : int(lineBreak));
        block = block.next();
    });
}

LineBreaks markLineBreaks(QTextDocument& document, QStringView text) {
    const LineBreaks breaks = lineBreaksOf(text);
    if (breaks.marked)
        markLineBreaks(document.begin(), text, breaks);
    return breaks;
}

EditorView::EditorView(EditorTextBinding text, qreal fontSize, QWidget* parent)
    : QPlainTextEdit(parent), textSync_(new EditorTextSync(std::move(text), this)), fill_(new TextFill(*this)) {
    // Before anything else touches the document: Qt's own layout would pause on keystrokes in
    // large documents to find their widest line, which a wrapping editor never needs.
    auto* textDocument = new QTextDocument(this);
    textDocument->setDocumentLayout(new WrappingTextLayout(textDocument));
    textDocument->documentLayout()->setPaintDevice(viewport());
    setDocument(textDocument);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(tr("Editor"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(qRound(fontSize)); // a point of the design is one logical pixel
    setFont(font);
    document()->setDocumentMargin(8); // room around the text at 14 points, as a text view has
    setUndoRedoEnabled(true);

    connect(textDocument, &QTextDocument::contentsChange, this, &EditorView::keepLineBreaks);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!fill_->isInserting())
            textSync_->textDidChange(this);
    });
    connect(fill_, &TextFill::advanced, this, [this] {
        if (!searchString_.isEmpty() && visibleBlocks() != highlightedBlocks_)
            highlightMatches();
    });
    // Edits are followed by an update; scrolling and resizing bring other blocks into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &EditorView::followViewport);
}

EditorView::~EditorView() { textSync_->releaseTextSource(); }

void EditorView::keepLineBreaks(int position, int /*charsRemoved*/, int charsAdded) {
    // Qt keeps a block's user state with the first of the blocks a new line break splits it into,
    // though the break that ended the line now ends the last of them: the line break typed is the
    // one at the caret. Moved there, every break the user did not touch stays where it was.
    if (fill_->isInserting()) {
        blockCount_ = document()->blockCount();
        return;
    }
    if (!textSync_->lineBreaks().marked)
        return;
    const int blocks = document()->blockCount();
    const int added = blocks - blockCount_;
    blockCount_ = blocks;
    if (added <= 0)
        return; // no new line break: every mark is where it was
    QTextBlock first = document()->findBlock(position);
    QTextBlock last = document()->findBlock(position + charsAdded);
    // A block's layout that set its own formats (colour emoji) leaves a change that Qt announces
    // only with the next edit, merged with it into one wider range: the caret, after what was
    // typed or pasted, then tells where the new line breaks are.
    if (!first.isValid() || !last.isValid() || last.blockNumber() - first.blockNumber() != added) {
        last = textCursor().block();
        first = document()->findBlockByNumber(last.blockNumber() - added);
    }
    if (!first.isValid() || !last.isValid() || first == last)
        return;
    last.setUserState(first.userState());
    first.setUserState(-1);
}

void EditorView::updateView(const QString& searchString) {
    const EditorTextBinding& text = textSync_->text();
    const quint64 revision = text.revision ? text.revision() : 0;
    if (textSync_->knownRevision() != revision) {
        // The text changed elsewhere (a document opened, a reset): replace it all; caret, scroll
        // position and undo history start afresh. The view takes the text over from the state,
        // which reads it back from here, so a large text is neither copied nor wiped twice.
        QString replacement = text.get ? text.get() : QString();
        const LineBreaks breaks = lineBreaksOf(replacement);
        textSync_->setLineBreaks(breaks);
        textSync_->takeOverText(*this, *fill_, revision);
        const WaitCursor busy; // the first slices go in now
        fill_->start(std::move(replacement), breaks);
    }
    searchString_ = searchString;
    highlightMatches();
}

bool EditorView::isFilling() const { return fill_->isFilling(); }

QMimeData* EditorView::createMimeDataFromSelection() const {
    QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
    // A selection up to the end of the text that is in takes in the text still to come.
    const QTextCursor cursor = textCursor();
    if (data && fill_->isFilling() && cursor.selectionEnd() == document()->characterCount() - 1) {
        QString text = data->text();
        text += fill_->remainder();
        data->setText(text);
    }
    return data;
}

bool EditorView::selectsTheRest() const {
    const QTextCursor cursor = textCursor();
    return fill_->isFilling() && cursor.hasSelection() && cursor.selectionEnd() == document()->characterCount() - 1;
}

void EditorView::editCoveringTheRest() {
    // A selection up to the end of the text that is in holds the text still to come (Copy takes
    // it too), so typing over it or deleting it takes that text as well, and Undo brings all of it
    // back: the rest goes in first, the selection growing with it.
    if (!selectsTheRest())
        return;
    const WaitCursor busy;
    fill_->finish();
}

void EditorView::keyPressEvent(QKeyEvent* event) {
    // The end of the document is where the text ends, not where the fill has got to.
    if (fill_->isFilling()
        && (event->matches(QKeySequence::MoveToEndOfDocument) || event->matches(QKeySequence::SelectEndOfDocument))) {
        const WaitCursor busy;
        fill_->finish();
    }
    const bool edits = !event->text().isEmpty() || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete
                       || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste);
    if (edits)
        editCoveringTheRest();
    QPlainTextEdit::keyPressEvent(event);
}

void EditorView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        editCoveringTheRest();
    QPlainTextEdit::inputMethodEvent(event);
}

QList<TextMatch> EditorView::highlightedRanges() const {
    QList<TextMatch> ranges;
    for (const QTextEdit::ExtraSelection& selection : extraSelections()) {
        const int start = selection.cursor.selectionStart();
        ranges.append({start, selection.cursor.selectionEnd() - start});
    }
    return ranges;
}

EditorView::BlockRange EditorView::visibleBlocks() const {
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return {};
    BlockRange range{block.blockNumber(), block.blockNumber()};
    const QPointF offset = contentOffset();
    const qreal bottom = viewport()->rect().bottom();
    for (block = block.next(); block.isValid(); block = block.next()) {
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            break;
        range.last = block.blockNumber();
    }
    return range;
}

void EditorView::highlightMatches() {
    const BlockRange range = visibleBlocks();
    QList<TextMatch> matches;
    if (!searchString_.isEmpty() && range.first >= 0) {
        const TextSearch search(searchString_);
        QTextDocument* doc = document();
        const QTextBlock first = doc->findBlockByNumber(range.first);
        const QTextBlock last = doc->findBlockByNumber(range.last);
        if (spansLines(searchString_)) {
            // Such a match may start on an earlier line, so only a scan from the start finds it.
            const qsizetype begin = first.position();
            const qsizetype end = last.position() + last.length();
            for (const TextMatch& match : search.all(documentText(*doc))) {
                if (match.position >= end)
                    break;
                if (match.position + match.length > begin)
                    matches.append(match);
            }
        } else {
            for (QTextBlock block = first; block.isValid() && block.blockNumber() <= range.last; block = block.next())
                matches.append(matchesInBlock(block, search));
        }
    }
    highlightedBlocks_ = range;
    // Setting the selections requests a viewport update, which must not start another round.
    const QScopedValueRollback<bool> highlighting(highlighting_, true);
    setExtraSelections(highlightSelections(document(), matches, systemYellow(palette())));
}

void EditorView::followViewport() {
    if (!highlighting_ && !searchString_.isEmpty() && visibleBlocks() != highlightedBlocks_)
        highlightMatches();
}

bool EditorView::canInsertFromMimeData(const QMimeData* source) const {
    // Dropped files are documents to open, which the window handles, not text to insert.
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
            return false;
    }
    return source->hasText() || source->hasHtml();
}

void EditorView::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source))
        return;
    // Styled text arrives as its characters only, in the editor's own font.
    const QString text = source->hasText() ? source->text()
                                           : QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    editCoveringTheRest();
    QTextCursor cursor = textCursor();
    cursor.insertText(text, QTextCharFormat());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void EditorView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    followViewport();
}

void EditorView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !searchString_.isEmpty())
        highlightMatches();
}

} // namespace orvantel
