// What a user waits for when the preview shows a big document: the real MarkdownPreview in a
// shown 900 x 700 window on the offscreen platform is handed a document, and then its scroll bar
// is dragged to the end, again and again, as long as the document grows beneath it, until the
// document is complete and its last block is laid out and shown. Meanwhile a zero-interval timer measures every turn of
// the event loop; the longest gap between two turns is the longest stall (a window that answers nothing for that long).
// "first screen" runs from the call that hands the text to the preview to the end of the first paint of its viewport.
//
// With --resize, the document is first shown in full and scrolled to its middle; then the window's width goes
// 900 -> 1300 -> 700 -> 1100 -> 900 px, each step once every view of the document (the browser, or every page) has
// the new width. "longest stall" is then the longest gap between two turns from the first resize to the last step's
// end, and "done" the longest time from a resize to every view having the new width.
//
// With --end, once the first screen is shown, Ctrl+End is pressed once, as a reader does who wants the end at once;
// "longest stall" is then the longest gap between two turns from the key until the end is shown, and "end shown" the
// time from the key to the first turn at which the view is at its bottom and shows the document's last block of text
// laid out (the last block holding the source's last word).
//
// With --memory, each document is shown in a process of its own twice: once in a QPlainTextEdit of
// the same size (the editor's view is one), once in the preview, built while its scroll bar is
// dragged to the end, as above; each reports the peak resident memory it added to the process, and the table
// the preview's over the editor's.
//
//   markdown_responsiveness_benchmark [--runs N] [--shapes a,b,...] [--sizes 10k,1m,10m]
//                                     [--give-up-seconds S] [--resize | --end | --memory]
//
// Every shape is measured at every size in the same run; each figure is printed as the median,
// p90 and max over the runs, and as the ratio of those to the same shape's smallest size.
#include "markdown_words.h"
#include "ui/markdown_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

using namespace orvantel;

namespace {

// A marked sentence has one word in six strong, emphasised (one followed by a word of its own) or
// both.
class Words : public bench::MarkdownWords {
public:
    Words() : MarkdownWords(20261221u) {}

    QString sentence(int count, bool marked = false) {
        static const Markup emphasis{
            6,
            {[](const QString& w, MarkdownWords&) -> QString { return "**" + w + "**"; },
             [](const QString& w, MarkdownWords&) -> QString { return "*" + w + "*"; },
             [](const QString& w, MarkdownWords& words) -> QString { return "_" + w + "_ " + words.word(); },
             [](const QString& w, MarkdownWords&) -> QString { return "***" + w + "***"; }}};
        return marked ? MarkdownWords::sentence(count, emphasis) : MarkdownWords::sentence(count);
    }
};

// One unit of each shape; a document is its shape's units repeated (with fresh words) up to the
// size, except where a unit is one structure that grows (the big table, the long list).
using Generator = std::function<QString(qsizetype bytes)>;

QString repeatUntil(qsizetype bytes, const std::function<QString(Words&, int)>& unit) {
    Words words;
    QString text;
    for (int i = 1; text.size() < bytes; ++i)
        text += unit(words, i);
    return text;
}

const std::map<QString, Generator>& shapes() {
    static const std::map<QString, Generator> all = {
        {"mixed",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int i) {
                 return QStringLiteral(
                            "## Section %1 %2\n\n%3 [%4](https://example.com/%4) and `%5`.\n\n"
                            "- %6\n  - %7\n  - %8\n- %9\n\n> %10\n\n```\nint %11 = %1;\n```\n\n"
                            "| a | b |\n|---|---|\n| %12 | %13 |\n\n- [x] %14\n- [ ] %15\n\n")
                     .arg(i)
                     .arg(w.sentence(3), w.sentence(30), w.word(), w.word(), w.sentence(6), w.sentence(5),
                          w.sentence(5), w.sentence(6))
                     .arg(w.sentence(20), w.word(), w.word(), w.word(), w.sentence(4), w.sentence(4));
             });
         }},
        {"prose",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int) { return w.sentence(90, true) + "\n\n"; });
         }},
        {"table20",
         [](qsizetype bytes) {
             QString text;
             for (int c = 0; c < 20; ++c)
                 text += QStringLiteral("| c%1 ").arg(c);
             text += "|\n" + QStringLiteral("|---").repeated(20) + "|\n";
             Words w;
             while (text.size() < bytes) {
                 for (int c = 0; c < 20; ++c)
                     text += "| " + w.word() + " ";
                 text += "|\n";
             }
             return text;
         }},
        {"lists",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int i) {
                 return (i % 3 ? QStringLiteral("- ") : QStringLiteral("1. ")) + w.sentence(10, true) + "\n";
             });
         }},
        {"nesting",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int) {
                 QString text;
                 for (int depth = 0; depth < 10; ++depth)
                     text += QString(2 * depth, QLatin1Char(' ')) + "- " + w.sentence(8) + "\n";
                 text += "\n";
                 for (int depth = 1; depth <= 10; ++depth)
                     text += QString(depth, QLatin1Char('>')) + " " + w.sentence(8) + "\n";
                 return text + "\n";
             });
         }},
        {"widetables",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int) {
                 QString text = QStringLiteral("| h ").repeated(12) + "|\n" + QStringLiteral("|---").repeated(12)
                                + "|\n";
                 for (int row = 0; row < 6; ++row) {
                     for (int c = 0; c < 12; ++c)
                         text += "| " + w.sentence(7) + " ";
                     text += "|\n";
                 }
                 return text + "\n";
             });
         }},
        {"codelines",
         [](qsizetype bytes) {
             return repeatUntil(bytes, [](Words& w, int) {
                 QString text = QStringLiteral("Some words before the code.\n\n```\n");
                 for (int line = 0; line < 6; ++line)
                     text += w.sentence(300) + "\n";
                 return text + "```\n\n";
             });
         }},
        // The pathological shapes: one line with no space in it (a base64 blob, minified JSON), which
        // Markdown makes one paragraph; one-letter lines, which make one paragraph too; and one
        // table of 2,000 columns that grows by rows.
        {"oneline",
         [](qsizetype bytes) {
             static const QString alphabet = QStringLiteral(
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
             QString text(bytes, Qt::Uninitialized);
             quint32 state = 20261231u;
             for (QChar& c : text) {
                 state = state * 1664525u + 1013904223u;
                 c = alphabet[(state >> 24) % 64];
             }
             return text + "\n";
         }},
        {"letterlines", [](qsizetype bytes) { return QStringLiteral("a\n").repeated(qMax<qsizetype>(1, bytes / 2)); }},
        {"table2000",
         [](qsizetype bytes) {
             QString text;
             for (int c = 0; c < 2000; ++c)
                 text += QStringLiteral("| c%1 ").arg(c);
             text += "|\n" + QStringLiteral("|---").repeated(2000) + "|\n";
             Words w;
             do {
                 for (int c = 0; c < 2000; ++c)
                     text += "| " + w.word() + " ";
                 text += "|\n";
             } while (text.size() < bytes);
             return text;
         }},
    };
    return all;
}

