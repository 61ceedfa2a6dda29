#include "ui/raw_text_runs.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// Qt's private text storage: every public way to read a document in pieces (a block's text, a
// selection's) costs about 10 ns a character, and the one fast way, toRawText(), copies it whole
// (200 MB for a 100 MiB document, most of it spent faulting in fresh pages). The document's
// buffer holds live and dead text (deleted text stays for undo) in no particular order; the
// fragment map says which parts, in which order, make up the text. This file is the only user of
// Qt's private headers, which tie the build to the exact Qt version it was made with: the build
// compiles it only against the Qt named in ORVANTEL_PRIVATE_QT_VERSION (the top CMakeLists.txt),
// and raw_text_runs_public.cpp otherwise.
#include <QtGui/private/qtextdocument_p.h>

static_assert(QT_VERSION == ORVANTEL_PRIVATE_QT_VERSION,
              "QTextDocumentPrivate's layout is read as it is in another Qt: build raw_text_runs_public.cpp");

namespace orvantel {

void forEachRawTextRun(const QTextDocument& document, const std::function<bool(QStringView)>& run) {
    const QTextDocumentPrivate* d = QTextDocumentPrivate::get(&document);
    const QString buffer = d->buffer(); // shares the storage, copies nothing
    // Every document ends in a block separator that toRawText() leaves out.
    qsizetype left = qsizetype(d->length()) - 1;
    for (auto it = d->begin(); it != d->end() && left > 0; ++it) {
        const qsizetype length = std::min<qsizetype>(it->size_array[0], left);
        left -= length;
        if (length > 0 && !run(QStringView(buffer).sliced(it->stringPosition, length)))
            return;
    }
}

void forEachBlockTextRun(const QTextBlock& block, const std::function<void(qsizetype, QStringView)>& run) {
    const QTextDocumentPrivate* d = QTextDocumentPrivate::get(block);
    if (!d)
        return;
    const QString buffer = d->buffer(); // shares the storage, copies nothing
    const int start = block.position();
    const int end = start + block.length() - 1; // the separator is left out
    for (auto it = d->find(start); it != d->end() && int(it.position()) < end; ++it) {
        const int from = std::max(start, int(it.position()));
        const int length = std::min(int(it.position()) + int(it->size_array[0]), end) - from;
        if (length > 0)
            run(from - start, QStringView(buffer).sliced(it->stringPosition + (from - int(it.position())), length));
    }
}

namespace {

// The document's undo switch is a private member without a setter that leaves the history alone.
// An explicit instantiation may name a private member; the friend it defines hands the member out.
struct UndoSwitch {
    using Member = bool QTextDocumentPrivate::*;
    friend Member undoSwitchMember(UndoSwitch);
};

template <UndoSwitch::Member member>
struct UndoSwitchAccess {
    friend UndoSwitch::Member undoSwitchMember(UndoSwitch) { return member; }
};

template struct UndoSwitchAccess<&QTextDocumentPrivate::undoEnabled>;

} // namespace

void insertOutsideHistory(QTextCursor& cursor, const QString& text) {
    QTextDocumentPrivate* d = QTextDocumentPrivate::get(cursor.document());
    bool& undoEnabled = d->*undoSwitchMember(UndoSwitch{});
    const QScopedValueRollback<bool> outside(undoEnabled, false);
    cursor.insertText(text);
}

} // namespace orvantel
