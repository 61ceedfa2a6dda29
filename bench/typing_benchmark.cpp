// Keystrokes in the editor and in the search field, each timed from the key event to the finished
// render (the queued re-render of the content view, then a synchronous repaint of a 900 x 700
// viewport), in documents of 10 KiB, 10 MiB and 100 MiB with about one match of the search word in
// every 20 lines. A hitch is one slow keystroke among many fast ones, so every case types a few
// hundred keys and reports the median, the 90th percentile and the maximum; the closing lines give
// each large size against 10 KiB, measured in the same run.
//
//   typing_benchmark [--keys N] [SIZES_KIB...]        (default: 240 keys; 10 10240 102400)
#include "document/app_state.h"
#include "recording_window_list.h"
#include "scripted_file_panels.h"
#include "ui/content_view.h"
#include "ui/editor_view.h"
#include "ui/search_bar_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvantel;

using NoPanels = test::ScriptedFilePanels; // never shown: every choice would be a cancel
using NoWindows = test::RecordingWindowList;

QString documentOfSize(qsizetype bytes) {
    static const QString plain = QStringLiteral(
        "The quick brown fox jumps over the lazy dog beside the river bank again.\n");
    static const QString marked = QStringLiteral(
        "Somewhere in this line there is a Needle hidden among the others, too.\n");
    QString text;
    text.reserve(bytes + marked.size());
    for (int line = 0; text.size() < bytes; ++line)
        text += (line % 20 == 7) ? marked : plain;
    return text;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A shown content view over a document of one size.
struct Session {
    NoPanels panels;
    NoWindows windows;
    AppState state{panels, windows};
    std::unique_ptr<ContentView> view;
    qsizetype matches = 0;
    double firstKeyMs = 0;

    explicit Session(qsizetype bytes) {
        {
            const QString text = documentOfSize(bytes);
            matches = text.count(QStringLiteral("needle"), Qt::CaseInsensitive);
            state.setText(text);
        }
        state.setSearchText(QStringLiteral("needle"));
        view = std::make_unique<ContentView>(state);
        view->resize(900, 700);
        view->show();
        view->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        QApplication::setActiveWindow(view.get());
#endif
        if (!QTest::qWaitForWindowActive(view.get()))
            std::fprintf(stderr, "the window did not become active\n");
        settle();
        // Typing is timed in the whole text: the editor fills its document over many turns.
        while (view->editor()->isFilling())
            QCoreApplication::processEvents();
        // The first edit after the text came in used to let the document state drop (and wipe)
        // its own copy of it; it is still timed on its own.
        view->editor()->setFocus();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(view->editor(), Qt::Key_X);
        settle();
        repaint();
        firstKeyMs = double(timer.nsecsElapsed()) / 1e6;
        QTest::keyClick(view->editor(), Qt::Key_Backspace);
        settle();
    }

    void showSearchBar(bool shown) {
        state.setShowSearchBar(shown);
        settle();
        view->editor()->setFocus();
        view->editor()->moveCursor(QTextCursor::Start);
        settle();
    }

    void repaint() { view->editor()->viewport()->repaint(); }
};

struct Figures {
    double median = 0, p90 = 0, max = 0;
};

Figures figuresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, size_t(q * double(times.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.9), times.back()};
}

