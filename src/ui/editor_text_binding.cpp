/*
 * Ties an editor to the application state through closures that test a guarded pointer on each
 * call, so the binding may outlive the state.
 */
#include "ui/editor_text_binding.h"

#include "document/app_state.h"

#include <QPointer>

namespace orvantel {

EditorTextBinding EditorTextBinding::of(AppState& state) {
    // Qt clears this pointer, and the copy in each closure, when the state is destroyed.
    QPointer<AppState> target(&state);
    EditorTextBinding binding;
    binding.get = [target] { return target ? target->text() : QString(); };
    binding.revision = [target] { return target ? target->textRevision() : quint64(0); };
    binding.setSource = [target](std::function<QString()> source, TextPieces pieces) {
        // With the state gone this gives 0, as `revision` does, so after an edit the editor finds
        // both equal and reloads nothing.
        return target ? target->setTextSource(std::move(source), std::move(pieces)) : quint64(0);
    };
    binding.releaseSource = [target](quint64 revision) {
        if (target)
            target->releaseTextSource(revision);
    };
    binding.takeOver = [target](quint64 revision, std::function<QString()> source, TextPieces pieces) {
        if (target)
            target->adoptTextSource(revision, std::move(source), std::move(pieces));
    };
    binding.opened = [target](quint64 revision) {
        // On null, EditorView::updateView falls back to `get`.
        return target ? target->openedText(revision) : std::shared_ptr<OpenedText>();
    };
    return binding;
}

} // namespace orvantel
