#include "markdown/emoji_runs.h"
#include "markdown/markdown_builder_p.h"

#include "markdown/markdown_chunked_parser.h"
#include "markdown/markdown_image_source.h"
#include "markdown/markdown_task_box.h"
#include "markdown/search_emphasis.h"

#include <QImageReader>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace orvantel::markdown_builder {
namespace {

const QUrl checkedBoxUrl(QStringLiteral("orvantel-task:checked"));
const QUrl openBoxUrl(QStringLiteral("orvantel-task:open"));

// HTML comments are no content: they go, each to its end marker or, without one, to the end of
// the HTML. "<!-->" and "<!--->" are whole (empty) comments, as browsers read them.
void removeHtmlComments(QString& html) {
    const QLatin1StringView open("<!--");
    const QLatin1StringView close("-->");
    for (qsizetype start = html.indexOf(open); start >= 0; start = html.indexOf(open, start)) {
        const qsizetype end = html.indexOf(close, start + 2);
        html.remove(start, end < 0 ? html.size() - start : end + close.size() - start);
    }
}

// The longest block of running text: a view lays out a block as a whole, and the time that takes
// grows with its length, so a longer paragraph goes on in further blocks.
constexpr qsizetype longBlockCharacters = 4096;

// How much of `text` fits in `room`: all of it, or up to the last space in the last quarter of the
// room, or else the room, never between the two halves of a surrogate pair.
qsizetype pieceLength(QStringView text, qsizetype room) {
    if (text.size() <= room)
        return text.size();
    if (room <= 0)
        return 0;
    for (qsizetype i = room - 1; i >= room * 3 / 4; --i) {
        if (text[i] == QLatin1Char(' '))
            return i + 1;
    }
    return text[room - 1].isHighSurrogate() && room > 1 ? room - 1 : room;
}

} // namespace

// Replaces one character by one, so the length stays the same. QTextDocument uses the replaced
// characters for its own structure: a paragraph separator in inserted text would start a new
// block.
void sanitize(QString& text, QChar lineBreak) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        case u'\r':
        case u'\n':
            c = lineBreak;
            break;
        case 0x2029: // paragraph separator
        case 0xFDD0: // start of frame
        case 0xFDD1: // end of frame
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
}

bool prepareLiteral(cmark_node* node, QString& text) {
    const cmark_node_type type = cmark_node_get_type(node);
    const bool block = type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK;
    if (!block && type != CMARK_NODE_TEXT && type != CMARK_NODE_HTML_INLINE && type != CMARK_NODE_CODE)
        return false;
    const char* literal = cmark_node_get_literal(node);
    text = QString::fromUtf8(literal ? literal : "");
    if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) {
        const qsizetype before = text.size();
        removeHtmlComments(text);
        // A block that was all comments shows nothing; the lines around a comment stay.
        if (text.size() != before && text.trimmed().isEmpty())
            text.clear();
        else if (text.size() != before && type == CMARK_NODE_HTML_BLOCK)
            text = text.trimmed();
    }
    if (block) {
        // The line break that ends the last line; an HTML block keeps no empty last lines.
        do {
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
        } while (type == CMARK_NODE_HTML_BLOCK && text.endsWith(QLatin1Char('\n')));
    }
    sanitize(text, block ? QChar(QChar::LineSeparator) : QChar(QLatin1Char(' ')));
    return true;
}

QString literalText(cmark_node* node) {
    if (const QString* prepared = preparedLiteral(node))
        return *prepared;
    QString text;
    prepareLiteral(node, text);
    return text;
}

// The flush must come before the push: flushText writes with the format on top, and the waiting
// text belongs to the old one.
void DocumentBuilder::pushFormat(const QTextCharFormat& format) {
    flushText();
    formats_.push_back(format);
}

