#include "ui/editor_view.h"

#include "document/memory_room.h"
#include "document/opened_text.h"
#include "ui/search_highlights.h"
#include "ui/text_fill.h"
#include "ui/utf8_line_breaks.h"
#include "ui/wait_cursor.h"
#include "ui/widget_appearance.h"
#include "ui/wrapping_text_layout.h"

#include <QAbstractUndoItem>
#include <QApplication>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace orvantel {

namespace {

// Qt's undo stack brings back the characters of an edit, not the user states of the blocks it
// removed: a line break taken out by a join, and put back by Undo, would end its line with the
// text's most used ending instead of its own. An edit that may take out a line with a mark of its
// own carries one of these on the stack with it, which gives the marks back on Undo and sets them
// as the edit left them on Redo.
class LineBreakMarksItem : public QAbstractUndoItem {
public:
    LineBreakMarksItem(EditorView& view, EditorView::BlockMarks before,
                       std::shared_ptr<const EditorView::BlockMarks> after)
        : view_(&view), before_(std::move(before)), after_(std::move(after)) {}

    void undo() override {
        if (view_)
            view_->restoreMarksAfterChange(before_);
    }
    void redo() override {
        if (view_)
            view_->restoreMarksAfterChange(*after_);
    }

private:
    QPointer<EditorView> view_;
    EditorView::BlockMarks before_;
    std::shared_ptr<const EditorView::BlockMarks> after_; // known once the edit has been announced
};

EditorView::BlockMarks marksOf(const QTextDocument& document, int first, int last) {
    EditorView::BlockMarks marks{first, {}};
    for (QTextBlock block = document.findBlockByNumber(first); block.isValid() && block.blockNumber() <= last;
         block = block.next())
        marks.states.push_back(block.userState());
    return marks;
}

} // namespace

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
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &EditorView::scrollIntoTheRest);
}

EditorView::~EditorView() { textSync_->releaseTextSource(); }

void EditorView::restoreMarksAfterChange(const BlockMarks& marks) {
    marksToRestore_ = marks;
    // Undo and redo announce their change before they return; nothing is left for a later one.
    const auto forget = [this] { marksToRestore_ = BlockMarks(); };
    QMetaObject::invokeMethod(this, forget, Qt::QueuedConnection);
}

