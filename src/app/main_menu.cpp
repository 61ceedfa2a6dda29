#include "app/main_menu.h"

#include "app/edit_actions.h"
#include "app/menu_commands.h"
#include "app/menu_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace orvantel {

namespace {

constexpr const char* symbolProperty = "symbolName";

void loadMenuIcons(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        const QString symbol = action->property(symbolProperty).toString();
        if (!symbol.isEmpty() && action->icon().isNull()) {
            action->setIcon(menuIcon(symbol));
            action->setIconVisibleInMenu(true);
        }
    }
}

// Ctrl stands in for the Command key; the Mode item's Ctrl+M is not minimising here.
QAction* addItem(QMenu& menu, const QString& title, const char* commandName, QKeyCombination shortcut = {},
                 const char* symbol = nullptr) {
    QAction* action = menu.addAction(title);
    action->setObjectName(QString::fromLatin1(commandName));
    if (shortcut != QKeyCombination{}) {
        action->setShortcut(QKeySequence(shortcut));
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (symbol)
        action->setProperty(symbolProperty, QString::fromLatin1(symbol));
    return action;
}

// Icons show only in an open menu, so each menu loads its own the first time it opens; the
// theme lookup and the SVG engine then cost nothing while the window is coming up.
void loadIconsWhenShown(QMenu& menu) {
    const auto load = [&menu] { loadMenuIcons(menu); };
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, load, Qt::SingleShotConnection);
}

template <typename Receiver>
void onTriggered(QAction* action, Receiver receiver) {
    QObject::connect(action, &QAction::triggered, action, receiver);
}

} // namespace

MainMenu::MainMenu(MenuCommands& commands, QObject* parent) : QObject(parent) {
    for (auto& menu : menus_) {
        menu = std::make_unique<QMenu>();
        loadIconsWhenShown(*menu);
    }
    auto& [appMenu, fileMenu, editMenu, modeMenu, supportMenu] = menus_;

    // The platform names the application menu after the application.
    appMenu->setTitle(QCoreApplication::applicationName());
    QAction* about = addItem(*appMenu, QStringLiteral("About Orvantel"), "showAbout");
    about->setMenuRole(QAction::AboutRole);
    onTriggered(about, [&commands] { commands.showAbout(); });
    appMenu->addSeparator();
    QAction* quit = addItem(*appMenu, QStringLiteral("Quit"), "terminate:", Qt::CTRL | Qt::Key_Q);
    quit->setMenuRole(QAction::QuitRole);
    onTriggered(quit, [] { QCoreApplication::quit(); });

    fileMenu->setTitle(QStringLiteral("File"));
    onTriggered(addItem(*fileMenu, QStringLiteral("Open"), "openFile", Qt::CTRL | Qt::Key_O, "folder"),
                [&commands] { commands.openFile(); });
    onTriggered(addItem(*fileMenu, QStringLiteral("Save"), "saveFile", Qt::CTRL | Qt::Key_S, "square.and.arrow.down"),
                [&commands] { commands.saveFile(); });

    editMenu->setTitle(QStringLiteral("Edit"));
    QAction* undo = addItem(*editMenu, QStringLiteral("Undo"), "undo:", Qt::CTRL | Qt::Key_Z, "arrow.uturn.backward");
    QAction* redo = addItem(*editMenu, QStringLiteral("Redo"), "redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
                            "arrow.uturn.forward");
    editMenu->addSeparator();
    QAction* copy = addItem(*editMenu, QStringLiteral("Copy"), "copy:", Qt::CTRL | Qt::Key_C, "doc.on.doc");
    QAction* paste = addItem(*editMenu, QStringLiteral("Paste"), "paste:", Qt::CTRL | Qt::Key_V, "doc.on.clipboard");
    QAction* selectAll = addItem(*editMenu, QStringLiteral("Select All"), "selectAll:", Qt::CTRL | Qt::Key_A,
                                 "selection.pin.in.out");
    editMenu->addSeparator();
    onTriggered(
        addItem(*editMenu, QStringLiteral("Search"), "toggleSearchBar", Qt::CTRL | Qt::Key_F, "magnifyingglass"),
        [&commands] { commands.toggleSearchBar(); });
    editActions_ = std::make_unique<EditActions>(*undo, *redo, *copy, *paste, *selectAll);
    connect(editMenu.get(), &QMenu::aboutToShow, editActions_.get(), &EditActions::refresh);

    modeMenu->setTitle(QStringLiteral("Mode"));
    QAction* mode = addItem(*modeMenu, markdownModeTitle, "toggleMode:", Qt::CTRL | Qt::Key_M);
    mode->setCheckable(false);
    onTriggered(mode, [&commands, mode] { commands.toggleMode(mode); });

    supportMenu->setTitle(QStringLiteral("Support"));
    onTriggered(addItem(*supportMenu, QStringLiteral("Documents"), "openDocuments", {}, "doc.text"),
                [&commands] { commands.openDocuments(); });
    onTriggered(addItem(*supportMenu, QStringLiteral("iPhone/iPad"), "openAppStore", {}, "ipad.and.iphone"),
                [&commands] { commands.openAppStore(); });
    onTriggered(addItem(*supportMenu, QStringLiteral("Coffee"), "openCoffee", {}, "cup.and.saucer"),
                [&commands] { commands.openCoffee(); });
}

MainMenu::~MainMenu() = default;

void MainMenu::loadIcons() const {
    for (const auto& menu : menus_)
        loadMenuIcons(*menu);
}

std::array<QMenu*, 5> MainMenu::menus() const {
    std::array<QMenu*, 5> result{};
    for (std::size_t i = 0; i < menus_.size(); ++i)
        result[i] = menus_[i].get();
    return result;
}

void MainMenu::attachTo(QMenuBar& bar) const {
    for (const auto& menu : menus_)
        bar.addMenu(menu.get());
}

QAction* MainMenu::action(const QString& commandName) const {
    for (const auto& menu : menus_) {
        for (QAction* action : menu->actions()) {
            if (action->objectName() == commandName)
                return action;
        }
    }
    return nullptr;
}

} // namespace orvantel