struct Run {
    double stall = 0;       // longest gap between two turns of the event loop, ms
    double firstScreen = 0; // from updateView() to the end of the first paint, ms
    double total = 0;       // until the end is shown, ms
    bool finished = false;
};

// Notes that a viewport of the preview (its browser's, or a page's) is being painted with some of
// the document; the probe's next turn is the end of that paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(MarkdownPreview* preview) : preview_(preview) {}
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || seen)
            return false;
        auto* browser = qobject_cast<QTextBrowser*>(watched->parent());
        if (browser && watched == browser->viewport() && preview_->isAncestorOf(browser)
            && browser->document()->characterCount() > 1)
            seen = true;
        return false;
    }

private:
    MarkdownPreview* preview_;
};

// The document whose last block ends the rendering: the browser's, or the last page's.
QTextDocument* lastDocument(const MarkdownPreview& preview) {
    if (preview.isPaged())
        return preview.pages().isEmpty() ? nullptr : preview.pages().last()->document();
    return preview.browser()->document();
}

// A shown 900 x 700 window that the preview fills.
struct ShownPreview {
    QWidget window;
    MarkdownPreview* preview = new MarkdownPreview(&window);

    ShownPreview() {
        window.resize(900, 700);
        preview->resize(900, 700);
        window.show();
        QApplication::processEvents();
    }
};

