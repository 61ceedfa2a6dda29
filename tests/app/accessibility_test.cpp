// What assistive technology finds in the main window: every control a user can reach has a name
// and a role, in every state the window shows, and the sheets announce themselves as dialogs.
#include "app/app_delegate.h"
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "document/app_state.h"
#include "ui/content_view.h"
#include "ui/markdown_preview.h"
#include "ui/sheet_overlay.h"

#include <QAccessible>
#include <QtTest>

#include <functional>

using namespace orvantel;

namespace {

// Roles of elements a user acts on; anything else the keyboard can reach counts as well.
bool isInteractive(QAccessibleInterface& element) {
    // Built on the first call and shared by later ones, since the walk asks this about each
    // element it visits.
    static const QList<QAccessible::Role> roles = {
        QAccessible::EditableText, QAccessible::PushButton, QAccessible::Button,  QAccessible::CheckBox,
        QAccessible::RadioButton,  QAccessible::ComboBox,   QAccessible::SpinBox, QAccessible::Slider,
        QAccessible::MenuItem,     QAccessible::Link,       QAccessible::Dialog,  QAccessible::Document,
    };
    // A role outside the list still counts when the element can take focus. The rows that expect
    // QAccessible::StaticText can match only this way, as that role is not listed.
    return roles.contains(element.role()) || element.state().focusable;
}

// One pass fills both lists: an interactive element without a name is in `found` with an empty
// name and in `unnamed` with its path.
struct Walk {
    QStringList unnamed;
    QList<QPair<QAccessible::Role, QString>> found; // role and name of every interactive element
};

// Visits an element before its children and carries the path down, so that a failure shows where
// the element sits. An invisible element ends its branch, children included, because the user
// cannot reach them in that state. The depth limit stops the recursion should the tree run very
// deep.
void walk(QAccessibleInterface* element, const QString& path, Walk& walk, int depth = 0) {
    if (!element || !element->isValid() || depth > 40 || element->state().invisible)
        return;
    // Trimmed, so that a name made of spaces alone counts as missing.
    const QString name = element->text(QAccessible::Name).trimmed();
    // One step of the path is the class name and the role in hexadecimal: a QPushButton with role
    // PushButton (0x2B) adds "/QPushButton[2b]". An element with no QObject behind it has no class
    // name to show and gets "?".
    const QString here = path + QLatin1Char('/')
                         + (element->object() ? QString::fromLatin1(element->object()->metaObject()->className())
                                              : QStringLiteral("?"))
                         + QLatin1Char('[') + QString::number(element->role(), 16) + QLatin1Char(']');
    if (isInteractive(*element)) {
        walk.found.append({element->role(), name});
        if (name.isEmpty())
            walk.unnamed.append(here);
    }
    // Children are visited whether or not the element itself is interactive, since controls sit
    // inside plain containers. The `::` is needed because the parameter `walk` hides the function.
    for (int i = 0; i < element->childCount(); ++i)
        ::walk(element->child(i), here, walk, depth + 1);
}

// A window without an accessible interface gives an empty result. Its `unnamed` would then be
// empty too, so the caller must also look for elements it expects in `found`.
Walk walkWindow(QWidget& window) {
    Walk result;
    walk(QAccessible::queryAccessibleInterface(&window), QString(), result);
    return result;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyReachableControlIsNamed_data();
    void everyReachableControlIsNamed();
};

// clang-format off
void AccessibilityTest::everyReachableControlIsNamed_data() {
    QTest::addColumn<std::function<void(AppState&)>>("arrange");
    QTest::addColumn<QAccessible::Role>("expectedRole");
    QTest::addColumn<QString>("expectedName");
    using Arrange = std::function<void(AppState&)>;
    // Each lambda is wrapped in Arrange because a row's value must have exactly its column's type,
    // and a bare lambda has a type of its own.
    QTest::newRow("editor") << Arrange([](AppState& s) { s.setText(QStringLiteral("some text")); })
                            << QAccessible::EditableText << QStringLiteral("Editor");
    QTest::newRow("editor and search bar")
        << Arrange([](AppState& s) {
               s.setText(QStringLiteral("find me"));
               s.setSearchText(QStringLiteral("me"));
               s.setShowSearchBar(true);
           })
        << QAccessible::EditableText << QStringLiteral("Search");
    QTest::newRow("preview and search bar")
        << Arrange([](AppState& s) {
               s.setText(QStringLiteral("# Heading\n\n[a link](https://example.org) and - [ ] a task"));
               s.setIsMarkdownMode(true);
               s.setShowSearchBar(true);
           })
        << QAccessible::StaticText << QStringLiteral("Markdown preview"); // read-only, as Qt reports it
    QTest::newRow("preview of a long document, in pages")
        << Arrange([](AppState& s) {
               QString text;
               // Each turn adds 55 characters, so the text ends 1 to 55 characters past the
               // threshold, whatever its value, and the preview shows pages.
               while (text.size() <= MarkdownPreview::pagedFromCharacters)
                   text += QStringLiteral("## Part\n\nSome [link](https://example.org) and `code`.\n\n");
               s.setText(text);
               s.setIsMarkdownMode(true);
           })
        << QAccessible::StaticText << QStringLiteral("Markdown preview, page 1");
    QTest::newRow("password prompt with a message")
        << Arrange([](AppState& s) {
               s.setPasswordErrorMessage(AppState::openFailedMessage);
               s.setShowPasswordPrompt(true);
           })
        << QAccessible::Dialog << QStringLiteral("Set a password");
    QTest::newRow("password field") << Arrange([](AppState& s) { s.requestOpen(QUrl::fromLocalFile("/x.kryp")); })
                                    << QAccessible::EditableText << QStringLiteral("Password");
    QTest::newRow("About") << Arrange([](AppState& s) { s.setShowAbout(true); }) << QAccessible::Dialog
                           << QStringLiteral("About Orvantel");
}
// clang-format on

void AccessibilityTest::everyReachableControlIsNamed() {
    QFETCH(std::function<void(AppState&)>, arrange);
    QFETCH(QAccessible::Role, expectedRole);
    QFETCH(QString, expectedName);
    AppDelegate delegate;
    delegate.applicationStarted();
    // The window exists only after applicationStarted(). The unchecked cast relies on the delegate
    // being built without a factory of the test's own, so that it makes the application's real
    // controller.
    auto* controller = static_cast<MainWindowController*>(delegate.windowController());
    QVERIFY(QTest::qWaitForWindowExposed(&controller->window()));
    arrange(controller->appState());
    // Two turns of the event loop, so that work queued while the first one runs is also done
    // before the tree is read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const Walk walk = walkWindow(controller->window());
    QVERIFY2(walk.unnamed.isEmpty(), qPrintable(walk.unnamed.join(QLatin1Char('\n'))));
    // Role and trimmed name must match together. This also keeps the check above honest: a walk
    // that found nothing would have no unnamed elements either.
    QVERIFY2(walk.found.contains({expectedRole, expectedName}), qPrintable(expectedName));
    // The menu bar is always there, and named item by item.
    QVERIFY(walk.found.contains({QAccessible::MenuItem, QStringLiteral("File")}));
    controller->window().close();
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
