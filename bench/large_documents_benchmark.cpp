// Very large documents in the whole editor window, beside a bare QPlainTextEdit holding the same
// text, at 1, 10 and 100 MiB: open (to the first screen painted, and to the window answering
// again), keystrokes (median, p90 and max of a few hundred, search bar open and closed), save
// (until the file is on disk and the window answers, beside `cp` + `sync` of the written file) and
// memory (peak after the open, and the peak a save adds).
//
//   large_documents_benchmark [SIZES_MIB...]        (default: 1 10 100)
//
// Each (size, side) runs in a process of its own, so that its peak resident memory is its own.
// The editor side is the real MainWindowController: the password typed into the prompt, the
// confirmation, the editor filled and painted. The bare side reads and decrypts the same file
// with the codec and puts the text into a QPlainTextEdit of the same size and font; its keystroke
// has no search bar and its save is toPlainText, the codec and QSaveFile.
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "codec/document_codec.h"
#include "document/app_state.h"
#include "kryp_bytes.h"
#include "ui/content_view.h"
#include "ui/mac_editor_view.h"
#include "ui/password_prompt_view.h"
#include "ui/search_bar_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

using namespace orvantel;

namespace {

const QString password = QStringLiteral("large documents benchmark");
const QString searchWord = QStringLiteral("kryp");
constexpr int keystrokes = 240;
constexpr int saveRuns = 5;

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// With --mixed, one line in eight ends in "\r\n" and one in a thousand in a lone "\r", as a log
// pasted from another system: the save then finds each line's own ending block by block.
bool mixedLineEndings = false;

// Prose-like lines with one-to-four-byte characters, the search word about once in 20 words.
QByteArray documentText(qsizetype bytes) {
    // clang-format 14 and 19 measure the width of characters beyond the BMP differently.
    // clang-format off
    static const char* const words[] = {"ledger", "harbour", "café",   "naïve",  "Straße", "日本語", "текст",
                                        "ωμέγα",  "quartz",  "zephyr", "über",   "ñandú",  "漢字",   "données",
                                        "kryp",   "orchard", "velvet", "emoji😀", "signal", "meadow"};
    // clang-format on
    QByteArray text;
    text.reserve(bytes + 64);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    int inLine = 0;
    qint64 lines = 0;
    while (text.size() < bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text += words[state % std::size(words)];
        if (++inLine > 7 + int(state >> 61)) {
            if (mixedLineEndings && ++lines % 1000 == 0)
                text += '\r';
            else if (mixedLineEndings && lines % 8 == 0)
                text += "\r\n";
            else
                text += '\n';
            inLine = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

QByteArray encryptedFile(const QByteArray& text) {
    return QByteArray::fromStdString(
        test::encryptedFile({text.constData(), size_t(text.size())}, password.toUtf8().toStdString()));
}

void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Resident memory of this process now and at its peak, from /proc/self/status.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Starts the peak anew, so that a later peak is that of what runs after.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// What the child reports: one "name value" line per figure.
using Figures = std::map<std::string, double>;

void addSpread(Figures& figures, const std::string& name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, size_t(q * double(times.size() - 1) + 0.5))];
    };
    figures[name + ".median"] = at(0.5);
    figures[name + ".p90"] = at(0.9);
    figures[name + ".max"] = times.back();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs until every event posted before it has been handled: the window answers again.
void waitUntilAnswering() {
    bool answered = false;
    const auto answer = [&] { answered = true; };
    QMetaObject::invokeMethod(qApp, answer, Qt::QueuedConnection);
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// `cp` of the written file and `sync` of the copy, the floor under any save of the same bytes.
double copyAndSyncMs(const QString& path) {
    const QString copy = path + QStringLiteral(".copy");
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("cp \"$0\" \"$1\" && sync \"$1\""), path, copy});
    const double ms = milliseconds(timer);
    QFile::remove(copy);
    return ms;
}

std::vector<double> typeKeys(QWidget* target, const std::function<void()>& waitForRender) {
    std::vector<double> times;
    QElapsedTimer timer;
    for (int key = 0; key < keystrokes; ++key) {
        timer.start();
        QTest::keyClick(target, key % 21 == 20 ? Qt::Key_Return : Qt::Key_X);
        waitForRender();
        times.push_back(milliseconds(timer));
    }
    return times;
}

Figures runEditor(const QString& path) {
    Figures figures;
    auto controller = std::make_unique<MainWindowController>(nullptr);
    controller->showWindow();
    if (!QTest::qWaitForWindowExposed(&controller->window()))
        qFatal("the window was not shown");
    AppState& state = controller->appState();
    ContentView& content = controller->contentView();

    state.requestOpen(QUrl::fromLocalFile(path));
    settle();
    QTest::keyClicks(content.passwordPrompt()->passwordField(), password);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(content.passwordPrompt()->confirmButton(), Qt::LeftButton);
    while (!state.currentFileURL() || !content.editor() || content.editor()->document()->isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    content.editor()->viewport()->repaint();
    figures["open.first"] = milliseconds(timer);
    waitUntilAnswering();
    settle();
    figures["open.answering"] = milliseconds(timer);
    figures["open.peak"] = statusMiB("VmHWM:");

    MacEditorView* editor = content.editor();
    const auto rendered = [&] {
        const int renders = content.renderCount();
        while (content.renderCount() == renders)
            QCoreApplication::processEvents();
        editor->viewport()->repaint();
    };
    for (const bool searching : {true, false}) {
        state.setShowSearchBar(searching);
        settle();
        if (searching) {
            QTest::keyClicks(content.searchBar()->field(), searchWord);
            settle();
        }
        editor->setFocus();
        editor->moveCursor(QTextCursor::Start);
        addSpread(figures, searching ? "key.search" : "key.plain", typeKeys(editor, rendered));
    }

    // Each save follows an edit, as saves do, so the text is read from the editor afresh.
    settle();
    const double before = statusMiB("VmRSS:");
    resetPeak();
    std::vector<double> saves, copies;
    for (int run = 0; run < saveRuns; ++run) {
        QTest::keyClick(editor, 'y');
        settle();
        timer.start();
        state.saveDocument();
        waitUntilAnswering();
        saves.push_back(milliseconds(timer));
        copies.push_back(copyAndSyncMs(path));
    }
    figures["save.extra"] = statusMiB("VmHWM:") - before;
    figures["save"] = median(saves);
    figures["save.copy"] = median(copies);
    if (!state.passwordErrorMessage().isEmpty())
        std::fprintf(stderr, "save failed: %s\n", qPrintable(state.passwordErrorMessage()));
    controller->window().close();
    return figures;
}

Figures runBare(const QString& path) {
    Figures figures;
    QPlainTextEdit edit;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(14);
    edit.setFont(font);
    edit.resize(MainWindowController::contentSize);
    edit.show();
    if (!QTest::qWaitForWindowExposed(&edit))
        qFatal("the window was not shown");

    QElapsedTimer timer;
    timer.start();
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        auto container = codec::decodeEncryptedFile(bytesOf(bytes));
        bytes = QByteArray();
        const QByteArray key = password.toUtf8();
        auto text = codec::decryptDocument(container.value(), {key.constData(), size_t(key.size())});
        container.value() = codec::Bytes();
        edit.setPlainText(
            QString::fromUtf8(reinterpret_cast<const char*>(text.value().data()), qsizetype(text.value().size())));
    }
    edit.viewport()->repaint();
    figures["open.first"] = milliseconds(timer);
    waitUntilAnswering();
    settle();
    figures["open.answering"] = milliseconds(timer);
    figures["open.peak"] = statusMiB("VmHWM:");

    edit.setFocus();
    edit.moveCursor(QTextCursor::Start);
    addSpread(figures, "key.plain", typeKeys(&edit, [&] {
                  settle();
                  edit.viewport()->repaint();
              }));

    settle();
    const double before = statusMiB("VmRSS:");
    resetPeak();
    std::vector<double> saves, copies;
    for (int run = 0; run < saveRuns; ++run) {
        QTest::keyClick(&edit, 'y');
        settle();
        timer.start();
        {
            const QByteArray text = edit.toPlainText().toUtf8();
            const QByteArray key = password.toUtf8();
            auto container = codec::encryptDocument({text.constData(), size_t(text.size())},
                                                    {key.constData(), size_t(key.size())});
            auto bytes = codec::encodeEncryptedFile(container.value());
            QSaveFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(reinterpret_cast<const char*>(bytes.value().data()), qint64(bytes.value().size()));
            file.commit();
        }
        waitUntilAnswering();
        saves.push_back(milliseconds(timer));
        copies.push_back(copyAndSyncMs(path));
    }
    figures["save.extra"] = statusMiB("VmHWM:") - before;
    figures["save"] = median(saves);
    figures["save.copy"] = median(copies);
    return figures;
}

// Runs one side in a fresh process and reads back its figures.
bool measure(const QString& side, const QString& path, Figures& figures) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side, path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2)
            figures[fields[0].toStdString()] = fields[1].toDouble();
    }
    return !figures.empty();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--side") {
        QApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[3]);
        for (const auto& [name, value] : std::string(argv[2]) == "editor" ? runEditor(path) : runBare(path))
            std::printf("%s %.3f\n", name.c_str(), value);
        return 0;
    }

    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--mixed")
            mixedLineEndings = true;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1, 10, 100};

    std::map<int, std::pair<Figures, Figures>> all;
    for (int mib : sizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.kryp"));
        const QByteArray file = encryptedFile(documentText(qsizetype(mib) << 20));
        {
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(file);
        }
        Figures editor, bare;
        if (!measure(QStringLiteral("editor"), path, editor) || !measure(QStringLiteral("bare"), path, bare)) {
            std::fprintf(stderr, "a run at %d MiB failed\n", mib);
            return 1;
        }
        std::printf("\n%d MiB of text, file %.0f MiB; %d keys, median of %d saves\n\n", mib,
                    double(file.size()) / (1 << 20), keystrokes, saveRuns);
        std::printf("| measure | editor | bare QPlainTextEdit | editor / bare |\n|---|---|---|---|\n");
        const auto row = [&](const char* what, const std::string& name, const char* unit) {
            const auto e = editor.find(name), b = bare.find(name);
            if (e == editor.end())
                return;
            if (b == bare.end()) {
                std::printf("| %s | %.2f %s | - | - |\n", what, e->second, unit);
                return;
            }
            std::printf("| %s | %.2f %s | %.2f %s | %.2fx |\n", what, e->second, unit, b->second, unit,
                        e->second / b->second);
        };
        row("open: first screen", "open.first", "ms");
        row("open: window answering", "open.answering", "ms");
        row("peak memory after the open", "open.peak", "MiB");
        for (const char* spread : {"median", "p90", "max"}) {
            row((std::string("keystroke, search bar open, ") + spread).c_str(), std::string("key.search.") + spread,
                "ms");
            row((std::string("keystroke, search bar closed, ") + spread).c_str(), std::string("key.plain.") + spread,
                "ms");
        }
        row("save until on disk and answering", "save", "ms");
        row("cp + sync of the written file", "save.copy", "ms");
        row("peak extra memory of a save", "save.extra", "MiB");
        std::printf(
            "\nsave / (cp + sync): editor %.2fx (target at most 2.5x), bare %.2fx; save's extra memory / file: %.2fx "
            "(target at most 2x)\n",
            editor["save"] / editor["save.copy"], bare["save"] / bare["save.copy"],
            editor["save.extra"] / (double(file.size()) / (1 << 20)));
        all[mib] = {editor, bare};
        std::fflush(stdout);
    }

    // The typing goal: the large documents' keystrokes within twice those of the smallest one.
    if (all.size() > 1) {
        const Figures& base = all.begin()->second.first;
        std::printf("\n| editor keystroke, ratio to %d MiB | p90 | max |\n|---|---|---|\n", all.begin()->first);
        for (auto it = std::next(all.begin()); it != all.end(); ++it)
            for (const char* side : {"search", "plain"}) {
                const std::string k = std::string("key.") + side;
                std::printf("| %d MiB, search bar %s | %.2fx | %.2fx |\n", it->first,
                            side == std::string("search") ? "open" : "closed",
                            it->second.first.at(k + ".p90") / base.at(k + ".p90"),
                            it->second.first.at(k + ".max") / base.at(k + ".max"));
            }
    }
    return 0;
}
