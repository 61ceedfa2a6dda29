#pragma once

#include "document/binding.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLineEdit;

namespace orvantel {

class DropShadow;

// The floating search field laid over the top of the editing area. It edits the search text
// and can hide itself; it does not search.
class SearchBarView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal transitionOpacity READ transitionOpacity WRITE setTransitionOpacity)

public:
    ~SearchBarView() override;

    // `onSearch` runs after every change of the search text, after the clear button and after
    // closing; the text the bar starts with is not a change.
    SearchBarView(Binding<QString> text, Binding<bool> isVisible, std::function<void()> onSearch,
                  QWidget* parent = nullptr);

    // Takes the current search text; a change made elsewhere counts as a change.
    void updateView();

    // Keyboard focus is in the search field.
    bool isFocused() const;

    // The bar hid itself (close button, Escape, Ctrl+.), which is animated; the menu's toggle is not.
    bool closedItself() const { return closedItself_; }

    // Slides out through the top edge while fading, then deletes itself. The bar no longer
    // reacts to anything once this has started.
    void playRemovalTransition();

    QLineEdit* field() const { return field_; }
    QAbstractButton* clearButton() const { return clearButton_; }
    QAbstractButton* closeButton() const { return closeButton_; }
    QWidget* shadow() const;

    qreal transitionOpacity() const { return transitionOpacity_; }
    void setTransitionOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fieldEdited(const QString& text);
    void clearText();
    void dismiss();
    void showClearButtonFor(const QString& text);
    static bool isExitCommand(const QEvent* event);
    void followWithShadow();
    QPixmap renderBackground() const;

    Binding<QString> text_;
    Binding<bool> isVisible_;
    std::function<void()> onSearch_;
    QLineEdit* field_;
    QAbstractButton* clearButton_;
    QAbstractButton* closeButton_;
    bool syncing_ = false;
    bool focusedOnce_ = false;
    bool closedItself_ = false;
    QPointer<DropShadow> shadow_;
    QPixmap background_;
    QPixmap snapshot_;
    qreal transitionOpacity_ = 1.0;
};

} // namespace orvantel
