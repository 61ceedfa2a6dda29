// The translation pipeline end to end: a compiled catalogue for the session's language changes the
// menu's titles, Qt's own catalogue its standard buttons, and the build's template holds the texts.
#include "app/main_menu.h"
#include "app/menu_commands.h"
#include "app/session_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace orvantel;

namespace {

// An empty receiver: these tests only read titles and trigger nothing, but a MainMenu cannot be
// built without commands.
class NoCommands : public MenuCommands {
public:
    void showAbout() override {}
    void openFile() override {}
    void saveFile() override {}
    void toggleSearchBar() override {}
    void toggleMode(QAction*) override {}
    void openDocuments() override {}
    void openAppStore() override {}
    void openCoffee() override {}
    void quit() override {}
};

QStringList menuTitles() {
    // A new menu is built on each call, so its titles are looked up with the catalogues installed
    // at that moment.
    NoCommands commands;
    MainMenu menu(commands);
    QStringList titles;
    for (const QMenu* submenu : menu.menus())
        titles.append(submenu->title());
    return titles;
}

QString standardCloseText() {
    QDialogButtonBox buttons(QDialogButtonBox::Close);
    // The ampersand of the access key is removed, since its place can vary with style and language
    // and the tests compare the words.
    return buttons.button(QDialogButtonBox::Close)->text().remove(u'&');
}

} // namespace

class SessionTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName("Orvantel"); }
    void catalogueTranslatesTheMenu_data();
    void catalogueTranslatesTheMenu();
    void qtsOwnCatalogue();
    void templateHoldsTheInterfaceTexts();
};

// clang-format off
void SessionTranslationsTest::catalogueTranslatesTheMenu_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("fileTitle");
    QTest::newRow("the catalogue's language") << "eo" << "&Dosiero";
    // A locale with a region falls back to the catalogue of its language: eo_001 uses the one for
    // eo.
    QTest::newRow("a region of it") << "eo_001" << "&Dosiero";
    QTest::newRow("a language without a catalogue") << "fi_FI" << "&File";
    QTest::newRow("English") << "en_US" << "&File";
}
// clang-format on

void SessionTranslationsTest::catalogueTranslatesTheMenu() {
    QFETCH(QString, locale);
    QFETCH(QString, fileTitle);
    const QStringList english{"&Orvantel", "&File", "&Edit", "&Mode", "&Support"};
    QCOMPARE(menuTitles(), english);
    {
        // The catalogues stay installed as long as this object lives, so it needs a name and a
        // block of its own: a temporary would be gone before the menu is built.
        const SessionTranslations translations{QLocale(locale), QStringLiteral(TEST_CATALOGUE_DIR)};
        QStringList expected = english;
        expected[1] = fileTitle;
        QCOMPARE(menuTitles(), expected); // the texts the catalogue lacks stay English
    }
    QCOMPARE(menuTitles(), english); // and all English again once it is gone
}

void SessionTranslationsTest::qtsOwnCatalogue() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's German catalogue is not installed (qt6-translations-l10n)");
    // The button is English before the catalogue is installed, so the German word further down can
    // only come from it.
    QCOMPARE(standardCloseText(), QStringLiteral("Close"));
    const SessionTranslations translations{QLocale(QStringLiteral("de_DE")), QStringLiteral(TEST_CATALOGUE_DIR)};
    QCOMPARE(translations.installedCount(), 1); // Qt's; the editor has no German catalogue
    QCOMPARE(standardCloseText(), QStringLiteral("Schließen"));
}

void SessionTranslationsTest::templateHoldsTheInterfaceTexts() {
    QFile file(QStringLiteral(TEMPLATE_PATH));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString text = QString::fromUtf8(file.readAll());
    // A template names no target language. The search also catches "sourcelanguage=", which ends
    // in the same letters.
    QVERIFY(!text.contains(QStringLiteral("language=")));
    // The file is XML, so the ampersand of "&File" stands there as "&amp;". The five texts are
    // samples, not the whole list.
    for (const char* source : {"<source>&amp;File</source>", "<source>Select &amp;All</source>",
                               "<source>Incorrect password or corrupted file</source>", "<source>Version %1</source>",
                               "<source>Orvantel document (*.kryp)</source>"})
        QVERIFY2(text.contains(QString::fromUtf8(source)), source);
}

QTEST_MAIN(SessionTranslationsTest)
#include "session_translations_test.moc"
