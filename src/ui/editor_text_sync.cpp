#include "ui/editor_text_sync.h"

#include "ui/text_fill.h"

#include <QPlainTextEdit>
#include <QTextDocument>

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
        if (!fill || !fill->isFilling())
            return document ? documentText(*document, breaks) : QString();
        // Made in one buffer of its final size: a buffer left behind by growing would hold text unwiped.
        QString text;
        text.reserve((document ? document->characterCount() + document->blockCount() : 0)
                     + fill->remainderLengthBound());
        const auto append = [&text](QStringView piece) {
            text += piece;
            return true;
        };
        if (document)
            documentTextPieces(*document, breaks, append);
        fill->forEachRemainderPiece(append);
        return text;
    };
    auto pieces = [document, fill, breaks](const std::function<bool(QStringView)>& piece) {
        bool more = true;
        if (document)
            documentTextPieces(*document, breaks, [&](QStringView text) { return more = piece(text); });
        if (more && fill && fill->isFilling())
            fill->forEachRemainderPiece(piece);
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

} // namespace orvantel
