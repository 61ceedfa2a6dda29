/*
 * Keeps five edit actions in step with the text widget that last had the focus and carries them
 * out on it. A focus change reaches follow, which picks the target and connects its signals to
 * refresh; refresh asks capabilitiesOf and enables or disables the actions. A triggered action
 * goes to perform, which checks the capabilities anew before acting. Widget kinds are told apart
 * by casts, so a new kind has to be added to isTextWidget, capabilitiesOf, follow and either apply
 * or perform.
 */
#include "app/edit_actions.h"

#include "ui/markdown_pages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

namespace orvantel {

namespace {

// The functions below fill this by position, so the order of the fields must stay as it is. The
// defaults mean that nothing can be done.
struct Capabilities {
    bool undo = false;
    bool redo = false;
    bool copy = false;
    bool paste = false;
    bool selectAll = false;
};

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The clipboard may have no data object at all, hence the null test.
    return data && data->hasText();
}

bool isTextWidget(const QWidget* widget) {
    return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const MarkdownPages*>(widget);
}

// QPlainTextEdit and QTextEdit share these members without a common base.
template <typename Editor>
Capabilities documentEditorCapabilities(const Editor& editor) {
    // A document can still hold undo steps after its editor has become read-only, so both
    // conditions are needed.
    const bool writable = !editor.isReadOnly();
    return {writable && editor.document()->isUndoAvailable(), writable && editor.document()->isRedoAvailable(),
            editor.textCursor().hasSelection(), editor.canPaste(), true};
}

Capabilities capabilitiesOf(const QWidget* widget) {
    if (auto editor = qobject_cast<const QPlainTextEdit*>(widget))
        return documentEditorCapabilities(*editor);
    if (auto editor = qobject_cast<const QTextEdit*>(widget))
        return documentEditorCapabilities(*editor);
    // The pages of a long preview keep the keyboard themselves, and select and copy across all.
    if (auto pages = qobject_cast<const MarkdownPages*>(widget))
        return {false, false, pages->hasSelection(), false, true};
    if (auto line = qobject_cast<const QLineEdit*>(widget)) {
        const bool writable = !line->isReadOnly();
        // A masked field never hands its text to the clipboard.
        const bool readable = line->echoMode() == QLineEdit::Normal;
        // In a writable password field with selected text, copy is false while paste still follows
        // the clipboard.
        return {line->isUndoAvailable(), line->isRedoAvailable(), readable && line->hasSelectedText(),
                writable && clipboardHasText(), true};
    }
    // Null and other kinds of widget end here, since the casts give null for them, and get no
    // capability.
    return {};
}

// Casts to the concrete class first, so that a generic lambda can call members the editors share
// only by name. MarkdownPages is not handled here; perform deals with it before calling this.
template <typename Operation>
void apply(QWidget& widget, Operation operation) {
    if (auto editor = qobject_cast<QPlainTextEdit*>(&widget))
        operation(*editor);
    else if (auto editor = qobject_cast<QTextEdit*>(&widget))
        operation(*editor);
    else if (auto line = qobject_cast<QLineEdit*>(&widget))
        operation(*line);
}

} // namespace

// The actions are held by reference and must outlive this object.
EditActions::EditActions(QAction& undo, QAction& redo, QAction& copy, QAction& paste, QAction& selectAll,
                         QObject* parent)
    : QObject(parent), undo_(undo), redo_(redo), copy_(copy), paste_(paste), selectAll_(selectAll) {
    connect(&undo_, &QAction::triggered, this, [this] { perform(Operation::undo); });
    connect(&redo_, &QAction::triggered, this, [this] { perform(Operation::redo); });
    connect(&copy_, &QAction::triggered, this, [this] { perform(Operation::copy); });
    connect(&paste_, &QAction::triggered, this, [this] { perform(Operation::paste); });
    connect(&selectAll_, &QAction::triggered, this, [this] { perform(Operation::selectAll); });

    if (auto app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditActions::refresh);
    // A widget may have the focus already, and no focusChanged signal would come for it.
    follow(QApplication::focusWidget());
}

