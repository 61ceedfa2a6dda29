// Opening and saving a large document through AppState, measured against the codec's own work on
// the same bytes in the same run. Times are medians; peak memory is each case's VmHWM, taken in a
// fresh child process per case.
//
//   document_benchmark [--megabytes N] [--runs N]
#include "codec/document_codec.h"
#include "document/app_state.h"
#include "document/main_queue.h"
#include "kryp_bytes.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

using namespace orvantel;

namespace {

// The parent encrypts the document with this password, and each child, being the same executable,
// opens it with the same constant, so it never travels on the command line.
const QString password = QStringLiteral("benchmark password");

using NoPanels = test::ScriptedFilePanels; // never shown: every choice would be a cancel
using NoWindows = test::RecordingWindowList;

// A view only: the QByteArray must stay alive and unmodified while the span is in use.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Exit code 1 is also how a child tells peakOf that its case failed.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "document_benchmark: %s\n", what);
    std::exit(1);
}

// Used outside the timed sections, so codecOpen works on bytes already in memory.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read the document");
    return file.readAll();
}

// Runs the main queue until the quit queued here has its turn. It relies on that quit coming after
// the work already waiting, so a caller must first make the call whose queued work it wants
// finished.
void turnMainQueue() {
    QEventLoop loop;
    enqueueOnMainQueue(&loop, [&loop] { loop.quit(); });
    loop.exec();
}

// Text of ordinary lines, so that its UTF-8 and UTF-16 forms have the sizes a real document has.
QByteArray sampleText(qsizetype bytes) {
    static const QByteArray line = "The quick brown fox jumps over the lazy dog; Grüße aus Köln.\n";
    QByteArray text;
    // The loop stops with less than one line of excess, so this reservation covers it and the text
    // never moves while it grows.
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    text.truncate(bytes);
    return text;
}

// Whatever the work frees before it returns is timed too: codecOpen and codecSave release their
// buffers inside the measurement.
double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty. With
// an even count the upper middle is returned: of four values, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// --- the cases ---

void codecOpen(const QByteArray& fileBytes) {
    // Kept in a local because the string_view passed below points into it.
    const QByteArray passwordUtf8 = password.toUtf8();
    auto container = codec::decodeEncryptedFile(bytesOf(fileBytes));
    if (!container)
        fail("decodeEncryptedFile failed");
    auto text = codec::decryptDocument(container.value(),
                                       std::string_view(passwordUtf8.constData(), passwordUtf8.size()));
    if (!text)
        fail("decryptDocument failed");
}

// What any open that hands back a QString pays beyond the codec: memory for the text's UTF-16
// form, allocated and touched for the first time.
void freshText(qsizetype length) {
    QString text(length, Qt::Uninitialized);
    // An uninitialized QString leaves its memory untouched, so without this write the cost of
    // first touching the pages would be missed. At two bytes per QChar, 1,000 characters write
    // 2,000 bytes.
    std::memset(static_cast<void*>(text.data()), 0, static_cast<std::size_t>(length) * sizeof(QChar));
}

// Returns the time of confirmPassword alone, and of confirmPassword plus the main-queue turn that
// installs the text.
std::pair<double, double> stateOpen(const QString& path) {
    NoPanels panels;
    NoWindows windows;
    AppState state(panels, windows);
    // Done before the clock starts, so neither figure includes building the state or requesting
    // the open.
    state.requestOpen(QUrl::fromLocalFile(path));
    const auto start = std::chrono::steady_clock::now();
    state.confirmPassword(password);
    const auto confirmed = std::chrono::steady_clock::now();
    turnMainQueue();
    const auto installed = std::chrono::steady_clock::now();
    // Checked after the last clock reading, so the check costs the figures nothing.
    if (state.showPasswordPrompt() || state.text().isEmpty())
        fail("the open through the state failed");
    // Both durations count from the same start, so the second contains the first.
    return {std::chrono::duration<double>(confirmed - start).count(),
            std::chrono::duration<double>(installed - start).count()};
}

// Starts from a QString, so the conversion to UTF-8 is part of the codec's time. No file is
// written.
void codecSave(const QString& text) {
    const QByteArray textUtf8 = text.toUtf8();
    const QByteArray passwordUtf8 = password.toUtf8();
    auto container = codec::encryptDocument(std::string_view(textUtf8.constData(), textUtf8.size()),
                                            std::string_view(passwordUtf8.constData(), passwordUtf8.size()));
    if (!container)
        fail("encryptDocument failed");
    if (!codec::encodeEncryptedFile(container.value()))
        fail("encodeEncryptedFile failed");
}

// --- peak memory, in a child process per case ---

