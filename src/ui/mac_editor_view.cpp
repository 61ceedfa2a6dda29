#include "ui/mac_editor_view.h"

#include "document/secret_string.h"
#include "ui/search_highlights.h"
#include "ui/wait_cursor.h"
#include "ui/widget_appearance.h"
#include "ui/wrapping_text_layout.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace orvantel {

Coordinator::Coordinator(EditorTextBinding text, QObject* owner) : QObject(owner), text_(std::move(text)) {}

void Coordinator::textDidChange(QObject* sender) {
    auto* textView = qobject_cast<QPlainTextEdit*>(sender);
    if (!textView || !text_.setSource)
        return;
    // The text is read from the document only when somebody asks for it, not on every keystroke.
    QPointer<QTextDocument> document(textView->document());
    const bool crlf = usesCrlf_;
    knownRevision_ = text_.setSource([document, crlf] { return document ? documentText(*document, crlf) : QString(); },
                                     [document, crlf](const std::function<bool(QStringView)>& piece) {
                                         if (document)
                                             documentTextPieces(*document, crlf, piece);
                                     });
}

void Coordinator::releaseTextSource() {
    if (knownRevision_ && text_.releaseSource)
        text_.releaseSource(*knownRevision_);
}

QString documentText(const QTextDocument& document, bool crlf) {
    // toPlainText() would also turn no-break spaces into spaces and line separators into "\n".
    QString text = document.toRawText();
    if (crlf)
        text.replace(QString(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    else
        text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void documentTextPieces(const QTextDocument& document, bool crlf, const std::function<bool(QStringView)>& piece) {
    // One copy of the text in the document's own form is the fastest read Qt offers (a selection's
    // or a block's text costs several times as much); the line breaks and the UTF-8 are made a
    // piece at a time from it, so no second whole copy exists.
    QString raw = document.toRawText();
    constexpr qsizetype pieceLength = 64 * 1024;
    QString text;
    text.reserve(2 * pieceLength);
    for (qsizetype at = 0; at < raw.size(); at += pieceLength) {
        text.append(QStringView(raw).sliced(at, std::min(pieceLength, raw.size() - at)));
        if (crlf)
            text.replace(QString(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
        else
            text.replace(QChar::ParagraphSeparator, u'\n');
        const bool more = piece(text);
        overwriteCharacters(text);
        text.resize(0); // keeps the buffer for the next piece
        if (!more)
            break;
    }
    wipeString(text);
    wipeString(raw);
}

bool usesCrlfThroughout(const QString& text) {
    const qsizetype breaks = text.count(u'\n') + text.count(u'\r');
    const qsizetype crlfs = text.count(u"\r\n");
    return crlfs > 0 && breaks == 2 * crlfs;
}

MacEditorView::MacEditorView(EditorTextBinding text, qreal fontSize, QWidget* parent)
    : QPlainTextEdit(parent), coordinator_(new Coordinator(std::move(text), this)) {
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

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!replacingText_)
            coordinator_->textDidChange(this);
    });
    // Edits are followed by an update; scrolling and resizing bring other blocks into view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MacEditorView::followViewport);
}

MacEditorView::~MacEditorView() {
    coordinator_->releaseTextSource();
}

void MacEditorView::updateView(const QString& searchString) {
    const EditorTextBinding& text = coordinator_->text();
    const quint64 revision = text.revision ? text.revision() : 0;
    if (coordinator_->knownRevision() != revision) {
        // The text changed elsewhere (a document opened, a reset): replace it all; caret, scroll
        // position and undo history start afresh.
        const WaitCursor busy; // laying out a large document takes seconds
        {
            const QScopedValueRollback<bool> replacing(replacingText_, true);
            const QString replacement = text.get ? text.get() : QString();
            coordinator_->setUsesCrlf(usesCrlfThroughout(replacement));
            setPlainText(replacement);
        }
        coordinator_->setKnownRevision(revision);
    }
    searchString_ = searchString;
    highlightMatches();
}

QList<TextMatch> MacEditorView::highlightedRanges() const {
    QList<TextMatch> ranges;
    for (const QTextEdit::ExtraSelection& selection : extraSelections()) {
        const int start = selection.cursor.selectionStart();
        ranges.append({start, selection.cursor.selectionEnd() - start});
    }
    return ranges;
}

MacEditorView::BlockRange MacEditorView::visibleBlocks() const {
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

void MacEditorView::highlightMatches() {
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

void MacEditorView::followViewport() {
    if (!highlighting_ && !searchString_.isEmpty() && visibleBlocks() != highlightedBlocks_)
        highlightMatches();
}

bool MacEditorView::canInsertFromMimeData(const QMimeData* source) const {
    // Dropped files are documents to open, which the window handles, not text to insert.
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
            return false;
    }
    return source->hasText() || source->hasHtml();
}

void MacEditorView::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source))
        return;
    // Styled text arrives as its characters only, in the editor's own font.
    const QString text = source->hasText() ? source->text() : QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    QTextCursor cursor = textCursor();
    cursor.insertText(text, QTextCharFormat());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MacEditorView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    followViewport();
}

void MacEditorView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !searchString_.isEmpty())
        highlightMatches();
}

} // namespace orvantel
