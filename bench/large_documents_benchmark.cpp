// Very large documents in the whole editor window, beside a bare QPlainTextEdit holding the same
// text: open, one keystroke with the search bar open, save, and peak memory, at 1, 10 and 100 MB.
//
//   large_documents_benchmark [SIZES_MIB...]        (default: 1 10 100)
//
// Each (size, side) runs in a process of its own, so that its peak resident memory is its own.
// The editor side is the real MainWindowController: the password typed into the prompt, the
// confirmation, the editor filled and painted. The bare side reads and decrypts the same file
// with the codec and puts the text into a QPlainTextEdit of the same size and font; its keystroke
// has no search bar and its save is the codec plus QSaveFile. Every figure is the best of a few
// runs except peak memory; the ratios are editor / bare.
#include "app/main_window.h"
#include "app/main_window_controller.h"
#include "codec/document_codec.h"
#include "document/app_state.h"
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

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

using namespace orvantel;

namespace {

const QString password = QStringLiteral("large documents benchmark");
const QString searchWord = QStringLiteral("kryp");
constexpr int keystrokes = 15;

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Prose-like lines with one-to-four-byte characters, the search word about once in 20 words.
QByteArray documentText(qsizetype bytes) {
    static const char* const words[] = {"ledger", "harbour", "café",   "naïve",  "Straße", "日本語", "текст",
                                        "ωμέγα",  "quartz",  "zephyr", "über",   "ñandú",  "漢字",   "données",
                                        "kryp",   "orchard", "velvet", "emoji😀", "signal", "meadow"};
    QByteArray text;
    text.reserve(bytes + 64);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    int inLine = 0;
    while (text.size() < bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        text += words[state % std::size(words)];
        text += ++inLine > 7 + int(state >> 61) ? '\n' : ' ';
        if (text.endsWith('\n'))
            inLine = 0;
    }
    return text;
}

QByteArray encryptedFile(const QByteArray& text) {
    const QByteArray key = password.toUtf8();
    auto container = codec::encryptDocument({text.constData(), size_t(text.size())}, {key.constData(), size_t(key.size())});
    auto file = codec::encodeEncryptedFile(container.value());
    return QByteArray(reinterpret_cast<const char*>(file.value().data()), qsizetype(file.value().size()));
}

void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double milliseconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

long peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct Figures {
    double openMs = 0, keystrokeMs = 0, saveMs = 0;
    long peakMiB = 0;
};

void print(const Figures& figures) {
    std::printf("%.1f %.2f %.1f %ld\n", figures.openMs, figures.keystrokeMs, figures.saveMs, figures.peakMiB);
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
    settle();
    content.editor()->viewport()->repaint();
    figures.openMs = milliseconds(timer);

    state.setShowSearchBar(true);
    settle();
    QTest::keyClicks(content.searchBar()->field(), searchWord);
    settle();
    MacEditorView* editor = content.editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::Start);
    std::vector<double> times;
    for (int key = 0; key < keystrokes; ++key) {
        const int renders = content.renderCount();
        timer.start();
        QTest::keyClick(editor, 'x');
        while (content.renderCount() == renders)
            QCoreApplication::processEvents();
        editor->viewport()->repaint();
        times.push_back(milliseconds(timer));
    }
    figures.keystrokeMs = *std::min_element(times.begin(), times.end());

    // Each save follows an edit, as saves do, so the text is read from the editor afresh.
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QTest::keyClick(editor, 'y');
        settle();
        timer.start();
        state.saveDocument();
        settle();
        best = std::min(best, milliseconds(timer));
    }
    figures.saveMs = best;
    if (!state.passwordErrorMessage().isEmpty())
        std::fprintf(stderr, "save failed: %s\n", qPrintable(state.passwordErrorMessage()));
    figures.peakMiB = peakRssMiB();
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
        edit.setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(text.value().data()), qsizetype(text.value().size())));
    }
    settle();
    edit.viewport()->repaint();
    figures.openMs = milliseconds(timer);

    edit.setFocus();
    edit.moveCursor(QTextCursor::Start);
    std::vector<double> times;
    for (int key = 0; key < keystrokes; ++key) {
        timer.start();
        QTest::keyClick(&edit, 'x');
        settle();
        edit.viewport()->repaint();
        times.push_back(milliseconds(timer));
    }
    figures.keystrokeMs = *std::min_element(times.begin(), times.end());

    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QTest::keyClick(&edit, 'y');
        settle();
        timer.start();
        const QByteArray text = edit.toPlainText().toUtf8();
        const QByteArray key = password.toUtf8();
        auto container = codec::encryptDocument({text.constData(), size_t(text.size())}, {key.constData(), size_t(key.size())});
        auto bytes = codec::encodeEncryptedFile(container.value());
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.value().data()), qint64(bytes.value().size()));
        file.commit();
        best = std::min(best, milliseconds(timer));
    }
    figures.saveMs = best;
    figures.peakMiB = peakRssMiB();
    return figures;
}

// Runs one side in a fresh process and reads back its figures.
bool measure(const QString& side, const QString& path, Figures& figures) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side, path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return false;
    figures = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(), fields[3].toLong()};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--side") {
        QApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[3]);
        print(std::string(argv[2]) == "editor" ? runEditor(path) : runBare(path));
        return 0;
    }

    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1, 10, 100};

    std::printf("| document | open: editor / bare | keystroke, search bar open: editor / bare | save: editor / bare | peak memory: editor / bare |\n");
    std::printf("|---|---|---|---|---|\n");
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
        std::printf("| %d MiB (file %.0f MiB) | %.0f / %.0f ms (%.2fx) | %.2f / %.2f ms (%.2fx) | %.0f / %.0f ms (%.2fx) | %ld / %ld MiB (%.2fx) |\n",
                    mib, double(file.size()) / (1 << 20), editor.openMs, bare.openMs, editor.openMs / bare.openMs,
                    editor.keystrokeMs, bare.keystrokeMs, editor.keystrokeMs / bare.keystrokeMs, editor.saveMs,
                    bare.saveMs, editor.saveMs / bare.saveMs, editor.peakMiB, bare.peakMiB,
                    double(editor.peakMiB) / double(bare.peakMiB));
        std::fflush(stdout);
    }
    return 0;
}