void DocumentBuilder::pushDerived(Derived kind) {
    // A header cell's format derives from the block format whatever is open inline.
    const bool shared = formats_.size() == 1 || kind == Derived::HeaderCell;
    // A format derived from the block format differs only by kind and by whether a quote is open,
    // since enterQuote recolours the block format; hence two rows. Bold inside italic has two
    // formats on the stack, so it is built from the current one and not cached.
    std::optional<QTextCharFormat>& cached = derived_[quoteDepth_ > 0 ? 1 : 0][int(kind)];
    if (shared && cached) {
        pushFormat(*cached);
        return;
    }
    QTextCharFormat format = shared ? formats_.front() : currentFormat();
    switch (kind) {
    case Derived::Italic:
        format.setFontItalic(true);
        break;
    case Derived::Bold:
    case Derived::HeaderCell:
        format.setFontWeight(QFont::DemiBold);
        break;
    case Derived::StrikeOut:
        format.setFontStrikeOut(true);
        break;
    case Derived::Count:
        break;
    }
    if (shared)
        cached = format;
    pushFormat(format);
}

void DocumentBuilder::popFormat() {
    flushText();
    // The block format at the front stays, because the block methods read it as formats_.front().
    if (formats_.size() > 1)
        formats_.pop_back();
}

void DocumentBuilder::flushText() {
    if (pendingText_.size() > pendingFrom_)
        insertRunningText(QStringView(pendingText_).mid(pendingFrom_), currentFormat());
    pendingText_.clear();
    pendingFrom_ = 0;
}

// Emoji in the colour emoji font, the rest in `format`; search matches emphasised in both.
void DocumentBuilder::insertStyledText(const QString& text, const QTextCharFormat& format) {
    qsizetype done = 0;
    for (const EmojiRun& run : emojiRuns(text)) {
        if (run.start > done)
            insertText(text.mid(done, run.start - done), format);
        QTextCharFormat emoji = format;
        emoji.setFontFamilies(QStringList{colourEmojiFamily});
        insertText(text.mid(run.start, run.length), emoji);
        done = run.start + run.length;
    }
    if (done < text.size())
        insertText(done == 0 ? text : text.mid(done), format);
}

void DocumentBuilder::insertText(const QString& text, const QTextCharFormat& format) {
    if (search_.isEmpty()) {
        cursor_.insertText(text, format);
        return;
    }
    forEachSearchRun(text, search_, [&](QStringView piece, bool match) {
        if (piece.isEmpty())
            return;
        cursor_.insertText(piece.toString(), match ? searchMatchFormat(format, options_.searchMark) : format);
    });
}

// Inserts `text` into the current block, going on in new blocks of the same paragraph whenever
// the block would grow beyond longBlockCharacters. Table cells keep their text in one block.
void DocumentBuilder::insertRunningText(QStringView text, const QTextCharFormat& format) {
    while (!text.isEmpty()) {
        const qsizetype room = longBlockCharacters - (cursor_.position() - cursor_.block().position());
        const qsizetype length = tables_ > 0 ? text.size() : pieceLength(text, room);
        if (length > 0)
            insertStyledText(text.first(length).toString(), format);
        text = text.mid(length);
        if (!text.isEmpty())
            continueParagraph();
    }
}

// A step of the walk inserts at most one block's worth of a long pending text, so that no slice
// adds, and no view lays out, more than that; true when it inserted some.
bool DocumentBuilder::insertPendingPiece() {
    const QStringView rest = QStringView(pendingText_).mid(pendingFrom_);
    if (rest.size() <= longBlockCharacters || tables_ > 0)
        return false;
    const qsizetype room = longBlockCharacters - (cursor_.position() - cursor_.block().position());
    const qsizetype length = pieceLength(rest, room);
    if (length > 0)
        insertStyledText(rest.first(length).toString(), currentFormat());
    pendingFrom_ += length;
    if (pendingFrom_ > pendingText_.size() / 2) {
        pendingText_.remove(0, pendingFrom_);
        pendingFrom_ = 0;
    }
    // A paragraph outside quotes and lists may go on on the next page, which then lays out and
    // gives back its layout by itself.
    if (pageFull_ && stack_.empty() && quoteFrames_ == 0 && pageFull_()) {
        handedText_ = pendingText_.mid(pendingFrom_);
        handedBlock_ = continuationFormat();
        handedChars_ = cursor_.blockCharFormat();
        pendingText_.clear();
        pendingFrom_ = 0;
        pausedInParagraph_ = true;
        return true;
    }
    continueParagraph();
    return true;
}