void EditActions::follow(QWidget* focused) {
    // Opening a menu, or leaving the application, takes the focus for a while; the editing items
    // keep acting on the widget the user was in.
    if (!focused || qobject_cast<QMenu*>(focused) || qobject_cast<QMenuBar*>(focused)
        || focused->window()->windowType() == Qt::Popup) {
        // The target and its connections stay as they are; only the state of the actions is read
        // again.
        refresh();
        return;
    }
    // Without this, editors that lost the focus would go on triggering refresh, and each return to
    // one would add another set of connections.
    for (const auto& connection : targetConnections_)
        disconnect(connection);
    targetConnections_.clear();
    // Focus on something else, such as a button, clears the target, which disables all five
    // actions.
    target_ = isTextWidget(focused) ? focused : nullptr;

    if (target_) {
        // Remembers each connection so that the next focus change can undo it. The signals'
        // arguments are dropped, because refresh reads everything from the widget.
        auto watch = [this](auto* sender, auto signal) {
            targetConnections_.append(connect(sender, signal, this, &EditActions::refresh));
        };
        if (auto editor = qobject_cast<QPlainTextEdit*>(focused)) {
            watch(editor, &QPlainTextEdit::undoAvailable);
            watch(editor, &QPlainTextEdit::redoAvailable);
            watch(editor, &QPlainTextEdit::copyAvailable);
            watch(editor, &QPlainTextEdit::selectionChanged);
        } else if (auto editor = qobject_cast<QTextEdit*>(focused)) {
            watch(editor, &QTextEdit::undoAvailable);
            watch(editor, &QTextEdit::redoAvailable);
            watch(editor, &QTextEdit::copyAvailable);
            watch(editor, &QTextEdit::selectionChanged);
        } else if (auto line = qobject_cast<QLineEdit*>(focused)) {
            // QLineEdit has no signals for undo and redo becoming available, so any change of its
            // text prompts a new look.
            watch(line, &QLineEdit::textChanged);
            watch(line, &QLineEdit::selectionChanged);
        } else if (auto pages = qobject_cast<MarkdownPages*>(focused)) {
            watch(pages, &MarkdownPages::selectionChanged);
        }
        // The signal comes from the QObject destructor, when the editor part of the widget is
        // already gone; target_ is therefore cleared before refresh could query it.
        targetConnections_.append(connect(focused, &QObject::destroyed, this, [this] {
            target_ = nullptr;
            refresh();
        }));
    }
    refresh();
}

void EditActions::refresh() {
    const Capabilities can = target_ ? capabilitiesOf(target_) : Capabilities{};
    undo_.setEnabled(can.undo);
    redo_.setEnabled(can.redo);
    copy_.setEnabled(can.copy);
    paste_.setEnabled(can.paste);
    selectAll_.setEnabled(can.selectAll);
}

void EditActions::perform(Operation operation) {
    // A shortcut may arrive before a change without a signal (read-only) has been seen.
    refresh();
    if (!target_)
        return;
    // Read again here because refresh only changes the actions, and the trigger being handled is
    // already under way.
    const Capabilities can = capabilitiesOf(target_);
    // The preview pages know only copy and select all; undo, redo and paste fall through without
    // effect.
    if (auto pages = qobject_cast<MarkdownPages*>(target_.data())) {
        if (operation == Operation::copy && can.copy)
            pages->copy();
        else if (operation == Operation::selectAll)
            pages->selectAll();
        refresh();
        return;
    }
    switch (operation) {
    case Operation::undo:
        if (can.undo)
            apply(*target_, [](auto& t) { t.undo(); });
        break;
    case Operation::redo:
        if (can.redo)
            apply(*target_, [](auto& t) { t.redo(); });
        break;
    case Operation::copy:
        if (can.copy)
            apply(*target_, [](auto& t) { t.copy(); });
        break;
    case Operation::paste:
        if (can.paste)
            apply(*target_, [](auto& t) { t.paste(); });
        break;
    case Operation::selectAll:
        if (can.selectAll)
            apply(*target_, [](auto& t) { t.selectAll(); });
        break;
    }
    // The operation may change what is possible next: undoing the only step leaves nothing to undo
    // but something to redo.
    refresh();
}

} // namespace orvantel
