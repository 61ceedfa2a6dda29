/*
 * Builds the five menus once and routes their items to the command receiver. The constructor
 * creates each item through addItem, which stores its command name and symbol on the action, and
 * onTriggered then ties it to a MenuCommands call; the editing items go to EditActions instead.
 * Those stored strings are what later steps work from: action() searches by command name, and
 * loadMenuIcons turns symbols into icons. The handlers keep a reference to the receiver, so it
 * must outlive any triggering of these menus.
 */
#include "app/main_menu.h"

#include "app/edit_actions.h"
#include "app/menu_commands.h"
#include "app/menu_icon.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace orvantel {

namespace {

// Written by addItem and read back by loadMenuIcons; the header documents the same name for other
// readers.
constexpr const char* symbolProperty = "symbolName";

// Safe to repeat: items that already have an icon are passed over, as are separators and items
// without a symbol, whose property reads as an empty string.
void loadMenuIcons(QMenu& menu) {
    for (QAction* action : menu.actions()) {
        const QString symbol = action->property(symbolProperty).toString();
        if (!symbol.isEmpty() && action->icon().isNull()) {
            action->setIcon(menuIcon(symbol));
            // Set per action, this overrides an application-wide setting that hides icons in
            // menus.
            action->setIconVisibleInMenu(true);
        }
    }
}

// Ctrl stands in for the Command key; the Mode item's Ctrl+M is not minimising here.
QAction* addItem(QMenu& menu, const QString& title, const char* commandName, QKeyCombination shortcut = {},
                 const char* symbol = nullptr) {
    QAction* action = menu.addAction(title);
    action->setObjectName(QString::fromLatin1(commandName));
    // A default QKeyCombination means no shortcut, which is how the Support items come without
    // one. The application context lets a shortcut work from whichever of the program's windows is
    // active, as the menus are shared between them.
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
    // Holding the menu by reference is sound because the menu is also the connection's context:
    // the connection ends with it.
    const auto load = [&menu] { loadMenuIcons(menu); };
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, load, Qt::SingleShotConnection);
}

