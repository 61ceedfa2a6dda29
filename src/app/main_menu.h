#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;

namespace orvantel {

class EditActions;
class MenuCommands;

// The application's menus, built once for the process: the application menu, File, Edit, Mode and
// Support. Each window's menu bar shows these same menus. Every action carries its command name
// as objectName ("openFile", "undo:", "toggleMode:", ...) and, where it has one, its symbol name
// as the property "symbolName". Every title has an access key ('&'), unique within its menu.
class MainMenu : public QObject {
    Q_OBJECT

public:
    explicit MainMenu(MenuCommands& commands, QObject* parent = nullptr);
    ~MainMenu() override;

    // The Mode item's two titles, with their access keys.
    static QString markdownModeTitle();
    static QString editModeTitle();

    // The five top-level menus, in menu bar order.
    std::array<QMenu*, 5> menus() const;

    // Adds the menus to a window's menu bar; the bar does not own them. F10 in that window opens
    // the first menu, as on other Linux desktops.
    void attachTo(QMenuBar& bar) const;

    // The action with that command name, or nullptr.
    QAction* action(const QString& commandName) const;
    QAction* modeAction() const { return action(QStringLiteral("toggleMode:")); }

    // Gives every item its icon now; otherwise a menu's icons load when it first opens.
    void loadIcons() const;

private:
    std::array<std::unique_ptr<QMenu>, 5> menus_;
    std::unique_ptr<EditActions> editActions_; // refers to actions of menus_, so ends first
};

} // namespace orvantel
