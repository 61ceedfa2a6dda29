#include "ui/text_fill.h"

#include "document/opened_text.h"
#include "document/secret_string.h"

#include "ui/raw_text_runs.h"
#include "ui/text_document_reader.h"
#include "ui/utf8_line_breaks.h"
#include "ui/wrapping_text_layout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <limits>

namespace orvantel {

namespace {

constexpr char16_t beginningOfFrame = 0xFDD0;
constexpr char16_t endOfFrame = 0xFDD1;

bool isBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == beginningOfFrame || c == endOfFrame;
}

} // namespace

TextFill::TextFill(QPlainTextEdit& view) : QObject(&view), view_(view) {
    nextTurn_.setSingleShot(true);
    connect(&nextTurn_, &QTimer::timeout, this, &TextFill::fillForATurn);
}

TextFill::~TextFill() { forget(); }

bool TextFill::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: // a drag, not a pointer passing by
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            break;
        [[fallthrough]];
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
        if (isFilling() && !inserting_)
            nextTurn_.start(inputPauseMilliseconds);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TextFill::forget() {
    nextTurn_.stop();
    if (watchingInput_) {
        QCoreApplication::instance()->removeEventFilter(this);
        watchingInput_ = false;
    }
    // What went in is overwritten already when the text was ours alone; a text shared until now
    // is overwritten whole once this is its last copy.
    if (wipeBehind_ || (!text_.isEmpty() && text_.isDetached()))
        std::fill(text_.data() + (wipeBehind_ ? position_ : 0), text_.data() + text_.size(), QChar(0));
    text_ = QString();
    position_ = 0;
    wipeBehind_ = false;
    opened_.reset(); // wipes what is left of it
    openedPosition_ = 0;
}

void TextFill::estimateLinesToCome() {
    // The lines still to come, as many a byte (or a character) as those already in: the scroll bar
    // covers the whole text, its range corrected with every turn.
    auto* layout = qobject_cast<WrappingTextLayout*>(view_.document()->documentLayout());
    if (!layout)
        return;
    const qsizetype done = opened_ ? openedPosition_ : position_;
    const qsizetype left = remainderLengthBound();
    const double lines = view_.document()->blockCount() - 1;
    const double estimate = done > 0 && left > 0 ? lines * double(left) / double(done) : 0;
    layout->setLinesToCome(int(std::min(estimate, double(std::numeric_limits<int>::max() / 2))));
}

bool TextFill::isFilling() const { return opened_ ? openedPosition_ < opened_->size() : position_ < text_.size(); }

qsizetype TextFill::remainderLengthBound() const {
    // UTF-8 never needs more UTF-16 units than it has bytes.
    return opened_ ? opened_->size() - openedPosition_ : text_.size() - position_;
}

void TextFill::forEachRemainderPiece(const std::function<bool(QStringView)>& piece) const {
    if (opened_) {
        opened_->forEachPiece(openedPosition_, piece);
        return;
    }
    constexpr qsizetype pieceLength = 64 * 1024;
    for (QStringView rest = QStringView(text_).sliced(position_); !rest.isEmpty();
         rest = rest.sliced(std::min(pieceLength, rest.size())))
        if (!piece(rest.first(std::min(pieceLength, rest.size()))))
            return;
}

void TextFill::start(QString text, const LineBreaks& breaks) {
    forget();
    text_ = std::move(text);
    wipeBehind_ = text_.isDetached();
    begin(breaks);
}

void TextFill::start(std::shared_ptr<OpenedText> text, const LineBreaks& breaks) {
    forget();
    opened_ = std::move(text);
    begin(breaks);
}

void TextFill::begin(const LineBreaks& breaks) {
    {
        const QScopedValueRollback<bool> inserting(inserting_, true);
        view_.setPlainText(QString()); // the history and the caret start afresh
    }
    estimateLinesToCome();
    marked_ = breaks.marked;
    usualBreak_ = int(breaks.usual);
    fillForATurn();
}

void TextFill::finish() {
    while (isFilling())
        insertSlice();
    fillForATurn();
}

void TextFill::fillUntil(const std::function<bool()>& enough) {
    while (isFilling() && !enough())
        insertSlice();
    if (isFilling()) {
        estimateLinesToCome();
        emit advanced();
    } else {
        fillForATurn();
    }
}