qint64 statusKilobytes(const char* key) {
    // A line such as "VmHWM:   2048 kB" gives 2048: the key is cut off, the padding trimmed and
    // the unit dropped. A missing key or an unreadable file gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) { // procfs files report no size
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int childMain(const QString& which, const QString& path) {
    NoPanels panels;
    NoWindows windows;
    AppState state(panels, windows);
    // Taken once the state exists, in both cases, so that the two share a starting point and the
    // difference to the peak is the open's own.
    const qint64 before = statusKilobytes("VmRSS:");
    if (which == "codec-open") {
        // The temporary holding the file's bytes lives until codecOpen returns, so it counts
        // towards the peak.
        codecOpen(readFile(path));
    } else if (which == "state-open") {
        state.requestOpen(QUrl::fromLocalFile(path));
        state.confirmPassword(password);
        turnMainQueue();
        if (state.text().isEmpty())
            fail("the open through the state failed");
    } else {
        fail("unknown child case");
    }
    // VmHWM never falls when memory is freed, so reading it after the work still gives the peak.
    // peakOf splits this line at its single space.
    std::printf("%lld %lld\n", before, statusKilobytes("VmHWM:"));
    return 0;
}

std::pair<qint64, qint64> peakOf(const QString& which, const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--child", which, path});
    // No time limit, since a large document may take long. A child that cannot start ends up here
    // too.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        fail("child process failed");
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    return {fields.value(0).toLongLong(), fields.value(1).toLongLong()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Must come before the set-up below, or each child would build a document of its own.
    if (args.size() == 4 && args[1] == "--child")
        return childMain(args[2], args[3]);

    qsizetype megabytes = 100;
    int runs = 5;
    // Options are read in pairs: an unknown one is skipped with its value, and a last one without
    // a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--megabytes")
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == "--runs")
            runs = args[i + 1].toInt();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("large.kryp");
    const QByteArray textUtf8 = sampleText(megabytes * 1000 * 1000);
    {
        // The scope closes the file, which flushes QFile's buffer before readFile opens the same
        // path.
        QFile file(path);
        const std::string bytes = test::encryptedFile(std::string_view(textUtf8.constData(), textUtf8.size()),
                                                      password.toUtf8().toStdString());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) < 0)
            fail("cannot write the document");
    }
    const QString text = QString::fromUtf8(textUtf8);
    const QByteArray fileBytes = readFile(path); // also brings the file into the page cache
    std::printf("document: %lld MB of text, file %.1f MB\n\n", (long long)megabytes, fileBytes.size() / 1e6);

    std::vector<double> codecOpens, confirms, confirmsWithInstall, codecSaves, stateSaves, freshTexts;
    NoPanels panels;
    NoWindows windows;
    // One state serves every save and is filled before the timing. It saves to a file of its own,
    // so the document being opened stays the same in each run.
    AppState saver(panels, windows);
    saver.setText(text);
    saver.setCurrentFileURL(QUrl::fromLocalFile(dir.filePath("saved.kryp")));
    saver.setCurrentPassword(password);
    for (int run = 0; run < runs; ++run) { // interleaved, so that drift hits both sides alike
        codecOpens.push_back(seconds([&] { codecOpen(fileBytes); }));
        freshTexts.push_back(seconds([&] { freshText(text.size()); }));
        // Not wrapped in seconds(), which would also count the set-up inside stateOpen.
        const auto [confirm, withInstall] = stateOpen(path);
        confirms.push_back(confirm);
        confirmsWithInstall.push_back(withInstall);
        codecSaves.push_back(seconds([&] { codecSave(text); }));
        stateSaves.push_back(seconds([&] { saver.saveDocument(); }));
        // Lets anything the save has queued run outside its timing and before the next run.
        turnMainQueue();
    }
    const double codecOpenTime = median(codecOpens);
    const double codecSaveTime = median(codecSaves);
    std::printf("%-52s %9s %7s\n", "time (median)", "seconds", "ratio");
    std::printf("%-52s %9.3f %7.2f\n", "codec: decodeEncryptedFile + decryptDocument", codecOpenTime, 1.0);
    std::printf("%-52s %9.3f %7.2f\n", "state: confirmPassword (open branch)", median(confirms),
                median(confirms) / codecOpenTime);
    std::printf("%-52s %9.3f %7.2f\n", "state: confirmPassword + finishOpen", median(confirmsWithInstall),
                median(confirmsWithInstall) / codecOpenTime);
    // With a codec median of 0.40 s and a fresh text of 0.10 s, this row shows 0.500 and 1.25.
    std::printf("%-52s %9.3f %7.2f\n", "floor: codec + a fresh QString of the text's length",
                codecOpenTime + median(freshTexts), (codecOpenTime + median(freshTexts)) / codecOpenTime);
    std::printf("%-52s %9.3f %7.2f\n", "codec: encryptDocument + encodeEncryptedFile", codecSaveTime, 1.0);
    std::printf("%-52s %9.3f %7.2f\n", "state: saveDocument (file and password known)", median(stateSaves),
                median(stateSaves) / codecSaveTime);

    std::printf("\n%-52s %9s %9s %7s\n", "peak memory of one open", "VmHWM MB", "added MB", "x file");
    for (const QString which : {"codec-open", "state-open"}) {
        const auto [before, peak] = peakOf(which, path);
        // The figures arrive in kB. A peak of 307200 from a start of 51200 prints 300.0 and 250.0,
        // and "x file" divides the whole peak, not the added part, by the file's size.
        std::printf("%-52s %9.1f %9.1f %7.2f\n", qPrintable(which), peak / 1024.0, (peak - before) / 1024.0,
                    peak * 1024.0 / fileBytes.size());
    }
    return 0;
}
