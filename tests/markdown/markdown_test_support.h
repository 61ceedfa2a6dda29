/*
 * Searches a rendered QTextDocument for the tests, block by block for text, formats and images,
 * and frame by frame for quotes, code blocks and tables. Searches over the whole frame tree share
 * allFrames; decorated frames are told apart by a property in their frame format, tables by their
 * class. A lookup that finds nothing returns an empty value instead of failing. The frame and
 * table pointers belong to the document and are valid only while it keeps those frames.
 */
#pragma once

#include "markdown/markdown_renderer.h"
#include "markdown/markdown_theme.h"

#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

#include <optional>

namespace orvantel::test {

// The first fragment, anywhere in the document (frames and table cells included), whose text
// contains `text`.
inline std::optional<QTextFragment> fragmentContaining(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of one character format, so text crossing a format change is not
        // found: with only the "b" of "abc" bold, "ab" matches no fragment, though blockContaining
        // finds it.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment();
        }
    }
    return std::nullopt;
}

inline QTextCharFormat formatOf(const QTextDocument& document, const QString& text) {
    const auto fragment = fragmentContaining(document, text);
    // Missing text gives a default format, which looks the same as text with no formatting set.
    return fragment ? fragment->charFormat() : QTextCharFormat();
}

// The first block whose text contains `text`.
inline QTextBlock blockContaining(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

inline QList<QTextFrame*> allFrames(const QTextDocument& document) {
    QList<QTextFrame*> frames;
    // Breadth first: if A holds A1 and B follows A, the result is root, A, B, A1.
    QList<QTextFrame*> pending{document.rootFrame()};
    while (!pending.isEmpty()) {
        QTextFrame* frame = pending.takeFirst();
        frames.append(frame);
        pending.append(frame->childFrames());
    }
    return frames;
}

inline QList<QTextFrame*> framesDecoratedAs(const QTextDocument& document, FrameDecoration kind) {
    QList<QTextFrame*> found;
    for (QTextFrame* frame : allFrames(document)) {
        if (frame->frameFormat().intProperty(markdown_property::Decoration) == int(kind))
            found.append(frame);
    }
    // allFrames goes level by level; sorting by start position puts a nested A1 back before B, so
    // tests can index the frames in reading order.
    std::sort(found.begin(), found.end(),
              [](QTextFrame* a, QTextFrame* b) { return a->firstPosition() < b->firstPosition(); });
    return found;
}

inline QList<QTextTable*> tablesOf(const QTextDocument& document) {
    QList<QTextTable*> tables;
    for (QTextFrame* frame : allFrames(document)) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.append(table);
    }
    return tables;
}

inline bool isDecorated(const QTextFrame* frame) {
    return frame->frameFormat().intProperty(markdown_property::Decoration) != int(FrameDecoration::None);
}

// How many frames with a look of their own (quotes, code blocks) enclose the deepest frame.
inline int decoratedFrameDepth(const QTextDocument& document) {
    int deepest = 0;
    for (QTextFrame* frame : allFrames(document)) {
        int depth = 0;
        // Counting starts at the parent, so a lone quote gives 0 and a quote within a quote gives
        // 1.
        for (QTextFrame* up = frame->parentFrame(); up; up = up->parentFrame())
            depth += isDecorated(up) ? 1 : 0;
        deepest = qMax(deepest, depth);
    }
    return deepest;
}

// The innermost quote around the block at `position`, or null.
inline QTextFrame* quoteAround(const QTextDocument& document, int position) {
    // frameAt gives the innermost frame, which may be a table or code block; climbing from there
    // reaches the nearest quote first.
    for (QTextFrame* frame = document.frameAt(position); frame; frame = frame->parentFrame()) {
        if (frame->frameFormat().intProperty(markdown_property::Decoration) == int(FrameDecoration::BlockQuote))
            return frame;
    }
    return nullptr;
}

inline QList<QTextImageFormat> imagesOf(const QTextDocument& document) {
    QList<QTextImageFormat> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                images.append(format.toImageFormat());
        }
    }
    return images;
}

// Qt reports -1 here when the default font was sized in pixels.
inline qreal bodyPointSize(const QTextDocument& document) { return document.defaultFont().pointSizeF(); }

inline QPalette paletteWithWindow(const QColor& window, const QColor& text) {
    // setColor without a colour group sets the active, inactive and disabled groups alike; roles
    // not set here keep the default palette's colours.
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

} // namespace orvantel::test