void TextFill::fillForATurn() {
    QElapsedTimer turn;
    turn.start();
    while (isFilling() && turn.nsecsElapsed() < turnNanoseconds)
        insertSlice();
    if (isFilling()) {
        if (!watchingInput_ && QCoreApplication::instance()) {
            // Input anywhere in the application answers before the next slices.
            QCoreApplication::instance()->installEventFilter(this);
            watchingInput_ = true;
        }
        nextTurn_.start(0);
        estimateLinesToCome();
        emit advanced();
        return;
    }
    forget();
    estimateLinesToCome(); // none
    emit advanced();
    emit finished();
}

qsizetype TextFill::sliceEnd() const {
    const char16_t* const text = reinterpret_cast<const char16_t*>(text_.constData());
    const qsizetype size = text_.size();
    const qsizetype limit = position_ + sliceCharacters;
    if (limit >= size)
        return size;
    // After the last line break within the limit; "\r\n" is one break, never cut in two.
    for (qsizetype at = limit; at > position_; --at) {
        const char16_t c = text[at - 1];
        if (isBreak(c) && !(c == u'\r' && text[at] == u'\n'))
            return at;
    }
    // One line longer than a slice goes in whole: a line cut in two would be laid out again with
    // every slice that lengthens it.
    for (qsizetype at = limit; at < size; ++at) {
        if (isBreak(text[at]))
            return at + 1 < size && text[at] == u'\r' && text[at + 1] == u'\n' ? at + 2 : at + 1;
    }
    return size;
}

qsizetype TextFill::utf8SliceEnd() const {
    // As sliceEnd(), in bytes: a slice of at most sliceCharacters bytes has at most as many units.
    const std::span<const std::uint8_t> text = opened_->bytes();
    const auto size = text.size();
    const auto from = std::size_t(openedPosition_);
    const std::size_t limit = from + std::size_t(sliceCharacters);
    if (limit >= size)
        return qsizetype(size);
    for (std::size_t at = limit; at > from; --at)
        if (utf8BreakEndingAt(text, at) != 0)
            return qsizetype(at);
    for (std::size_t at = limit + 1; at < size; ++at)
        if (utf8BreakEndingAt(text, at) != 0)
            return qsizetype(at);
    return qsizetype(size);
}

void TextFill::insertSlice() {
    QTextDocument* document = view_.document();
    const qsizetype end = opened_ ? utf8SliceEnd() : sliceEnd();
    // The document takes a copy of its own: this one is wiped once it is in.
    QString piece = opened_ ? opened_->toString(openedPosition_, end)
                            : QStringView(text_).sliced(position_, end - position_).toString();

    const int fillPoint = document->characterCount() - 1;
    const QTextCursor caret = view_.textCursor();
    const bool caretAtFillPoint = !caret.hasSelection() && caret.position() == fillPoint;
    QTextBlock first = document->lastBlock();
    {
        const QScopedValueRollback<bool> inserting(inserting_, true);
        QTextCursor at(document);
        at.movePosition(QTextCursor::End);
        insertOutsideHistory(at, piece);
        if (marked_)
            markLineBreaks(first, piece, LineBreaks{LineBreak(usualBreak_), true});
        wipeString(piece); // the text stays in one place only
    }
    if (caretAtFillPoint) {
        // What the user types there goes before the rest of the text, as the caret showed it.
        QScrollBar* scroll = view_.verticalScrollBar();
        const int value = scroll->value();
        QTextCursor back(document);
        back.setPosition(fillPoint);
        view_.setTextCursor(back);
        scroll->setValue(value);
    }
    if (opened_) {
        openedPosition_ = end;
        if (opened_.use_count() == 1) // the fill's alone: what went in is wiped and given back
            opened_->releaseBefore(end);
        return;
    }
    if (!wipeBehind_ && text_.isDetached()) { // the other copy has gone meanwhile
        std::fill(text_.data(), text_.data() + position_, QChar(0));
        wipeBehind_ = true;
    }
    if (wipeBehind_)
        std::fill(text_.data() + position_, text_.data() + end, QChar(0));
    position_ = end;
}

} // namespace orvantel