// Presses `keys` keys, `press(i)` sending the i-th, and times each until the window is done with it.
std::vector<double> timeKeys(Session& s, int keys, const std::function<void(int)>& press) {
    std::vector<double> times;
    times.reserve(size_t(keys));
    QElapsedTimer timer;
    for (int key = 0; key < keys; ++key) {
        timer.start();
        press(key);
        settle();
        s.repaint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

// A paragraph written at the top of the document, into its first line: the letters of a sentence
// over and over, so the line grows and wraps anew at the widget's width.
std::vector<double> typeInEditor(Session& s, int keys) {
    static const QString sentence = QStringLiteral("a needle in the hay ");
    EditorView* editor = s.view->editor();
    return timeKeys(s, keys, [&](int key) { QTest::keyClicks(editor, sentence.mid(key % sentence.size(), 1)); });
}

// A letter typed and erased again in the same line, in turns; erasing narrows the line.
std::vector<double> typeAndEraseInEditor(Session& s, int keys) {
    EditorView* editor = s.view->editor();
    std::vector<double> times = timeKeys(
        s, keys, [&](int key) { QTest::keyClick(editor, key % 2 ? Qt::Key_Backspace : Qt::Key_X); });
    if (keys % 2) {
        QTest::keyClick(editor, Qt::Key_Backspace);
        settle();
    }
    return times;
}

// The search word alternating between "needl" and "needle"; both match every occurrence.
std::vector<double> typeInSearchField(Session& s, int keys) {
    QLineEdit* field = s.view->searchBar()->field();
    field->setFocus();
    field->end(false);
    std::vector<double> times = timeKeys(
        s, keys, [&](int key) { QTest::keyClick(field, key % 2 ? Qt::Key_E : Qt::Key_Backspace); });
    if (keys % 2) {
        QTest::keyClick(field, Qt::Key_E);
        settle();
    }
    s.view->editor()->setFocus();
    return times;
}

std::string sizeName(qsizetype kib) {
    return kib >= 1024 && kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int keys = 240;
    std::vector<qsizetype> sizesKib;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
            keys = std::max(10, std::atoi(argv[++i]));
        else
            sizesKib.push_back(std::atoll(argv[i]));
    }
    if (sizesKib.empty())
        sizesKib = {10, 10 * 1024, 100 * 1024};

    struct Case {
        const char* name;
        bool searchBar;
        std::vector<double> (*run)(Session&, int);
        bool target; // the goal: the large sizes within twice the smallest
    };
    const Case cases[] = {
        {"typing, search bar open", true, typeInEditor, true},
        {"typing, search bar closed", false, typeInEditor, true},
        {"type and erase in one line, search bar open", true, typeAndEraseInEditor, false},
        {"changing the search word", true, typeInSearchField, false},
    };

    std::map<std::pair<int, qsizetype>, Figures> results;
    std::printf("%d keys per case\n\n| case | document | matches | median | p90 | max |\n|---|---|---|---|---|---|\n",
                keys);
    for (qsizetype kib : sizesKib) {
        Session session(kib * 1024);
        std::printf("| first keystroke after the text came in | %s | %lld | %.2f ms | | |\n", sizeName(kib).c_str(),
                    static_cast<long long>(session.matches), session.firstKeyMs);
        for (int c = 0; c < int(std::size(cases)); ++c) {
            session.showSearchBar(cases[c].searchBar);
            const Figures f = figuresOf(cases[c].run(session, keys));
            results[{c, kib}] = f;
            std::printf("| %s | %s | %lld | %.2f ms | %.2f ms | %.2f ms |\n", cases[c].name, sizeName(kib).c_str(),
                        static_cast<long long>(session.matches), f.median, f.p90, f.max);
            std::fflush(stdout);
        }
    }

    std::printf(
        "\n| case | ratio to %s | median | p90 | max | target: p90 and max at most 2x |\n|---|---|---|---|---|---|\n",
        sizeName(sizesKib.front()).c_str());
    bool missed = false;
    for (int c = 0; c < int(std::size(cases)); ++c) {
        const Figures& base = results[{c, sizesKib.front()}];
        for (size_t s = 1; s < sizesKib.size(); ++s) {
            const Figures& f = results[{c, sizesKib[s]}];
            const double p90 = f.p90 / base.p90, max = f.max / base.max;
            const bool met = p90 <= 2.0 && max <= 2.0;
            if (cases[c].target && !met)
                missed = true;
            std::printf("| %s | %s | %.2fx | %.2fx | %.2fx | %s |\n", cases[c].name, sizeName(sizesKib[s]).c_str(),
                        f.median / base.median, p90, max,
                        !cases[c].target ? "-"
                        : met            ? "met"
                                         : "NOT met");
        }
    }
    return missed ? 1 : 0;
}