Run measure(const QString& text, double giveUpSeconds) {
    ShownPreview shown;
    MarkdownPreview* preview = shown.preview;

    QElapsedTimer clock;
    PaintWatch watch(preview);
    qint64 paintedAt = -1;

    Run run;
    qint64 lastTurn = 0;
    qint64 lastScroll = 0;
    QTimer probe;
    probe.setInterval(0);
    bool started = false;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.stall = std::max(run.stall, (now - lastTurn) / 1e6);
        lastTurn = now;
        if (!started) {
            started = true;
            qApp->installEventFilter(&watch);
            preview->updateView(text, QString());
            lastTurn = clock.nsecsElapsed();
            run.stall = std::max(run.stall, lastTurn / 1e6);
            return;
        }
        if (!watch.seen)
            return;
        if (paintedAt < 0)
            paintedAt = now;
        // Drag the scroll bar to the end about once a frame.
        QScrollBar* bar = preview->scrollArea()->verticalScrollBar();
        if (now - lastScroll > 16'000'000) {
            lastScroll = now;
            bar->setValue(bar->maximum());
        }
        QTextDocument* document = lastDocument(*preview);
        const QTextBlock last = document ? document->lastBlock() : QTextBlock();
        const bool laidOut = last.isValid() && last.layout() && last.layout()->lineCount() > 0;
        if (laidOut && !preview->isBuilding() && bar->value() == bar->maximum()) {
            preview->scrollArea()->viewport()->repaint();
            run.finished = true;
            QCoreApplication::exit(0);
        } else if (now / 1e9 > giveUpSeconds) {
            QCoreApplication::exit(1);
        }
    });
    clock.start();
    probe.start();
    QApplication::exec();
    probe.stop();
    qApp->removeEventFilter(&watch);
    run.total = clock.nsecsElapsed() / 1e6;
    run.firstScreen = paintedAt / 1e6;
    return run;
}

// The last word of `text`: the end of the document as shown is the last block of text holding it.
QString lastWord(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    for (qsizetype end = text.size(); end > 0;) {
        const qsizetype start = text.lastIndexOf(u'\n', end - 1);
        QString found;
        for (auto match = word.globalMatch(text.mid(start + 1, end - start - 1)); match.hasNext();)
            found = match.next().captured();
        if (!found.isEmpty())
            return found;
        end = start;
    }
    return QString();
}

// Whether the view is at its bottom and its last block of text holds `last`, laid out.
bool showsTheEnd(const MarkdownPreview& preview, const QString& last) {
    const QScrollBar* bar = preview.scrollArea()->verticalScrollBar();
    const QTextDocument* document = lastDocument(preview);
    if (!document || bar->value() != bar->maximum())
        return false;
    for (QTextBlock block = document->lastBlock(); block.isValid(); block = block.previous()) {
        if (block.text().trimmed().isEmpty())
            continue;
        return block.text().contains(last) && block.layout() && block.layout()->lineCount() > 0;
    }
    return false;
}

Run measureEnd(const QString& text, double giveUpSeconds) {
    const QString last = lastWord(text);
    ShownPreview shown;
    MarkdownPreview* preview = shown.preview;
    QElapsedTimer clock;
    PaintWatch watch(preview);
    Run run;
    qint64 pressedAt = -1;
    qint64 lastTurn = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (pressedAt >= 0)
            run.stall = std::max(run.stall, (now - lastTurn) / 1e6);
        lastTurn = now;
        if (now / 1e9 > giveUpSeconds) {
            QCoreApplication::exit(1);
            return;
        }
        if (!watch.seen)
            return;
        if (pressedAt < 0) {
            run.firstScreen = now / 1e6;
            pressedAt = clock.nsecsElapsed();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(preview->scrollArea(), &key);
            lastTurn = pressedAt;
            return;
        }
        if (showsTheEnd(*preview, last)) {
            run.total = (now - pressedAt) / 1e6;
            run.finished = true;
            QCoreApplication::exit(0);
        }
    });
    clock.start();
    qApp->installEventFilter(&watch);
    preview->updateView(text, QString());
    probe.start();
    QApplication::exec();
    probe.stop();
    qApp->removeEventFilter(&watch);
    return run;
}

struct ResizeRun {
    double stall = 0; // longest gap between two turns of the event loop while the width changes, ms
    double done = 0;  // longest time from a resize to every view having the new width, ms
    bool finished = false;
};

// Whether every view of the document (the browser, or every page) is laid out for the width of the view that
// scrolls: each page is as wide, and none is still being laid out in the background.
bool fitsWidth(const MarkdownPreview& preview) {
    if (!preview.isPaged())
        return true; // a browser follows its own width at once
    const int width = preview.scrollArea()->viewport()->width();
    const QList<QTextBrowser*> pages = preview.pages();
    return !preview.isRelayingOut() && std::all_of(pages.begin(), pages.end(), [width](const QTextBrowser* page) {
        return page->width() == width;
    });
}

