#pragma once

#include "document/binding.h"

#include <QPointer>
#include <QWidget>

namespace orvantel {

class DropShadow;

// The visible panel of a sheet. Assistive technology sees it as a dialog named after the sheet.
class SheetPanel : public QWidget {
    Q_OBJECT

public:
    SheetPanel(QWidget* content, QWidget* parent);

    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

// A sheet of the main window, shown while a flag of the document state is true: a panel drawn
// inside the window at the top of its content, over a dimmed layer that covers the rest and takes
// every pointer event. The keyboard stays in the panel: Tab cycles through its controls. Escape
// writes false back through the binding; lowering the flag removes the sheet and writes nothing.
// Keeping the content behind from taking the focus is the presenter's part (it disables it).
class SheetOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int dimAlpha = 64; // of black over the content behind

    // Covers `parent` entirely and follows its size. `content` becomes the panel's.
    SheetOverlay(Binding<bool> isPresented, QWidget* content, const QString& accessibleName, QWidget* parent);
    ~SheetOverlay() override;

    QWidget* content() const;
    SheetPanel* panel() const { return panel_; }

    // Gives the keyboard to the panel's first control.
    void focusFirstControl();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QWidget*> tabChain() const;
    void place();

    Binding<bool> isPresented_;
    SheetPanel* panel_;
    QPointer<DropShadow> shadow_;
};

} // namespace orvantel
