// Hostile and broken files through the editor's open flow (a driver executable, so a crash, a
// hang or runaway memory stays in the child) and through `kryp decrypt`. Every one is refused with
// the general message, or exit status 1, within bounded time and memory; the document shown
// before stays as it was.
#include "child_process.h"
#include "fixture_table.h"
#include "stress_files.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace orvantel::stress;
using namespace std::chrono_literals;

namespace {

constexpr rlim_t mebibyte = rlim_t{1} << 20;
constexpr rlim_t gibibyte = rlim_t{1} << 30;

// Address space is not bounded under AddressSanitizer, which reserves terabytes of shadow memory.
#ifdef ORVANTEL_STRESS_SANITIZED
constexpr bool boundedMemory = false;
constexpr auto runningLimit = 240s;
#else
constexpr bool boundedMemory = true;
constexpr auto runningLimit = 60s;
#endif

std::string dataFolder() { return ORVANTEL_TEST_DATA_DIR; }
std::string corpusPassword() { return dataFolder() + "/hostile/password.txt"; }

std::string firstLine(const std::string& path) {
    const std::string bytes = readBytes(path);
    return bytes.substr(0, bytes.find('\n'));
}

ChildLimits limitsFor(rlim_t addressSpace) {
    ChildLimits limits;
    if (boundedMemory)
        limits.addressSpace = addressSpace;
    limits.cpuSeconds = std::chrono::duration_cast<std::chrono::seconds>(runningLimit).count();
    return limits;
}

// A file of `bytes` base64 characters that decodes, but to nothing that is a container.
void writeHugeBase64Line(const std::string& path, std::size_t bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string chunk(1u << 20, 'A');
    std::uint32_t state = 7;
    for (char& c : chunk) {
        state = state * 1664525u + 1013904223u;
        c = alphabet[state >> 26];
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < bytes; written += chunk.size())
        file.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes - written)));
    QVERIFY(file.flush());
}

// Large and special files, made once per run: they are too big to keep in the tree.
struct HugeFiles {
    ScratchFolder folder;
    std::string hugeLine = folder.file("huge_line_not_container.kryp");
    std::string sparse = folder.file("sparse_2_gib.kryp");
    std::string base64ThenZeros = folder.file("base64_then_sparse_2_gib.kryp");
    std::string directory = folder.file("folder.kryp");
    std::string endless = folder.file("endless_device.kryp");

    HugeFiles() {
        writeHugeBase64Line(hugeLine, 256 * mebibyte);
        const int file = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::ftruncate(file, 2 * static_cast<off_t>(gibibyte)) != 0)
            qFatal("cannot make the sparse file");
        ::close(file);
        // Looks like a document for its first MiB, then turns out to be none.
        writeHugeBase64Line(base64ThenZeros, 1 * mebibyte);
        if (::truncate(base64ThenZeros.c_str(), 2 * static_cast<off_t>(gibibyte)) != 0)
            qFatal("cannot make the sparse file");
        std::filesystem::create_directory(directory);
        std::filesystem::create_symlink("/dev/zero", endless);
    }
};

HugeFiles& hugeFiles() {
    static HugeFiles files;
    return files;
}

void addCorpusRows() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qulonglong>("addressSpace");
    QTest::addColumn<int>("krypStatus");
    QTest::addColumn<long>("peakMiB");
    const std::string password = firstLine(corpusPassword());
    std::set<std::string> listed;
    for (const auto& row : orvantel::test::readFixtureTable(dataFolder() + "/fixtures.tsv")) {
        if (!row.readBy("hostile"))
            continue;
        const std::string path = dataFolder() + "/" + row.file;
        // A file that is not there would be refused too, and prove nothing.
        QVERIFY2(std::filesystem::is_regular_file(path), (row.file + " is missing").c_str());
        QVERIFY2(row.password == password, (row.file + " is not listed under the corpus password").c_str());
        QTest::newRow(row.file.c_str()) << QString::fromStdString(path) << qulonglong{1 * gibibyte} << 1 << 0L;
        listed.insert(path);
    }
    QVERIFY2(listed.size() >= 30, "the hostile corpus is missing");
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() + "/hostile")) {
        if (entry.path().extension() == ".kryp")
            QVERIFY2(listed.count(entry.path().string()), (entry.path().string() + " has no hostile row").c_str());
    }
}

// Each row: the file, the address space the process may use, kryp's exit status, and the peak
// memory a refusal may cost (0: not bounded). A file that cannot be read at all, or whose reading
// exhausts memory, is an I/O failure for kryp (2), not a damaged document (1); the editor shows
// the general message for both. A file that is no base64 from its first byte is refused for a
// few MiB, whatever its size.
void addHugeRows() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qulonglong>("addressSpace");
    QTest::addColumn<int>("krypStatus");
    QTest::addColumn<long>("peakMiB");
    HugeFiles& files = hugeFiles();
    QTest::newRow("huge line of base64, 256 MiB")
        << QString::fromStdString(files.hugeLine) << qulonglong{2 * gibibyte} << 1 << 0L;
    QTest::newRow("sparse file of 2 GiB")
        << QString::fromStdString(files.sparse) << qulonglong{4 * gibibyte} << 1 << 64L;
    QTest::newRow("base64 for 1 MiB, then 2 GiB of zeros")
        << QString::fromStdString(files.base64ThenZeros) << qulonglong{4 * gibibyte} << 1 << 64L;
    // kryp keeps only a window of a mapped file resident, so this is no shortage for it: it reads
    // the whole line and refuses it as a damaged document. The endless device still runs it out.
    QTest::newRow("memory runs out while reading")
        << QString::fromStdString(files.hugeLine) << qulonglong{384 * mebibyte} << 1 << 0L;
    QTest::newRow("a folder") << QString::fromStdString(files.directory) << qulonglong{1 * gibibyte} << 2 << 0L;
    QTest::newRow("an endless device") << QString::fromStdString(files.endless) << qulonglong{1 * gibibyte} << 2 << 0L;
}

