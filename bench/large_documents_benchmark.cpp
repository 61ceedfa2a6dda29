// Very large documents in the whole editor window, beside a bare QPlainTextEdit holding the same
// text, at 1, 10 and 100 MiB: open (to the first screen painted, and to the window answering
// again), keystrokes (median, p90 and max of a few hundred, search bar open and closed), save
// (until the file is on disk and the window answers, beside `cp` + `sync` of the written file) and
// memory (peak after the open, and the peak a save adds).
//
//   large_documents_benchmark [--corpus prose,changelog] [SIZES_MIB...]        (default: 1 10 100)
//
// Two corpora: prose-like lines of 8 to 15 words, and a changelog's short lines (entries,
// signatures, blank lines between releases), where each line costs the editor a block of its own.
// The editor fills its document a slice at a time after the first screen; while it does, a
// keystroke, a page scrolled and a search character typed are timed (until the window has
// rendered and repainted), beside the same actions in a 10 KiB document of the same corpus.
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
#include "ui/editor_view.h"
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
int keystrokes = 240; // --keys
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

// A Debian changelog's shape: releases of a few short entries, a signature line, blank lines.
QByteArray changelogText(qsizetype bytes) {
    static const char* const words[] = {"fix",    "crash",  "when", "opening", "café",   "large", "files",
                                        "naïve",  "update", "kryp", "policy",  "Straße", "build", "tests",
                                        "日本語", "docs",   "drop", "patch",   "upload", "текст"};
    QByteArray text;
    text.reserve(bytes + 256);
    quint64 state = 0x2545F4914F6CDD1DULL;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int release = 0; text.size() < bytes; ++release) {
        text += "orvantel (" + QByteArray::number(release / 100) + '.' + QByteArray::number(release % 100)
                + "-1) unstable; urgency=medium\n\n";
        for (int entry = 0, entries = 2 + int(next() % 5); entry < entries; ++entry) {
            text += "  *";
            for (int word = 0, count = 3 + int(next() % 6); word < count; ++word)
                text += QByteArray(" ") + words[next() % std::size(words)];
            text += '\n';
        }
        text += "\n -- Maintainer <maint@example.org>  Thu, 31 Dec 2026 04:53:07 +0000\n\n";
    }
    text.truncate(text.lastIndexOf('\n', bytes - 1) + 1); // whole lines: a character cut in two is no UTF-8
    return text;
}

// One line of base64-like text, as a blob or minified JSON is.
QByteArray oneLineText(qsizetype bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text(bytes, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = alphabet[state % 64];
    }
    return text;
}

