// The menu tree: titles, order, separators, shortcuts, icons and the command each item sends.
#include "app/main_menu.h"
#include "app/menu_commands.h"
#include "app/menu_icon.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QtTest>

using namespace orvantel;

namespace {

// Takes the place of the real receiver: each override appends the same string that the item
// carries as its object name, so a test can compare the log with the name it triggered.
class RecordingCommands : public MenuCommands {
public:
    QStringList log;
    QAction* modeSender = nullptr;

    void showAbout() override { log.append("showAbout"); }
    void openFile() override { log.append("openFile"); }
    void saveFile() override { log.append("saveFile"); }
    void toggleSearchBar() override { log.append("toggleSearchBar"); }
    void toggleMode(QAction* sender) override {
        // The colon belongs to the name: the Mode item is looked up as "toggleMode:", and the log
        // must match that string exactly.
        log.append("toggleMode:");
        modeSender = sender;
    }
    void openDocuments() override { log.append("openDocuments"); }
    void openAppStore() override { log.append("openAppStore"); }
    void openCoffee() override { log.append("openCoffee"); }
    void quit() override { log.append("quit"); }
};

// One line per item: "title|command|shortcut|symbol", or "-" for a separator.
QStringList describe(const QMenu& menu) {
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.append("-");
            continue;
        }
        // A missing shortcut or icon leaves its field empty but keeps the bars, so the About item
        // reads "&About Orvantel|showAbout||". PortableText spells "Ctrl+Q" independently of the
        // language.
        lines.append(QStringList{action->text(), action->objectName(),
                                 action->shortcut().toString(QKeySequence::PortableText),
                                 action->icon().isNull() ? QString() : QStringLiteral("icon")}
                         .join(u'|'));
    }
    return lines;
}

} // namespace

// Tests that need a menu build their own, with the commands declared first so that they outlive
// it. A slot ending in _data supplies the rows for the test of the same name, which runs once per
// row.
class MainMenuTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests, so the name is in place before a MainMenu is built; the
    // expected titles "&Orvantel" and "&About Orvantel" hold it.
    void initTestCase() { QCoreApplication::setApplicationName("Orvantel"); }
    void tree_data();
    void tree();
    void onlyFiveMenusInOrder();
    void commandsReachTheirReceiver_data();
    void commandsReachTheirReceiver();
    void shortcutsAreApplicationWide();
    void everySymbolHasAnIcon_data();
    void everySymbolHasAnIcon();
    void attachedMenusStayWithTheProcess();
    void everyTitleHasItsOwnAccessKey();
    void f10OpensTheFirstMenu();
};

// clang-format off
void MainMenuTest::tree_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("application") << 0 << "&Orvantel"
                                 << QStringList{"&About Orvantel|showAbout||", "-", "&Quit|quit|Ctrl+Q|"};
    QTest::newRow("File") << 1 << "&File"
                          << QStringList{"&Open|openFile|Ctrl+O|icon", "&Save|saveFile|Ctrl+S|icon"};
    // The names from undo: to selectAll: have no method in RecordingCommands, so they are read
    // only as object names; toggleSearchBar is the one item of this menu that the trigger test
    // fires.
    QTest::newRow("Edit") << 2 << "&Edit"
                          << QStringList{"&Undo|undo:|Ctrl+Z|icon", "&Redo|redo:|Ctrl+Shift+Z|icon", "-",
                                         "&Copy|copy:|Ctrl+C|icon", "&Paste|paste:|Ctrl+V|icon",
                                         "Select &All|selectAll:|Ctrl+A|icon", "-",
                                         "&Search|toggleSearchBar|Ctrl+F|icon"};
    QTest::newRow("Mode") << 3 << "&Mode" << QStringList{"&Markdown Mode|toggleMode:|Ctrl+M|"};
    QTest::newRow("Support") << 4 << "&Support"
                             << QStringList{"&Documents|openDocuments||icon", "&iPhone/iPad|openAppStore||icon",
                                            "&Coffee|openCoffee||icon"};
}
// clang-format on