void expectPeakWithin(const ChildExit& exit, long peakMiB) {
    if (peakMiB != 0 && exit.maxRssKiB / 1024 > peakMiB)
        QFAIL(("the refusal cost " + std::to_string(exit.maxRssKiB / 1024) + " MiB, more than "
               + std::to_string(peakMiB) + " MiB")
                  .c_str());
}

void expectEditorRefuses(const QString& path, rlim_t addressSpace, long peakMiB) {
    ScratchFolder work;
    ChildProcess driver({executableFolder() + "/stress_open_driver", path.toStdString(), corpusPassword(), work.path()},
                        limitsFor(addressSpace));
    const std::optional<std::string> outcome = driver.readLine(runningLimit);
    const ChildExit exit = driver.wait(runningLimit);
    const std::string detail = exit.describe() + "; " + driver.errorOutput().substr(0, 2000);
    QVERIFY2(exit.exitedWith(0), detail.c_str());
    QCOMPARE(outcome, std::optional<std::string>("refused"));
    qInfo("refused in %lld ms, peak memory %ld MiB", static_cast<long long>(exit.elapsed.count()),
          exit.maxRssKiB / 1024);
    expectPeakWithin(exit, peakMiB);
}

void expectKrypRefuses(const QString& path, rlim_t addressSpace, int status, long peakMiB) {
    ScratchFolder out;
    ChildProcess kryp(
        {KRYP_EXECUTABLE, "decrypt", "--password-file", corpusPassword(), "-o", out.file("text"), path.toStdString()},
        limitsFor(addressSpace));
    const ChildExit exit = kryp.wait(runningLimit);
    const std::string errors = kryp.errorOutput();
    QVERIFY2(exit.exitedWith(status), (exit.describe() + "; " + errors.substr(0, 2000)).c_str());
    QVERIFY2(errors.starts_with("kryp: ") && errors.find('\n') == errors.size() - 1, errors.c_str());
    QCOMPARE(kryp.remainingOutput(), std::string());
    QCOMPARE(folderEntries(out.path()), std::set<std::string>());
    qInfo("refused in %lld ms, peak memory %ld MiB", static_cast<long long>(exit.elapsed.count()),
          exit.maxRssKiB / 1024);
    expectPeakWithin(exit, peakMiB);
}

} // namespace

class HostileFileTest : public QObject {
    Q_OBJECT

private slots:
    // The harness tells an open from a refusal: a sound document under the corpus password opens.
    void soundDocumentOpens() {
        ScratchFolder folder;
        const std::string path = folder.file("sound.kryp");
        writeBytes(path, encryptedFile("a sound document", firstLine(corpusPassword())));
        ChildProcess driver({executableFolder() + "/stress_open_driver", path, corpusPassword(), folder.path()},
                            limitsFor(gibibyte));
        QCOMPARE(driver.readLine(runningLimit), std::optional<std::string>("opened"));
        QVERIFY(driver.wait(runningLimit).exitedWith(0));

        ChildProcess kryp({KRYP_EXECUTABLE, "decrypt", "--password-file", corpusPassword(), path}, limitsFor(gibibyte));
        QCOMPARE(kryp.readLine(runningLimit), std::optional<std::string>());
        QVERIFY(kryp.wait(runningLimit).exitedWith(0));
    }

    void editorRefusesCorpus_data() { addCorpusRows(); }
    void editorRefusesCorpus() {
        QFETCH(QString, path);
        QFETCH(qulonglong, addressSpace);
        QFETCH(long, peakMiB);
        expectEditorRefuses(path, addressSpace, peakMiB);
    }

    void krypRefusesCorpus_data() { addCorpusRows(); }
    void krypRefusesCorpus() {
        QFETCH(QString, path);
        QFETCH(qulonglong, addressSpace);
        QFETCH(int, krypStatus);
        QFETCH(long, peakMiB);
        expectKrypRefuses(path, addressSpace, krypStatus, peakMiB);
    }

    void editorRefusesHugeFiles_data() { addHugeRows(); }
    void editorRefusesHugeFiles() {
        if (!boundedMemory)
            QSKIP("memory cannot be bounded under AddressSanitizer");
        QFETCH(QString, path);
        QFETCH(qulonglong, addressSpace);
        QFETCH(long, peakMiB);
        expectEditorRefuses(path, addressSpace, peakMiB);
    }

    void krypRefusesHugeFiles_data() { addHugeRows(); }
    void krypRefusesHugeFiles() {
        if (!boundedMemory)
            QSKIP("memory cannot be bounded under AddressSanitizer");
        QFETCH(QString, path);
        QFETCH(qulonglong, addressSpace);
        QFETCH(int, krypStatus);
        QFETCH(long, peakMiB);
        expectKrypRefuses(path, addressSpace, krypStatus, peakMiB);
    }
};

QTEST_GUILESS_MAIN(HostileFileTest)
#include "hostile_file_test.moc"