QByteArray corpusText(const std::string& corpus, qsizetype bytes) {
    if (corpus == "oneline")
        return oneLineText(bytes);
    return corpus == "changelog" ? changelogText(bytes) : documentText(bytes);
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

// PageDown from the top, the screen repainted each time.
std::vector<double> pageDown(QPlainTextEdit& edit) {
    edit.moveCursor(QTextCursor::Start);
    std::vector<double> times;
    QElapsedTimer timer;
    for (int page = 0; page < std::min(keystrokes, 40); ++page) {
        timer.start();
        QTest::keyClick(&edit, Qt::Key_PageDown);
        QCoreApplication::processEvents();
        edit.viewport()->repaint();
        times.push_back(milliseconds(timer));
    }
    return times;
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

// What the user does while the fill runs, each timed until the window has rendered and repainted.
enum class Probe { key, scroll, search };

double probe(Probe kind, int round, EditorView& editor, ContentView& content, const std::function<void()>& rendered) {
    QElapsedTimer timer;
    timer.start();
    switch (kind) {
    case Probe::key:
        QTest::keyClick(&editor, Qt::Key_X);
        rendered();
        break;
    case Probe::scroll:
        // As a user pages through, down and back up: the screen changes.
        QTest::keyClick(&editor, round % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
        QCoreApplication::processEvents();
        editor.viewport()->repaint();
        break;
    case Probe::search:
        QTest::keyClick(content.searchBar()->field(), round % 2 ? Qt::Key_Backspace : Qt::Key_S);
        rendered();
        break;
    }
    return milliseconds(timer);
}

void addProbes(Figures& figures, const std::string& prefix, const std::vector<double> (&times)[3]) {
    const char* const names[] = {"key", "scroll", "search"};
    for (int kind = 0; kind < 3; ++kind)
        if (!times[kind].empty())
            addSpread(figures, prefix + names[kind], times[kind]);
}

Figures runEditor(const QString& path, bool small) {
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
        QCoreApplication::processEvents(); // one pass: the fill's turns would fill a longer one
    content.editor()->viewport()->repaint();
    figures["open.first"] = milliseconds(timer);
    waitUntilAnswering();
    figures["open.answering"] = milliseconds(timer);

    EditorView* editor = content.editor();
    const auto rendered = [&] {
        const int renders = content.renderCount();
        while (content.renderCount() == renders)
            QCoreApplication::processEvents();
        editor->viewport()->repaint();
    };
    // While the rest goes in: every 40 ms one of the three, in turn (the search bar open, with a
    // word that has matches). A 10 KiB document has no fill; it runs the same actions as often.
    {
        state.setShowSearchBar(true);
        while (!content.searchBar())
            QCoreApplication::processEvents();
        content.searchBar()->field()->setText(searchWord);
        editor->setFocus();
        std::vector<double> times[3];
        QElapsedTimer pause;
        for (int round = 0; small ? round < 3 * 40 : editor->isFilling(); ++round) {
            pause.start();
            while (pause.elapsed() < 40 && (small || editor->isFilling()))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!small && !editor->isFilling())
                break;
            const auto kind = Probe(round % 3);
            times[int(kind)].push_back(probe(kind, round / 3, *editor, content, rendered));
        }
        if (!times[0].empty())
            figures["key.first"] = times[0].front();
        addProbes(figures, "fill.", times);
        figures["open.filled"] = milliseconds(timer);
        state.setShowSearchBar(false);
        settle();
    }
    settle();
    figures["open.peak"] = statusMiB("VmHWM:");
    if (small) {
        controller->window().close();
        return figures;
    }
    editor->setFocus();
    addSpread(figures, "page", pageDown(*editor));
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
        figures["open.decrypt"] = milliseconds(timer);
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
    addSpread(figures, "page", pageDown(edit));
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
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--side"), side, path, QString::number(keystrokes)});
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
    if (argc == 5 && std::string(argv[1]) == "--side") {
        keystrokes = std::atoi(argv[4]);
        QApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[3]);
        const std::string side = argv[2];
        for (const auto& [name, value] : side == "bare" ? runBare(path) : runEditor(path, side == "small"))
            std::printf("%s %.3f\n", name.c_str(), value);
        return 0;
    }

    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    std::vector<std::string> corpora = {"prose", "changelog"};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keys" && i + 1 < argc) {
            keystrokes = std::atoi(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--mixed") {
            mixedLineEndings = true;
            continue;
        }
        if (std::string(argv[i]) == "--corpus" && i + 1 < argc) {
            corpora.clear();
            for (const QByteArray& name : QByteArray(argv[++i]).split(','))
                corpora.push_back(name.toStdString());
            continue;
        }
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1, 10, 100};

    const auto writeDocument = [](const QString& path, const QByteArray& text) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(encryptedFile(text));
        return double(out.size()) / (1 << 20);
    };
    for (const std::string& corpus : corpora) {
        QTemporaryDir dir;
        // What the actions during a fill are compared with: the same in a 10 KiB document.
        Figures small;
        const QString smallPath = dir.filePath(QStringLiteral("small.kryp"));
        writeDocument(smallPath, corpusText(corpus, 10 * 1024));
        if (!measure(QStringLiteral("small"), smallPath, small)) {
            std::fprintf(stderr, "the 10 KiB run failed\n");
            return 1;
        }
        std::map<int, std::pair<Figures, Figures>> all;
        for (int mib : sizes) {
            const QString path = dir.filePath(QStringLiteral("large.kryp"));
            const double fileMiB = writeDocument(path, corpusText(corpus, qsizetype(mib) << 20));
            Figures editor, bare;
            if (!measure(QStringLiteral("editor"), path, editor) || !measure(QStringLiteral("bare"), path, bare)) {
                std::fprintf(stderr, "a run at %d MiB failed\n", mib);
                return 1;
            }
            std::printf("\n%s, %d MiB of text, file %.0f MiB; %d keys, median of %d saves\n\n", corpus.c_str(), mib,
                        fileMiB, keystrokes, saveRuns);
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
            row("open: whole text in", "open.filled", "ms");
            row("peak memory after the open", "open.peak", "MiB");
            for (const char* spread : {"median", "p90", "max"}) {
                row((std::string("keystroke, search bar open, ") + spread).c_str(), std::string("key.search.") + spread,
                    "ms");
                row((std::string("keystroke, search bar closed, ") + spread).c_str(),
                    std::string("key.plain.") + spread, "ms");
            }
            row("first keystroke after the open", "key.first", "ms");
            for (const char* spread : {"median", "p90", "max"})
                row((std::string("PageDown, ") + spread).c_str(), std::string("page.") + spread, "ms");
            row("save until on disk and answering", "save", "ms");
            row("cp + sync of the written file", "save.copy", "ms");
            row("peak extra memory of a save", "save.extra", "MiB");

            std::printf(
                "\n| during the fill | 10 KiB p90 | %d MiB median / p90 / max | p90 ratio (target at most 2x) |\n"
                "|---|---|---|---|\n",
                mib);
            for (const char* kind : {"key", "scroll", "search"}) {
                const std::string k = std::string("fill.") + kind;
                if (!editor.count(k + ".p90") || !small.count(k + ".p90"))
                    continue;
                const double ratio = editor[k + ".p90"] / small[k + ".p90"];
                std::printf("| %s | %.2f ms | %.2f / %.2f / %.2f ms | %.2fx %s |\n", kind, small[k + ".p90"],
                            editor[k + ".median"], editor[k + ".p90"], editor[k + ".max"], ratio,
                            ratio <= 2 ? "ok" : "MISSED");
            }
            const double decrypt = bare["open.decrypt"];
            std::printf(
                "\nfirst screen %.0f ms after Confirm, %.2fx the bare side's reading and decrypting of the "
                "file (%.0f ms; target at most 2x) %s\n",
                editor["open.first"], editor["open.first"] / decrypt, decrypt,
                editor["open.first"] <= 2 * decrypt ? "ok" : "MISSED");
            std::printf(
                "first screen %.0f ms after Confirm, the window answering at %.0f ms (target: first screen "
                "within 500 ms) %s\n",
                editor["open.first"], editor["open.answering"], editor["open.first"] <= 500 ? "ok" : "MISSED");
            std::printf("peak memory per byte of text: editor %.2f, bare %.2f (target: editor at most bare) %s\n",
                        editor["open.peak"] / mib, bare["open.peak"] / mib,
                        editor["open.peak"] <= bare["open.peak"] ? "ok" : "MISSED");
            std::printf("first keystroke after the open %.2f ms, the rest typed during the fill p90 %.2f ms %s\n",
                        editor["key.first"], editor["fill.key.p90"],
                        editor["key.first"] <= editor["fill.key.p90"] ? "ok" : "MISSED");
            std::printf(
                "save / (cp + sync): editor %.2fx (target at most 2.5x), bare %.2fx; save's extra memory / file: "
                "%.2fx (target at most 2x)\n",
                editor["save"] / editor["save.copy"], bare["save"] / bare["save.copy"], editor["save.extra"] / fileMiB);
            all[mib] = {editor, bare};
            std::fflush(stdout);
        }

        // The typing goal: the large documents' keystrokes within twice those of the smallest one.
        if (all.size() > 1) {
            const Figures& base = all.begin()->second.first;
            std::printf("\n| %s: editor keystroke, ratio to %d MiB | p90 | max |\n|---|---|---|\n", corpus.c_str(),
                        all.begin()->first);
            for (auto it = std::next(all.begin()); it != all.end(); ++it)
                for (const char* side : {"search", "plain"}) {
                    const std::string k = std::string("key.") + side;
                    std::printf("| %d MiB, search bar %s | %.2fx | %.2fx |\n", it->first,
                                side == std::string("search") ? "open" : "closed",
                                it->second.first.at(k + ".p90") / base.at(k + ".p90"),
                                it->second.first.at(k + ".max") / base.at(k + ".max"));
                }
        }
    }
    return 0;
}