void MainMenuTest::tree() {
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QStringList, items);

    RecordingCommands commands;
    MainMenu menu(commands);
    QMenu* submenu = menu.menus().at(static_cast<std::size_t>(index));
    QCOMPARE(submenu->title(), title);
    // The icons arrive when the menu first opens.
    for (const QAction* action : submenu->actions())
        QVERIFY(action->icon().isNull());
    // Emitted by hand, so no popup is needed. describe() runs right after it, so the icons have to
    // be set before the signal returns.
    emit submenu->aboutToShow();
    QCOMPARE(describe(*submenu), items);
    for (const QAction* action : submenu->actions()) {
        QVERIFY(!action->isCheckable());
        QVERIFY(!action->isChecked());
        QVERIFY(!action->menu()); // no deeper menus
    }
}

void MainMenuTest::onlyFiveMenusInOrder() {
    RecordingCommands commands;
    MainMenu menu(commands);
    QMenuBar bar;
    menu.attachTo(bar);
    QStringList titles;
    for (const QAction* action : bar.actions())
        titles.append(action->text());
    QCOMPARE(titles, (QStringList{"&Orvantel", "&File", "&Edit", "&Mode", "&Support"}));
    // Command-M belongs to the Mode item alone.
    int ctrlM = 0;
    // Each comparison adds 0 or 1, so a sum of 1 rules out both a lost shortcut and a second item
    // that would make Ctrl+M ambiguous.
    for (const QMenu* submenu : menu.menus())
        for (const QAction* action : submenu->actions())
            ctrlM += action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_M);
    QCOMPARE(ctrlM, 1);
}

// clang-format off
void MainMenuTest::commandsReachTheirReceiver_data() {
    QTest::addColumn<QString>("command");
    for (const char* command : {"showAbout", "openFile", "saveFile", "toggleSearchBar", "toggleMode:",
                                "openDocuments", "openAppStore", "openCoffee", "quit"})
        QTest::newRow(command) << QString::fromLatin1(command);
}
// clang-format on

void MainMenuTest::commandsReachTheirReceiver() {
    QFETCH(QString, command);
    RecordingCommands commands;
    MainMenu menu(commands);
    QAction* action = menu.action(command);
    QVERIFY(action);
    QVERIFY(action->isEnabled()); // the delegate's commands are always available
    action->trigger();
    QCOMPARE(commands.log, QStringList{command});
    if (command == u"toggleMode:")
        QCOMPARE(commands.modeSender, menu.modeAction());
}

void MainMenuTest::shortcutsAreApplicationWide() {
    RecordingCommands commands;
    MainMenu menu(commands);
    for (const QMenu* submenu : menu.menus()) {
        for (const QAction* action : submenu->actions()) {
            if (!action->shortcut().isEmpty())
                QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
        }
    }
}

// clang-format off
void MainMenuTest::everySymbolHasAnIcon_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("themeName");
    QTest::newRow("folder") << "folder" << "document-open";
    QTest::newRow("save") << "square.and.arrow.down" << "document-save";
    QTest::newRow("undo") << "arrow.uturn.backward" << "edit-undo";
    QTest::newRow("redo") << "arrow.uturn.forward" << "edit-redo";
    QTest::newRow("copy") << "doc.on.doc" << "edit-copy";
    QTest::newRow("paste") << "doc.on.clipboard" << "edit-paste";
    QTest::newRow("select all") << "selection.pin.in.out" << "edit-select-all";
    QTest::newRow("search") << "magnifyingglass" << "edit-find";
    QTest::newRow("documents") << "doc.text" << "text-x-generic";
    QTest::newRow("phone and tablet") << "ipad.and.iphone" << "phone";
    QTest::newRow("coffee") << "cup.and.saucer" << "";
}
// clang-format on