void DocumentBuilder::handOverParagraphTo(DocumentBuilder& next) {
    next.iter_ = std::move(iter_);
    next.formats_ = formats_;
    next.pendingText_ = std::move(handedText_);
    next.startSectionIfFull();
    next.atContainerStart_ = false;
    next.insertBlock(handedBlock_, handedChars_);
}

QTextBlockFormat DocumentBuilder::continuationFormat() const {
    QTextBlockFormat format = cursor_.blockFormat();
    if (const QTextList* list = cursor_.currentList()) {
        format.setIndent(format.indent() + list->format().indent());
        format.clearProperty(QTextFormat::ObjectIndex);
    }
    format.setTopMargin(0);
    format.setTextIndent(0);
    format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
    format.clearProperty(QTextFormat::HeadingLevel);
    format.setProperty(prop::ContinuesParagraph, true);
    return format;
}

// A new block that goes on with the paragraph of the current one: the same look without the
// space above, list marker, first-line indent or heading level. It stays in the frame of the
// block before, so that a selection from one to the other stays one run of text.
void DocumentBuilder::continueParagraph() { cursor_.insertBlock(continuationFormat(), cursor_.blockCharFormat()); }

void DocumentBuilder::inlineCode(cmark_node* node) {
    flushText();
    const QString text = literalText(node);
    if (formats_.size() == 1 && !formats_.front().hasProperty(QTextFormat::ForegroundBrush)) {
        if (!bodyCode_)
            bodyCode_ = codeFormat(metrics::codeScale * metrics::bodySize);
        insertText(text, *bodyCode_);
        return;
    }
    QTextCharFormat format = currentFormat();
    format.merge(codeFormat(metrics::codeScale * pixelSizeOf(format)));
    insertText(text, format);
}

// Emphasis, strong emphasis, links and images: the inlines that hold other inlines.
bool DocumentBuilder::handleSpan(cmark_iter* iter, cmark_node_type type, bool enter, cmark_node* node) {
    switch (type) {
    case CMARK_NODE_EMPH:
        if (enter)
            pushDerived(Derived::Italic);
        else
            popFormat();
        return true;
    case CMARK_NODE_STRONG:
        if (enter)
            pushDerived(Derived::Bold);
        else
            popFormat();
        return true;
    case CMARK_NODE_LINK:
        if (enter)
            enterLink(node);
        else
            popFormat();
        return true;
    case CMARK_NODE_IMAGE:
        if (enter)
            enterImage(iter, node);
        else
            popFormat();
        return true;
    default:
        return false;
    }
}

// Text, raw inline HTML (shown as text), line breaks and code spans.
void DocumentBuilder::handleText(cmark_node_type type, cmark_node* node) {
    switch (type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
        if (pendingText_.isEmpty())
            pendingText_ = literalText(node);
        else
            pendingText_ += literalText(node);
        break;
    case CMARK_NODE_SOFTBREAK:
        pendingText_ += QLatin1Char(' ');
        break;
    case CMARK_NODE_LINEBREAK:
        pendingText_ += QChar::LineSeparator;
        break;
    case CMARK_NODE_CODE:
        inlineCode(node);
        break;
    default:
        break; // the document itself, and nodes of extensions that are not attached
    }
}

void DocumentBuilder::enterLink(cmark_node* node) {
    QTextCharFormat format = currentFormat();
    const char* url = cmark_node_get_url(node);
    const char* title = cmark_node_get_title(node);
    format.setAnchor(true);
    format.setAnchorHref(QString::fromUtf8(url ? url : ""));
    format.setForeground(theme_.link);
    // Where a link leads shows while the pointer is over it, below its title if it has one.
    const QString address = format.anchorHref();
    format.setToolTip(title && *title ? QString::fromUtf8(title) + QLatin1Char('\n') + address : address);
    pushFormat(format);
}

void DocumentBuilder::enterImage(cmark_iter* iter, cmark_node* node) {
    if (insertLocalImage(node)) {
        // The exit event becomes the current one, so the next step goes past it and handleSpan
        // does not pop. That keeps the stack balanced, as a picture pushes no format.
        cmark_iter_reset(iter, node, CMARK_EVENT_EXIT); // the alternative text is not shown
    } else {
        QTextCharFormat format = currentFormat();
        format.setForeground(theme_.secondaryText);
        pushFormat(format);
    }
}

