#pragma once

#include "document/encrypted_document_file.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace orvantel {

class AppState;
class OpenedText;

// The editor's two-way binding to the document text. An editor keeps the text in its own
// document, so instead of copying the whole text on every edit it hands over a source that
// produces the text when somebody reads it, and it recognises its own text by a revision number
// that grows with every assignment of the text.
struct EditorTextBinding {
    std::function<QString()> get;
    std::function<quint64()> revision;
    // Publishes an edit, with the text whole on demand and in pieces for a save; returns the
    // revision that now stands for the editor's text.
    std::function<quint64(std::function<QString()>, TextPieces)> setSource;
    // Called before the source's document goes away; the state keeps the text it produced.
    std::function<void(quint64)> releaseSource;
    // The editor took over the text of that revision: from now on it produces it, whole and in
    // pieces, and the state drops its own copy.
    std::function<void(quint64, std::function<QString()>, TextPieces)> takeOver;
    // The text of that revision as it was opened, unread (see AppState::openedText), or null: the
    // editor then takes it over without its whole conversion.
    std::function<std::shared_ptr<OpenedText>(quint64)> opened;

    // Bound to `text` of `state`; does nothing once the state is gone.
    static EditorTextBinding of(AppState& state);
};

} // namespace orvantel
