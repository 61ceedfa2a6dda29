// The shell's ties to the platform: file-open events take the route of handed-over files, and the
// process hardening that keeps the open document out of other processes and core files.
#include "app/file_open_events.h"
#include "codec/process_hardening.h"

#include <QFileOpenEvent>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantel;

class ShellPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void fileOpenEventsHandTheFileOver();
    void hardeningMakesTheProcessNonDumpable();
};

void ShellPlatformTest::fileOpenEventsHandTheFileOver() {
    QList<QList<QUrl>> handed;
    FileOpenEvents events([&handed](const QList<QUrl>& urls) { handed.append(urls); });

    QFileOpenEvent document(QUrl::fromLocalFile("/docs/opened.kryp"));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &document);
    QFileOpenEvent remote(QUrl("https://example.org/notes.kryp")); // not a file of this machine
    QCoreApplication::sendEvent(QCoreApplication::instance(), &remote);
    QObject other;
    QFileOpenEvent elsewhere(QUrl::fromLocalFile("/docs/other.kryp"));
    QCoreApplication::sendEvent(&other, &elsewhere); // only the application's own events count

    QCOMPARE(handed, (QList<QList<QUrl>>{{QUrl::fromLocalFile("/docs/opened.kryp")}}));
}

void ShellPlatformTest::hardeningMakesTheProcessNonDumpable() {
    // In a child, so this test process keeps its core dumps.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (prctl(PR_GET_DUMPABLE) != 1)
            _exit(3); // the check below would prove nothing
        if (!hardenProcess())
            _exit(4);
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        _exit(prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
    }
    int status = -1;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_GUILESS_MAIN(ShellPlatformTest)
#include "shell_platform_test.moc"