// Nothing is written until the path and size have passed their checks, so after a false return the
// caller can still show the alternative text in the same place.
bool DocumentBuilder::insertLocalImage(cmark_node* node) {
    const char* url = cmark_node_get_url(node);
    const QString path = localImagePath(url ? QByteArrayView(url) : QByteArrayView());
    if (path.isEmpty())
        return false;
    const QSize size = QImageReader(path).size();
    if (!size.isValid() || size.isEmpty())
        return false;

    QTextImageFormat format;
    format.setName(QUrl::fromLocalFile(path).toString());
    qreal width = size.width();
    qreal height = size.height();
    if (options_.maxImageWidth > 0 && width > options_.maxImageWidth) {
        // The height needs the old width, so it comes first: 1200 by 900 with a limit of 600 gives
        // 900 * 600 / 1200 = 450, then a width of 600.
        height = height * options_.maxImageWidth / width;
        width = options_.maxImageWidth;
    }
    format.setWidth(width);
    format.setHeight(height);
    // Records the width before scaling, 1200 in that example.
    result_.widestImage = qMax(result_.widestImage, qreal(size.width()));
    flushText();
    cursor_.insertImage(format);
    return true;
}

void DocumentBuilder::insertTaskBox(bool checked) {
    const qreal box = metrics::taskBoxSize * metrics::bodySize;
    const qreal gap = metrics::taskBoxGap * metrics::bodySize;
    // The two pictures are stored once per builder, and each box refers to one of them by its URL.
    if (!boxesAdded_) {
        doc_->addResource(QTextDocument::ImageResource, checkedBoxUrl,
                          taskBoxImage(true, theme_, box, gap, options_.devicePixelRatio));
        doc_->addResource(QTextDocument::ImageResource, openBoxUrl,
                          taskBoxImage(false, theme_, box, gap, options_.devicePixelRatio));
        boxesAdded_ = true;
    }
    QTextImageFormat format;
    format.setName((checked ? checkedBoxUrl : openBoxUrl).toString());
    // The gap is part of the picture, so its width equals the hanging indent that makeItemBlock
    // sets, and the item's text starts level with its wrapped lines.
    format.setWidth(box + gap);
    format.setHeight(box);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor_.insertImage(format);
}

// Body text takes its font from the document and its colour from the view's palette: formats
// with few properties are much cheaper for QTextDocument to store and compare.
QTextCharFormat DocumentBuilder::baseFormat() const { return QTextCharFormat(); }

// The width of a list number; the body font's metrics are made once per document.
qreal DocumentBuilder::advance(const QString& text, const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontWeight)) {
        return QFontMetricsF(format.font().resolve(doc_->defaultFont())).horizontalAdvance(text);
    }
    if (!bodyMetrics_)
        bodyMetrics_.emplace(doc_->defaultFont());
    // The key is the text alone, so a format that gets here must measure like the default font; a
    // colour makes no difference. The default font has to be set before the first call.
    auto known = bodyAdvances_.constFind(text);
    if (known == bodyAdvances_.constEnd())
        known = bodyAdvances_.insert(text, bodyMetrics_->horizontalAdvance(text));
    return *known;
}

// The level must be 1 to 6, as it indexes the scale table; enterHeading clamps it. Starting from
// the block format keeps a quote's colour, except at level 6, which sets its own.
QTextCharFormat DocumentBuilder::headingFormat(int level) const {
    QTextCharFormat format = formats_.front();
    format.setFontPointSize(pt(metrics::headingScale[level - 1] * metrics::bodySize));
    format.setFontWeight(QFont::DemiBold);
    if (level == 6)
        format.setForeground(theme_.tertiaryText);
    return format;
}

// Sets no text colour, so each caller decides: inlineCode keeps the one in force, and codeBlock
// copies the quote's. codeBlock also clears the background, since its frame carries that colour.
QTextCharFormat DocumentBuilder::codeFormat(qreal pixelSize) const {
    QTextCharFormat format;
    format.setFontFamilies({theme_.monospaceFamily});
    format.setFontFixedPitch(true);
    format.setFontPointSize(pt(pixelSize));
    format.setBackground(theme_.secondaryBackground);
    return format;
}

} // namespace orvantel::markdown_builder