ResizeRun measureResize(const QString& text, double giveUpSeconds) {
    static const int widths[] = {1300, 700, 1100, 900};
    ShownPreview shown;
    MarkdownPreview* preview = shown.preview;

    enum class Phase { Building, Scrolling, Settling, Resizing };
    Phase phase = Phase::Building;
    QElapsedTimer clock;
    ResizeRun run;
    qint64 lastTurn = 0;
    qint64 phaseStart = 0;
    qint64 resizedAt = 0;
    int step = -1;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (phase == Phase::Resizing)
            run.stall = std::max(run.stall, (now - lastTurn) / 1e6);
        lastTurn = now;
        if (now / 1e9 > giveUpSeconds) {
            QCoreApplication::exit(1);
            return;
        }
        QScrollBar* bar = preview->scrollArea()->verticalScrollBar();
        switch (phase) {
        case Phase::Building:
            if (!preview->isBuilding() && fitsWidth(*preview))
                phase = Phase::Scrolling;
            return;
        case Phase::Scrolling:
            // The middle, once the range holds still.
            if (bar->value() != bar->maximum() / 2) {
                bar->setValue(bar->maximum() / 2);
                return;
            }
            phase = Phase::Settling;
            phaseStart = now;
            return;
        case Phase::Settling:
            // Long enough for the lazy layout and the paints of the last change to end.
            if (now - phaseStart < 200'000'000)
                return;
            if (++step == int(std::size(widths))) {
                run.finished = true;
                QCoreApplication::exit(0);
                return;
            }
            phase = Phase::Resizing;
            resizedAt = now;
            shown.window.resize(widths[step], 700);
            preview->resize(widths[step], 700); // its own time is in the gap to the next turn
            return;
        case Phase::Resizing:
            if (!fitsWidth(*preview))
                return;
            run.done = std::max(run.done, (now - resizedAt) / 1e6);
            phase = Phase::Settling;
            phaseStart = now;
            return;
        }
    });
    clock.start();
    preview->updateView(text, QString());
    probe.start();
    QApplication::exec();
    probe.stop();
    return run;
}

struct Stats {
    double median = 0, p90 = 0, max = 0;
};

Stats stats(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Stats s;
    if (values.empty())
        return s;
    s.median = values[values.size() / 2];
    s.p90 = values[std::min(values.size() - 1, size_t(values.size() * 0.9))];
    s.max = values.back();
    return s;
}

QStringList listArgument(int argc, char** argv, const char* name, const QStringList& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return fallback;
}

double numberArgument(int argc, char** argv, const char* name, double fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1.0, std::atof(argv[i + 1]));
    }
    return fallback;
}

qsizetype parseSize(const QString& size) {
    const QString lower = size.toLower();
    const qsizetype number = lower.left(lower.size() - 1).toLongLong();
    if (lower.endsWith(QLatin1Char('k')))
        return number * 1024;
    if (lower.endsWith(QLatin1Char('m')))
        return number * 1024 * 1024;
    return lower.toLongLong();
}

// What one run of a document gives: two times in ms, and whether it got to the end.
struct Figures {
    double first = 0;
    double second = 0;
    bool finished = false;
};

// One row per shape and size, each time as median, p90 and max over the runs and as the ratio to
// the same shape at the first size.
void printTable(const char* firstTitle, const char* secondTitle, const QStringList& wanted, const QStringList& sizes,
                int runs, const std::function<Figures(const QString&)>& measureRun) {
    std::printf("%-10s %5s %8s | %-26s %-17s | %-26s %-17s\n", "shape", "size", "bytes", firstTitle, "ratio (med p90)",
                secondTitle, "ratio (med p90)");
    for (const QString& shape : wanted) {
        Stats baseFirst, baseSecond;
        for (int s = 0; s < sizes.size(); ++s) {
            const QString text = shapes().at(shape)(parseSize(sizes[s]));
            std::vector<double> firsts, seconds;
            bool finished = true;
            for (int r = 0; r < runs; ++r) {
                const Figures run = measureRun(text);
                finished = finished && run.finished;
                firsts.push_back(run.first);
                seconds.push_back(run.second);
                if (!run.finished)
                    break;
            }
            const Stats first = stats(firsts);
            const Stats second = stats(seconds);
            if (s == 0) {
                baseFirst = first;
                baseSecond = second;
            }
            std::printf("%-10s %5s %8lld | %8.1f %8.1f %8.1f  %7.2f %7.2f   | %8.1f %8.1f %8.1f  %7.2f %7.2f%s\n",
                        qPrintable(shape), qPrintable(sizes[s]), (long long)text.toUtf8().size(), first.median,
                        first.p90, first.max, first.median / baseFirst.median, first.p90 / baseFirst.p90, second.median,
                        second.p90, second.max, second.median / baseSecond.median, second.p90 / baseSecond.p90,
                        finished ? "" : "  (gave up)");
            std::fflush(stdout);
        }
    }
}

