#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;

namespace orvantel {

// Undo, Redo, Copy, Paste and Select All for whichever text widget has the keyboard focus
// (QPlainTextEdit, QTextEdit and so QTextBrowser, QLineEdit, and the pages of a long preview,
// which copy and select all of them). Each action is enabled only while
// that widget can perform it, and does nothing otherwise. While a menu holds the focus, the
// widget focused before it stays the one acted on.
class EditActions : public QObject {
    Q_OBJECT

public:
    EditActions(QAction& undo, QAction& redo, QAction& copy, QAction& paste, QAction& selectAll,
                QObject* parent = nullptr);

    // Re-reads what the focused widget can do; also run before the Edit menu opens, since a
    // read-only flag changes without a signal.
    void refresh();

    QWidget* target() const { return target_; }

private:
    void follow(QWidget* focused);
    enum class Operation { undo, redo, copy, paste, selectAll };
    void perform(Operation operation);

    QAction& undo_;
    QAction& redo_;
    QAction& copy_;
    QAction& paste_;
    QAction& selectAll_;
    QPointer<QWidget> target_;
    QList<QMetaObject::Connection> targetConnections_;
};

} // namespace orvantel
