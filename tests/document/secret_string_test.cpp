// The password's one long-lived copy: a buffer of its own, overwritten when replaced or cleared,
// without touching copies that others still hold.
#include "document_fixtures.h"

#include "document/secret_string.h"

#include <QtTest>

using namespace orvantel;
using namespace orvantel::test;

class SecretStringTest : public QObject {
    Q_OBJECT

private slots:
    // QString shares its buffer between copies until one of them writes. The wipe has to land in a
    // buffer that only `shared` owns, so `original` keeps its text. The length survives: seven
    // characters become seven NULs, not an empty string.
    void overwriteTouchesOnlyTheStringsOwnBuffer() {
        const QString original = QStringLiteral("hunter2");
        QString shared = original; // shares the buffer of `original`
        overwriteCharacters(shared);
        QCOMPARE(shared, QString(7, QChar(0)));
        QCOMPARE(original, QStringLiteral("hunter2"));
    }

    void overwriteWipesAnUnsharedBufferInPlace() {
        QString owned = QStringLiteral("hunter2");
        // A QStringLiteral points at static data, so the string needs a heap buffer of its own
        // before an in-place wipe can be observed.
        owned.detach();
        const QChar* buffer = owned.constData();
        overwriteCharacters(owned);
        // The same address before and after shows the old characters were written over, not left
        // behind in a buffer that was swapped out.
        QCOMPARE(owned.constData(), buffer);
        QCOMPARE(owned, QString(7, QChar(0)));
    }

    void secretKeepsABufferOfItsOwn() {
        const QString typed = QStringLiteral("hunter2");
        SecretString secret(typed);
        QCOMPARE(secret.value(), typed);
        // Equal text would also pass with a shared buffer; only differing addresses prove a
        // separate copy.
        QVERIFY(secret.value()->constData() != typed.constData());
        secret.assign(QStringLiteral("other"));
        secret.clear();
        QCOMPARE(secret.value(), std::nullopt);
        QCOMPARE(typed, QStringLiteral("hunter2"));
    }

    // If assign wiped its buffer before copying the argument, a value that still refers to that
    // buffer would come back as NULs.
    void secretCanBeAssignedItsOwnValue() {
        SecretString secret(QStringLiteral("hunter2"));
        secret.assign(secret.value());
        QCOMPARE(secret.value(), QStringLiteral("hunter2"));
    }

    void stateHoldsItsOwnCopyOfThePassword() {
        DocumentSession session;
        const QString typed = QStringLiteral("hunter2");
        session.state.setCurrentPassword(typed);
        QVERIFY(session.state.currentPassword()->constData() != typed.constData());
        session.state.setCurrentPassword(std::nullopt);
        QCOMPARE(session.state.currentPassword(), std::nullopt);
        QCOMPARE(typed, QStringLiteral("hunter2"));
    }

    // The file is encrypted with "right", so this attempt fails and leaves an error to inspect.
    // Searching for the prefix "hunter2" also catches a message that quotes only part of the
    // attempt.
    void passwordNeverReachesTheMessages() {
        DocumentSession session;
        writeFile(session.path("notes.kryp"), encryptedFileBytes("text", "right"));
        session.state.requestOpen(session.url("notes.kryp"));
        session.state.confirmPassword("hunter2-wrong");
        QVERIFY(!session.state.passwordErrorMessage().contains("hunter2"));
        QVERIFY(!session.log.entries().join('\n').contains("hunter2"));
    }
};

QTEST_GUILESS_MAIN(SecretStringTest)
#include "secret_string_test.moc"