// Resident memory of this process, now or at its peak, from /proc/self/status.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// In the child: the peak resident memory and the peak address space that showing `text` added, in
// MiB. The editor refuses a preview by the second (an address-space limit counts it).
std::pair<double, double> memoryAdded(const QString& side, const QString& text, double giveUpSeconds) {
    const double before = statusMiB("VmRSS:");
    const double sizeBefore = statusMiB("VmSize:");
    if (side == QLatin1String("editor")) {
        QPlainTextEdit editor;
        editor.resize(900, 700);
        editor.setPlainText(text);
        editor.show();
        QApplication::processEvents();
        editor.viewport()->repaint();
        editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
        QApplication::processEvents();
        editor.viewport()->repaint();
        return {statusMiB("VmHWM:") - before, statusMiB("VmPeak:") - sizeBefore};
    }
    measure(text, giveUpSeconds);
    return {statusMiB("VmHWM:") - before, statusMiB("VmPeak:") - sizeBefore};
}

// One row per shape and size: the memory each side added, their ratio, the resident memory the
// preview added per character of the text, and the address space it added (which also counts
// the arenas and stacks of threads, reserved but never touched, that a limit only keeps smaller).
void printMemoryTable(const QStringList& wanted, const QStringList& sizes, double giveUp) {
    std::printf("%-11s %5s %9s | %12s %12s | %16s | %22s | %s\n", "shape", "size", "bytes", "editor MiB", "preview MiB",
                "preview / editor", "preview per character", "preview VmPeak MiB");
    for (const QString& shape : wanted) {
        for (const QString& size : sizes) {
            double added[2] = {0, 0};
            double addressSpace[2] = {0, 0};
            const char* sides[2] = {"editor", "preview"};
            for (int side = 0; side < 2; ++side) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--memory-side"), QString::fromLatin1(sides[side]), shape, size,
                             QString::number(giveUp)});
                child.waitForFinished(-1);
                const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
                added[side] = figures.value(0).toDouble();
                addressSpace[side] = figures.value(1).toDouble();
            }
            const qsizetype characters = shapes().at(shape)(parseSize(size)).size();
            std::printf("%-11s %5s %9lld | %12.1f %12.1f | %15.2fx | %22.1f | %.1f\n", qPrintable(shape),
                        qPrintable(size), (long long)characters, added[0], added[1],
                        added[0] > 0 ? added[1] / added[0] : 0.0,
                        added[1] * 1024 * 1024 / double(qMax<qsizetype>(1, characters)), addressSpace[1]);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--memory-side") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QString text = shapes().at(QString::fromLatin1(argv[3]))(parseSize(QString::fromLatin1(argv[4])));
        const auto [resident, addressSpace] = memoryAdded(QString::fromLatin1(argv[2]), text, std::atof(argv[5]));
        std::printf("%.1f %.1f\n", resident, addressSpace);
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = int(numberArgument(argc, argv, "--runs", 3));
    const double giveUp = numberArgument(argc, argv, "--give-up-seconds", 120);
    QStringList allShapes;
    for (const auto& [name, generator] : shapes())
        allShapes << name;
    const QStringList wanted = listArgument(argc, argv, "--shapes", allShapes);
    const QStringList sizes = listArgument(argc, argv, "--sizes", {"10k", "1m", "10m"});
    const bool resize = std::any_of(argv + 1, argv + argc,
                                    [](const char* a) { return std::strcmp(a, "--resize") == 0; });
    for (const QString& shape : wanted) {
        if (!shapes().count(shape)) {
            std::fprintf(stderr, "unknown shape %s\n", qPrintable(shape));
            return 2;
        }
    }

    if (std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--memory") == 0; })) {
        printMemoryTable(wanted, sizes, giveUp);
        return 0;
    }
    measure(shapes().at("mixed")(20 * 1024), giveUp); // warm-up: fonts, glyph caches
    if (resize) {
        printTable("resize stall ms (med p90 max)", "done ms (med p90 max)", wanted, sizes, runs,
                   [giveUp](const QString& text) {
                       const ResizeRun run = measureResize(text, giveUp);
                       return Figures{run.stall, run.done, run.finished};
                   });
    } else if (std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--end") == 0; })) {
        printTable("longest stall ms (med p90 max)", "end shown ms (med p90 max)", wanted, sizes, runs,
                   [giveUp](const QString& text) {
                       const Run run = measureEnd(text, giveUp);
                       return Figures{run.stall, run.total, run.finished};
                   });
    } else {
        printTable("longest stall ms (med p90 max)", "first screen ms (med p90 max)", wanted, sizes, runs,
                   [giveUp](const QString& text) {
                       const Run run = measure(text, giveUp);
                       return Figures{run.stall, run.firstScreen, run.finished};
                   });
    }
    return 0;
}