void EditorView::keepLineBreaks(int position, int /*charsRemoved*/, int charsAdded) {
    // Qt keeps a block's user state with the first of the blocks a new line break splits it into,
    // though the break that ended the line now ends the last of them: the line break typed is the
    // one at the caret. Moved there, every break the user did not touch stays where it was.
    if (fill_->isInserting()) {
        blockCount_ = document()->blockCount();
        return;
    }
    if (marksToRestore_.first >= 0) {
        // Undo or redo of an edit that carried its lines' marks: they are as it found or left them.
        blockCount_ = document()->blockCount();
        const BlockMarks marks = std::exchange(marksToRestore_, BlockMarks());
        QTextBlock block = document()->findBlockByNumber(marks.first);
        for (const int state : marks.states) {
            if (!block.isValid())
                break;
            block.setUserState(state);
            block = block.next();
        }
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

// Whether an edit that replaces the selection, or the key `key` (0: none), may take out a line
// break of a text where lines have marks.
bool EditorView::mayJoinMarkedLines(int key) const {
    if (!textSync_->lineBreaks().marked)
        return false;
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (cursor.hasSelection())
        return document()->findBlock(cursor.selectionStart()) != document()->findBlock(cursor.selectionEnd());
    return (key == Qt::Key_Backspace && cursor.atBlockStart() && block.previous().isValid())
           || (key == Qt::Key_Delete && cursor.atBlockEnd() && block.next().isValid());
}

// Runs `edit`, which replaces the selection or takes out the line break next to the caret, as one
// step of the undo stack with the marks of the lines it touches (see LineBreakMarksItem).
void EditorView::editKeepingMarks(const std::function<void()>& edit) {
    const QTextCursor cursor = textCursor();
    QTextDocument* doc = document();
    int first = doc->findBlock(cursor.selectionStart()).blockNumber();
    int last = doc->findBlock(cursor.selectionEnd()).blockNumber();
    if (!cursor.hasSelection()) {
        first = std::max(0, first - 1);
        last = std::min(doc->blockCount() - 1, last + 1);
    }
    BlockMarks before = marksOf(*doc, first, last);
    if (std::all_of(before.states.begin(), before.states.end(), [](int state) { return state == -1; })) {
        edit(); // nothing to bring back: Qt's undo, which merges typing, stays as it is
        return;
    }
    const int blocksBefore = doc->blockCount();
    const int stepsBefore = doc->availableUndoSteps();
    auto after = std::make_shared<BlockMarks>();
    QTextCursor step(doc);
    step.beginEditBlock();
    edit();
    // A key that turned out to change nothing (a shortcut) leaves the stack as it was.
    if (doc->availableUndoSteps() > stepsBefore)
        doc->appendUndoItem(new LineBreakMarksItem(*this, std::move(before), after));
    step.endEditBlock(); // keepLineBreaks places the marks of new lines here
    *after = marksOf(*doc, first, last + doc->blockCount() - blocksBefore);
}

void EditorView::updateView(const QString& searchString) {
    const EditorTextBinding& text = textSync_->text();
    const quint64 revision = text.revision ? text.revision() : 0;
    if (textSync_->knownRevision() != revision) {
        // The text changed elsewhere (a document opened, a reset): replace it all; caret, scroll
        // position and undo history start afresh. The view takes the text over from the state,
        // which reads it back from here, so a large text is neither copied nor wiped twice.
        // A text just opened is taken in UTF-8 as it was decrypted, and converted as it goes in.
        if (std::shared_ptr<OpenedText> opened = text.opened ? text.opened(revision) : nullptr) {
            const LineBreaks breaks = lineBreaksOfUtf8(opened->bytes());
            textSync_->setLineBreaks(breaks);
            textSync_->takeOverText(*this, *fill_, revision);
            const WaitCursor busy; // the first slices go in now
            fill_->start(std::move(opened), breaks);
        } else {
            QString replacement = text.get ? text.get() : QString();
            const LineBreaks breaks = lineBreaksOf(replacement);
            textSync_->setLineBreaks(breaks);
            textSync_->takeOverText(*this, *fill_, revision);
            const WaitCursor busy;
            fill_->start(std::move(replacement), breaks);
        }
    }
    searchString_ = searchString;
    highlightMatches();
}

bool EditorView::isFilling() const { return fill_->isFilling(); }

void EditorView::scrollIntoTheRest() {
    // While the text goes in, the scroll bar covers the lines still to come as well. Scrolled to
    // where they will be, the view waits for the text up to there, as it does for Ctrl+End; the
    // bar then goes where it was taken, now a line of text that is in.
    if (!fill_->isFilling())
        return;
    const auto* layout = qobject_cast<const WrappingTextLayout*>(document()->documentLayout());
    QScrollBar* bar = verticalScrollBar();
    const int target = bar->sliderPosition();
    const auto reached = [&] {
        return !layout || document()->lineCount() - layout->linesToCome() > target + bar->pageStep();
    };
    if (reached())
        return;
    const WaitCursor busy;
    fill_->fillUntil(reached);
    bar->setSliderPosition(std::min(target, bar->maximum()));
}

namespace {

// A selection's text as Qt copies a document's: every line break a "\n", no-break spaces as spaces.
void makeCopiedText(QString& text) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // a frame's start and end, block boundaries to the view
        case 0xFDD1:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
}

} // namespace

QMimeData* EditorView::createMimeDataFromSelection() const {
    // Plain text only. Qt's own offers HTML and OpenDocument of the selection too, and writes out
    // all three in full the first time any program asks for any of them: minutes and gigabytes
    // for a copy of a long text, and nothing a paste of plain text needs.
    const QTextCursor cursor = textCursor();
    QString text = cursor.selectedText();
    makeCopiedText(text);
    // A selection up to the end of the text that is in takes in the text still to come.
    if (fill_->isFilling() && cursor.selectionEnd() == document()->characterCount() - 1) {
        text.reserve(text.size() + fill_->remainderLengthBound());
        // The rest holds its own line endings: each goes as a "\n" too.
        bool afterCr = false;
        fill_->forEachRemainderPiece([&](QStringView piece) {
            for (const QChar c : piece) {
                const bool crlf = afterCr && c == u'\n';
                afterCr = c == u'\r';
                if (crlf)
                    continue;
                switch (c.unicode()) {
                case u'\r':
                case QChar::ParagraphSeparator:
                case QChar::LineSeparator:
                case 0xFDD0:
                case 0xFDD1:
                    text += u'\n';
                    break;
                case QChar::Nbsp:
                    text += u' ';
                    break;
                default:
                    text += c;
                }
            }
            return true;
        });
    }
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data.release();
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
    if (edits && !event->matches(QKeySequence::Paste) && mayJoinMarkedLines(event->key())) // a paste does it itself
        editKeepingMarks([this, event] { QPlainTextEdit::keyPressEvent(event); });
    else
        QPlainTextEdit::keyPressEvent(event);
}

void EditorView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        editCoveringTheRest();
    if (!event->commitString().isEmpty() && mayJoinMarkedLines(0))
        editKeepingMarks([this, event] { QPlainTextEdit::inputMethodEvent(event); });
    else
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
    // Qt's text document does not survive an allocation that fails while it takes a text in, so a
    // text that would not fit is not pasted: the document stays as it is, ready to save.
    const std::optional<std::uint64_t> left = addressSpaceLeft();
    if (left && editorInsertCost(text) > *left) {
        QMessageBox::warning(this, QApplication::applicationDisplayName(),
                             tr("There is not enough memory to paste this text."));
        return;
    }
    editCoveringTheRest();
    const auto insert = [this, &text] {
        QTextCursor cursor = textCursor();
        cursor.insertText(text, QTextCharFormat());
        setTextCursor(cursor);
    };
    if (mayJoinMarkedLines(0))
        editKeepingMarks(insert);
    else
        insert();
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
