// One keystroke in the editor, and one in the search field, from the key event to the finished
// render (the queued re-render of the content view, then a synchronous repaint of a 900 x 700
// viewport), with the search bar open. Documents of 10 KB and 10 MB, about one match of the
// search word in every 20 lines; the closing lines give the 10 MB / 10 KB ratios. The target is
// the first ratio (typing new text); the others show where the cost of a keystroke still grows.
#include "document/app_state.h"
#include "document/file_panels.h"
#include "document/window_list.h"
#include "ui/content_view.h"
#include "ui/mac_editor_view.h"
#include "ui/search_bar_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace orvantel;

class NoPanels : public FilePanels {
public:
    std::optional<QUrl> chooseFileToOpen() override { return std::nullopt; }
    std::optional<QUrl> chooseFileToSave(const QString&) override { return std::nullopt; }
};

class NoWindows : public WindowList {
public:
    void setFirstWindowTitle(const QString&) override {}
};

QString documentOfSize(qsizetype bytes) {
    static const QString plain = QStringLiteral("The quick brown fox jumps over the lazy dog beside the river bank again.\n");
    static const QString marked = QStringLiteral("Somewhere in this line there is a Needle hidden among the others, too.\n");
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

// A shown content view over a document of one size, kept for all runs of that size.
struct Session {
    NoPanels panels;
    NoWindows windows;
    AppState state{panels, windows};
    std::unique_ptr<ContentView> view;
    qsizetype matches = 0;

    Session(qsizetype bytes, bool searching) {
        const QString text = documentOfSize(bytes);
        matches = text.count(QStringLiteral("needle"), Qt::CaseInsensitive);
        state.setText(text);
        state.setSearchText(QStringLiteral("needle"));
        state.setShowSearchBar(searching);
        view = std::make_unique<ContentView>(state);
        view->resize(900, 700);
        view->show();
        QApplication::setActiveWindow(view.get());
        if (!QTest::qWaitForWindowActive(view.get()))
            std::fprintf(stderr, "the window did not become active\n");
        settle();
        view->editor()->setFocus();
        view->editor()->moveCursor(QTextCursor::Start);
        settle();
    }

    void repaint() { view->editor()->viewport()->repaint(); }
};

std::map<std::pair<qsizetype, bool>, std::unique_ptr<Session>>& sessions() {
    static std::map<std::pair<qsizetype, bool>, std::unique_ptr<Session>> all;
    return all;
}

Session& session(qsizetype bytes, bool searching) {
    auto& slot = sessions()[{bytes, searching}];
    if (!slot)
        slot = std::make_unique<Session>(bytes, searching);
    return *slot;
}

// Types new text at the top of the document, one keystroke per iteration: the letters of a
// sentence, with Return after each of them.
void typeInEditor(benchmark::State& run, qsizetype bytes, bool searching) {
    static const QString sentence = QStringLiteral("a needle in the hay ");
    Session& s = session(bytes, searching);
    qsizetype next = 0;
    for (auto _ : run) {
        if (next == sentence.size()) {
            QTest::keyClick(s.view->editor(), Qt::Key_Return);
            next = 0;
        } else {
            QTest::keyClicks(s.view->editor(), sentence.mid(next++, 1));
        }
        settle();
        s.repaint();
    }
    run.counters["matches"] = double(s.matches);
}

// Types a letter and erases it again in the same line, one keystroke per iteration. Erasing in
// the widest line makes QPlainTextEdit measure every block again to find the new widest one.
void typeAndEraseInEditor(benchmark::State& run, qsizetype bytes) {
    Session& s = session(bytes, true);
    bool typed = false;
    for (auto _ : run) {
        QTest::keyClick(s.view->editor(), typed ? Qt::Key_Backspace : Qt::Key_X);
        typed = !typed;
        settle();
        s.repaint();
    }
    if (typed) {
        QTest::keyClick(s.view->editor(), Qt::Key_Backspace);
        settle();
    }
}

// Alternates the search word between "needl" and "needle"; both match every occurrence.
void typeInSearchField(benchmark::State& run, qsizetype bytes) {
    Session& s = session(bytes, true);
    QLineEdit* field = s.view->searchBar()->field();
    field->setFocus();
    field->end(false);
    bool shortened = false;
    for (auto _ : run) {
        QTest::keyClick(field, shortened ? Qt::Key_E : Qt::Key_Backspace);
        shortened = !shortened;
        settle();
        s.repaint();
    }
    if (shortened) {
        QTest::keyClick(field, Qt::Key_E);
        settle();
    }
    s.view->editor()->setFocus();
}

constexpr qsizetype small = 10 * 1024;
constexpr qsizetype large = 10 * 1024 * 1024;

void BM_KeystrokeWithoutSearch_10KB(benchmark::State& run) { typeInEditor(run, small, false); }
void BM_KeystrokeWithoutSearch_10MB(benchmark::State& run) { typeInEditor(run, large, false); }
void BM_Keystroke_10KB(benchmark::State& run) { typeInEditor(run, small, true); }
void BM_Keystroke_10MB(benchmark::State& run) { typeInEditor(run, large, true); }
void BM_TypeAndErase_10KB(benchmark::State& run) { typeAndEraseInEditor(run, small); }
void BM_TypeAndErase_10MB(benchmark::State& run) { typeAndEraseInEditor(run, large); }
void BM_SearchWordChange_10KB(benchmark::State& run) { typeInSearchField(run, small); }
void BM_SearchWordChange_10MB(benchmark::State& run) { typeInSearchField(run, large); }

BENCHMARK(BM_KeystrokeWithoutSearch_10KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeystrokeWithoutSearch_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Keystroke_10KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Keystroke_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeAndErase_10KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeAndErase_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWordChange_10KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWordChange_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and remembers each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const char* what, const std::string& large, const std::string& small, double target) const {
        const auto l = times.find(large);
        const auto s = times.find(small);
        if (l == times.end() || s == times.end() || s->second <= 0)
            return;
        const double ratio = l->second / s->second;
        std::printf("%-44s %6.2f  (target at most %.1f: %s)\n", what, ratio, target, ratio <= target ? "met" : "NOT met");
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("keystroke, searching, 10 MB / 10 KB:", "BM_Keystroke_10MB", "BM_Keystroke_10KB", 2.0);
    reporter.printRatio("search word change, 10 MB / 10 KB:", "BM_SearchWordChange_10MB", "BM_SearchWordChange_10KB", 2.0);
    reporter.printRatio("type and erase in one line, 10 MB / 10 KB:", "BM_TypeAndErase_10MB", "BM_TypeAndErase_10KB", 2.0);
    reporter.printRatio("keystroke, no search, 10 MB / 10 KB:", "BM_KeystrokeWithoutSearch_10MB",
                        "BM_KeystrokeWithoutSearch_10KB", 2.0);
    sessions().clear();
    benchmark::Shutdown();
    return 0;
}
