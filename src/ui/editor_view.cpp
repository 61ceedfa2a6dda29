#include "ui/editor_view.h"

#include "document/opened_text.h"
#include "ui/search_highlights.h"
#include "ui/text_fill.h"
#include "ui/utf8_line_breaks.h"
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
#include <vector>

namespace orvantel {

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

QMimeData* EditorView::createMimeDataFromSelection() const {
    QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
    // A selection up to the end of the text that is in takes in the text still to come.
    const QTextCursor cursor = textCursor();
    if (data && fill_->isFilling() && cursor.selectionEnd() == document()->characterCount() - 1) {
        QString text;
        text.reserve(data->text().size() + fill_->remainderLengthBound());
        text += data->text();
        // As Qt gives the part that is in: every line break a "\n", no-break spaces as spaces.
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
                case 0xFDD0: // a frame's start and end, block boundaries to the view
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