void MainMenuTest::everySymbolHasAnIcon() {
    QFETCH(QString, symbol);
    QFETCH(QString, themeName);
    QCOMPARE(menuThemeIconName(symbol), themeName);
    // Without any desktop theme the project's own drawing stands in.
    QIcon::setThemeName(QString());
    // The empty theme name is process-wide and is not restored, so the tests that run after this
    // one see it too.
    const QIcon icon = menuIcon(symbol);
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(16, 16).toImage();
    // A non-null icon can still paint nothing, so the pixels are searched; both loops stop at the
    // first one whose alpha is above 0.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
    QVERIFY2(drawn, "the fallback icon draws nothing at 16 px");
}

void MainMenuTest::attachedMenusStayWithTheProcess() {
    RecordingCommands commands;
    MainMenu menu(commands);
    QAction* mode = menu.modeAction();
    // A title changed before the first attach shows whether attachTo rebuilds the items: both the
    // pointer and this text have to survive two attaches.
    mode->setText(MainMenu::editModeTitle());
    {
        // This bar dies at the end of the block while the menu lives on, so the menus must not go
        // down with the bar they are attached to.
        QMenuBar first;
        menu.attachTo(first);
    } // the first window's bar is gone
    QMenuBar second;
    menu.attachTo(second);
    QCOMPARE(second.actions().size(), 5);
    QCOMPARE(menu.modeAction(), mode);
    QCOMPARE(mode->text(), MainMenu::editModeTitle());
    QCOMPARE(menuIcon("no.such.symbol").isNull(), true);
    menu.loadIcons();
    QVERIFY(!menu.action("openFile")->icon().isNull());
}

// The visible titles stay the English ones; the underlined letter picks one title of its menu.
void MainMenuTest::everyTitleHasItsOwnAccessKey() {
    RecordingCommands commands;
    MainMenu menu(commands);
    QMenuBar bar;
    menu.attachTo(bar);
    // The first group is the bar itself, then comes one group for each menu. Keys only have to
    // differ within a group: S serves Support in the bar, Save in File and Search in Edit.
    QList<QList<QAction*>> groups{bar.actions()};
    for (const QMenu* submenu : menu.menus())
        groups.append(submenu->actions());
    // The Mode item shows one of these titles at a time, so the loop over the menus cannot see
    // both.
    const QString modeTitles[] = {MainMenu::markdownModeTitle(), MainMenu::editModeTitle()};
    for (const QString& title : modeTitles)
        QVERIFY2(!QKeySequence::mnemonic(title).isEmpty(), qPrintable(title));
    for (const QList<QAction*>& group : groups) {
        QList<QKeySequence> keys;
        for (const QAction* action : group) {
            if (action->isSeparator())
                continue;
            // mnemonic("&File") gives Alt+F, and a title without an ampersand gives an empty
            // sequence, which the next check refuses.
            const QKeySequence key = QKeySequence::mnemonic(action->text());
            QVERIFY2(!key.isEmpty(), qPrintable(action->text()));
            QVERIFY2(!keys.contains(key), qPrintable(action->text() + QStringLiteral(" shares its access key")));
            keys.append(key);
            QVERIFY(!QString(action->text()).remove(u'&').contains(u'&'));
        }
    }
}

void MainMenuTest::f10OpensTheFirstMenu() {
    RecordingCommands commands;
    MainMenu menu(commands);
    QMainWindow window;
    // The window takes ownership of the bar. As window is declared after menu, window and bar are
    // destroyed first, while the menus they show still exist.
    window.setMenuBar(new QMenuBar(&window));
    menu.attachTo(*window.menuBar());
    menu.attachTo(*window.menuBar()); // once more: still one F10
    window.setCentralWidget(new QWidget);
    window.resize(400, 300);
    window.show();
    // The shortcut needs an active window, so the key press below could be lost without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.menuBar()->findChildren<QShortcut*>().size(), 1);
    // The key goes to the central widget and not to the bar, so it is the shortcut that must carry
    // it to the menu.
    QTest::keyClick(window.centralWidget(), Qt::Key_F10);
    QMenu* first = menu.menus().front();
    QTRY_VERIFY(first->isVisible());
    QCOMPARE(window.menuBar()->activeAction(), first->menuAction());
    first->close();
}

// QTEST_MAIN creates a QApplication, which menus and windows need. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MainMenuTest)
#include "main_menu_test.moc"