// The action is both sender and context, so the handler goes away with its item. Handlers take no
// arguments; Qt drops the signal's checked flag.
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
    // The names bind to the array elements in order, so this line also fixes the order in which
    // attachTo puts the menus in a bar.
    auto& [appMenu, fileMenu, editMenu, modeMenu, supportMenu] = menus_;

    // The platform names the application menu after the application.
    appMenu->setTitle(u'&' + QString(QCoreApplication::applicationName()).replace(u'&', QStringLiteral("&&")));
    // The roles given to About and Quit let platforms with an application menu of their own, such
    // as macOS, move the items there.
    QAction* about = addItem(*appMenu, tr("&About Orvantel"), "showAbout");
    about->setMenuRole(QAction::AboutRole);
    onTriggered(about, [&commands] { commands.showAbout(); });
    appMenu->addSeparator();
    QAction* quit = addItem(*appMenu, tr("&Quit"), "quit", Qt::CTRL | Qt::Key_Q);
    quit->setMenuRole(QAction::QuitRole);
    onTriggered(quit, [&commands] { commands.quit(); });

    fileMenu->setTitle(tr("&File"));
    onTriggered(addItem(*fileMenu, tr("&Open"), "openFile", Qt::CTRL | Qt::Key_O, "folder"),
                [&commands] { commands.openFile(); });
    onTriggered(addItem(*fileMenu, tr("&Save"), "saveFile", Qt::CTRL | Qt::Key_S, "square.and.arrow.down"),
                [&commands] { commands.saveFile(); });

    editMenu->setTitle(tr("&Edit"));
    QAction* undo = addItem(*editMenu, tr("&Undo"), "undo:", Qt::CTRL | Qt::Key_Z, "arrow.uturn.backward");
    QAction* redo = addItem(*editMenu, tr("&Redo"), "redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "arrow.uturn.forward");
    editMenu->addSeparator();
    QAction* copy = addItem(*editMenu, tr("&Copy"), "copy:", Qt::CTRL | Qt::Key_C, "doc.on.doc");
    QAction* paste = addItem(*editMenu, tr("&Paste"), "paste:", Qt::CTRL | Qt::Key_V, "doc.on.clipboard");
    QAction* selectAll = addItem(*editMenu, tr("Select &All"), "selectAll:", Qt::CTRL | Qt::Key_A,
                                 "selection.pin.in.out");
    editMenu->addSeparator();
    onTriggered(addItem(*editMenu, tr("&Search"), "toggleSearchBar", Qt::CTRL | Qt::Key_F, "magnifyingglass"),
                [&commands] { commands.toggleSearchBar(); });
    // These five have no onTriggered call, unlike the other items. EditActions must be created
    // after them, and its refresh runs each time the Edit menu is about to open.
    editActions_ = std::make_unique<EditActions>(*undo, *redo, *copy, *paste, *selectAll);
    connect(editMenu.get(), &QMenu::aboutToShow, editActions_.get(), &EditActions::refresh);

    modeMenu->setTitle(tr("&Mode"));
    // The item starts with the Markdown title. Its command name must stay the string modeAction()
    // looks up, or that returns nullptr.
    QAction* mode = addItem(*modeMenu, markdownModeTitle(), "toggleMode:", Qt::CTRL | Qt::Key_M);
    mode->setCheckable(false);
    // The action itself is captured because toggleMode takes the item that sent the command.
    onTriggered(mode, [&commands, mode] { commands.toggleMode(mode); });

    supportMenu->setTitle(tr("&Support"));
    onTriggered(addItem(*supportMenu, tr("&Documents"), "openDocuments", {}, "doc.text"),
                [&commands] { commands.openDocuments(); });
    onTriggered(addItem(*supportMenu, tr("&iPhone/iPad"), "openAppStore", {}, "ipad.and.iphone"),
                [&commands] { commands.openAppStore(); });
    onTriggered(addItem(*supportMenu, tr("&Coffee"), "openCoffee", {}, "cup.and.saucer"),
                [&commands] { commands.openCoffee(); });
}

// Defined here, where EditActions is a complete type, because the header only declares it and
// unique_ptr needs the full type to delete it.
MainMenu::~MainMenu() = default;

QString MainMenu::markdownModeTitle() { return tr("&Markdown Mode"); }
QString MainMenu::editModeTitle() { return tr("&Edit Mode"); }

void MainMenu::loadIcons() const {
    for (const auto& menu : menus_)
        loadMenuIcons(*menu);
}

// The pointers are borrowed and last only as long as this object.
std::array<QMenu*, 5> MainMenu::menus() const {
    std::array<QMenu*, 5> result{};
    for (std::size_t i = 0; i < menus_.size(); ++i)
        result[i] = menus_[i].get();
    return result;
}

void MainMenu::attachTo(QMenuBar& bar) const {
    for (const auto& menu : menus_)
        bar.addMenu(menu.get());
    if (bar.findChild<QShortcut*>(QStringLiteral("openFirstMenu"), Qt::FindDirectChildrenOnly))
        return;
    // Qt gives the menu bar its access keys (Alt+F) but not the F10 of GTK and KDE applications.
    auto* openFirst = new QShortcut(QKeySequence(Qt::Key_F10), &bar); // owned by the bar
    openFirst->setObjectName(QStringLiteral("openFirstMenu"));
    openFirst->setContext(Qt::WindowShortcut);
    connect(openFirst, &QShortcut::activated, &bar, [&bar] {
        // Read at each key press, so F10 opens whatever menu stands first at that moment, and an
        // empty bar does nothing.
        const QList<QAction*> titles = bar.actions();
        if (!titles.isEmpty())
            bar.setActiveAction(titles.first());
    });
}

// Searches the menus in bar order and returns the first match, looking at their direct items only.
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
