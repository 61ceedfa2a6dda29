#pragma once

#include "document/text_search.h"
#include "ui/editor_text_binding.h"
#include "ui/text_document_reader.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QPlainTextEdit;

namespace orvantel {

class TextFill;

// Carries the user's edits from the text view back into the document text. One exists per
// editor; it is made before the text view and lives as long as it.
class EditorTextSync : public QObject {
    Q_OBJECT

public:
    EditorTextSync(EditorTextBinding text, QObject* owner);
    EditorTextSync() = delete;

    // Sent after every change the user makes. Hands the text view's text to the binding; any
    // sender but a text view is ignored.
    void textDidChange(QObject* sender);

    const EditorTextBinding& text() const { return text_; }

    // The assignment of the document text that the text view holds, once it holds one.
    std::optional<quint64> knownRevision() const { return knownRevision_; }
    void setKnownRevision(quint64 revision) { knownRevision_ = revision; }

    // Lets the document state keep the text before the text view's document goes away.
    void releaseTextSource();

    // Takes over the text of `revision`, which `fill` now puts into the text view: the document
    // state lets go of its own copy and reads the text from the view and the fill's remainder.
    void takeOverText(QPlainTextEdit& textView, TextFill& fill, quint64 revision);

    // How the text view's text ends its lines, so that an edit rewrites no line ending.
    void setLineBreaks(LineBreaks breaks) { lineBreaks_ = breaks; }
    LineBreaks lineBreaks() const { return lineBreaks_; }

private:
    std::pair<std::function<QString()>, TextPieces> sourcesOf(QPlainTextEdit& textView) const;

    EditorTextBinding text_;
    QPointer<TextFill> fill_;
    std::optional<quint64> knownRevision_;
    LineBreaks lineBreaks_;
};

} // namespace orvantel
