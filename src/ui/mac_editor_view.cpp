#include "ui/mac_editor_view.h"

#include "document/secret_string.h"
#include "ui/raw_text_runs.h"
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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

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

namespace {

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

void documentTextPieces(const QTextDocument& document, bool crlf, const std::function<bool(QStringView)>& piece) {
    // Read from the document's own storage, not from a copy of the whole text; the line breaks are
    // made while the runs are copied into one piece, which stays in the cache and is reused.
    constexpr qsizetype pieceLength = 64 * 1024;
    QString text(pieceLength + 2, Qt::Uninitialized); // room for a line break past the end
    char16_t* const start = reinterpret_cast<char16_t*>(text.data());
    char16_t* at = start;
    bool more = true;
    forEachRawTextRun(document, [&](QStringView run) {
        const char16_t* from = run.utf16();
        const char16_t* const end = from + run.size();
        while (from != end) {
            const std::size_t room = std::size_t(start + pieceLength - at);
            const std::size_t length = std::min(room, std::size_t(end - from));
            if (!holdsBlockSeparator(from, length)) {
                at = std::copy_n(from, length, at);
            } else {
                for (const char16_t c : std::span(from, length)) {
                    if (c == QChar::ParagraphSeparator) {
                        if (crlf)
                            *at++ = u'\r';
                        *at++ = u'\n';
                    } else {
                        *at++ = c;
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

MacEditorView::~MacEditorView() { coordinator_->releaseTextSource(); }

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
    const QString text = source->hasText() ? source->text()
                                           : QTextDocumentFragment::fromHtml(source->html()).toPlainText();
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
