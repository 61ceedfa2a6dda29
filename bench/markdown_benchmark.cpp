// Building the Markdown preview of a generated 1 MB GFM document (headings, paragraphs, lists,
// task lists, code blocks, quotes, tables), against the plain Qt route for the same text in the
// same run: cmark-gfm's HTML renderer, then QTextBrowser::setHtml. Both targets are shown,
// 800 pixels wide, on the offscreen platform; each run uses a fresh widget. Times are medians.
//
//   markdown_benchmark [--megabytes N] [--runs N] [--formatted-one-in N]
//
// "build" runs from the Markdown text to the return of the call that hands the document to the
// view (what a keystroke waits for); "with layout" adds laying the whole document out at the
// view's width. The HTML route's build includes cmark's parse and HTML renderer; the setHtml call
// alone is printed as well.
#include "markdown_words.h"
#include "ui/markdown_preview.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace orvantel;

namespace {

using Clock = std::chrono::steady_clock;

// One word in `formattedOneIn` carries inline markup (strong, emphasis, code, a link or
// strikethrough).
class Words : public bench::MarkdownWords {
public:
    // The base class is built first and seeds the generator with a constant, so equal arguments
    // give equal text. `formattedOneIn` must not be 0, because the base takes a remainder by it;
    // `intArgument` ensures at least 1.
    explicit Words(unsigned formattedOneIn)
        : MarkdownWords(20240601u),
          markup_{
              formattedOneIn,
              {[](const QString& w, MarkdownWords&) -> QString { return "**" + w + "**"; },
               [](const QString& w, MarkdownWords&) -> QString { return "*" + w + "*"; },
               [](const QString& w, MarkdownWords&) -> QString { return "`" + w + "`"; },
               [](const QString& w, MarkdownWords&) -> QString { return "[" + w + "](https://example.com/" + w + ")"; },
               [](const QString& w, MarkdownWords&) -> QString { return "~~" + w + "~~"; }}} {}

    // Hides the base overloads, so every sentence asked of this class goes through `markup_`,
    // while `word()` still gives bare words.
    QString sentence(int words) { return MarkdownWords::sentence(words, markup_); }

private:
    Markup markup_;
};

// Appends whole sections until the length reaches `bytes`, so the result overshoots by up to one
// section. The length is counted in UTF-16 units, which equals UTF-8 bytes here because all the
// generated text is ASCII.
QString generateDocument(qsizetype bytes, unsigned formattedOneIn) {
    Words words(formattedOneIn);
    QString text;
    int section = 0;
    while (text.size() < bytes) {
        ++section;
        text += QStringLiteral("## Section %1 %2\n\n").arg(section).arg(words.sentence(3));
        // The single newline is only a soft break: both sentences form one paragraph of 100 words.
        text += words.sentence(60) + "\n" + words.sentence(40) + "\n\n";
        text += QStringLiteral("- %1\n- %2\n  - %3\n  - %4\n- %5\n\n")
                    .arg(words.sentence(8), words.sentence(10), words.sentence(6), words.sentence(7),
                         words.sentence(9));
        text += QStringLiteral("1. %1\n2. %2\n3. %3\n\n").arg(words.sentence(6), words.sentence(8), words.sentence(5));
        text += QStringLiteral("- [x] %1\n- [ ] %2\n\n").arg(words.sentence(5), words.sentence(6));
        text += QStringLiteral("> %1\n> %2\n\n").arg(words.sentence(25), words.sentence(20));
        text += "```cpp\n";
        // The sentences here may carry markup too, but inside the fence it stays literal text.
        for (int line = 0; line < 8; ++line)
            text += QStringLiteral("    int %1 = %2; // %3\n").arg(words.word()).arg(line).arg(words.sentence(6));
        text += "```\n\n";
        // Only even sections get a table, with a left, a centred, a right and an unaligned column.
        if (section % 2 == 0) {
            text += "| Name | Kind | Size | Notes |\n|:--|:-:|--:|--|\n";
            for (int row = 0; row < 8; ++row)
                text += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                            .arg(words.word(), words.word())
                            .arg(words.next() % 10000)
                            .arg(words.sentence(4));
            // The blank line ends the table; without it the paragraph below would be read as
            // another row.
            text += "\n";
        }
        text += words.sentence(50) + "\n\n";
    }
    return text;
}

// Runs the whole cmark route: parse with the GFM extensions attached, render the tree to HTML,
// then copy that into a QString so that the C objects can be released before returning.
QString cmarkHtml(const QString& text) {
    // Has to come before the lookups below, which find only registered extensions; repeating it on
    // later calls does no harm.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* root = cmark_parser_finish(parser);
    // The renderer gets the parser's own extension list, so the parser must outlive this call. The
    // returned buffer belongs to the caller.
    char* html = cmark_render_html(root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const QString result = QString::fromUtf8(html);
    std::free(html);
    cmark_node_free(root);
    cmark_parser_free(parser);
    return result;
}

// Each measured run appends one value per list; the preview's runs leave `setHtmlAlone` empty.
struct Times {
    std::vector<double> build;
    std::vector<double> withLayout;
    std::vector<double> setHtmlAlone; // the setHtml call, without cmark's parse and HTML
};

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes a copy, so sorting leaves the caller's run order alone. With an even count it picks the
// upper middle value: 4 values give index 2, the third smallest. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Called before the clock starts, so that the first show and resize of the widget are not part of
// the timings.
void settle(QWidget& widget) {
    widget.resize(800, 700);
    widget.show();
    QApplication::processEvents();
}

void measurePreview(const QString& text, const QString& search, Times& times) {
    MarkdownPreview preview;
    settle(preview);
    const auto start = Clock::now();
    preview.updateView(text, search);
    const auto built = Clock::now();
    // The size itself is dropped; the call is made because Qt finishes a lazy layout of the
    // document before answering.
    preview.browser()->document()->documentLayout()->documentSize();
    const auto laidOut = Clock::now();
    times.build.push_back(milliseconds(start, built));
    times.withLayout.push_back(milliseconds(start, laidOut));
}

// `build` and `withLayout` both count from before the conversion. If cmark takes 30 ms and setHtml
// 70 ms, `setHtmlAlone` gets 70 and `build` gets 100.
void measureSetHtml(const QString& text, Times& times) {
    QTextBrowser browser;
    settle(browser);
    const auto start = Clock::now();
    const QString html = cmarkHtml(text);
    const auto converted = Clock::now();
    browser.setHtml(html);
    const auto built = Clock::now();
    times.setHtmlAlone.push_back(milliseconds(converted, built));
    browser.document()->documentLayout()->documentSize();
    const auto laidOut = Clock::now();
    times.build.push_back(milliseconds(start, built));
    times.withLayout.push_back(milliseconds(start, laidOut));
}

// The first match wins, and a name given last without a value is ignored. Zero, negative or
// non-numeric values become 1, which keeps the run count and the markup divisor usable.
int intArgument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin on construction; a platform
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int megabytes = intArgument(argc, argv, "--megabytes", 1);
    const int runs = intArgument(argc, argv, "--runs", 5);
    const int formattedOneIn = intArgument(argc, argv, "--formatted-one-in", 10);

    // Widened before multiplying, since 2048 megabytes would already overflow an int.
    const QString text = generateDocument(qsizetype(megabytes) * 1024 * 1024, unsigned(formattedOneIn));
    std::printf("document: %lld UTF-16 units, %lld bytes of UTF-8, one word in %d with inline markup\n",
                (long long)text.size(), (long long)text.toUtf8().size(), formattedOneIn);

    Times preview, previewSearch, html;
    measurePreview(text, QString(), preview); // warm-up: fonts, glyph caches
    // Drops the warm-up's times, so they don't enter the medians.
    preview = {};
    // The routes alternate within each run, so a slow spell of the machine tends to affect them
    // alike.
    for (int run = 0; run < runs; ++run) {
        measureSetHtml(text, html);
        measurePreview(text, QString(), preview);
        // The term is one of the generator's words, so the search has matches to handle.
        measurePreview(text, QStringLiteral("lorem"), previewSearch);
    }

    // Below 1 means the preview is quicker: 40 ms against 100 ms gives 0.40, which meets the
    // target.
    const double ratio = median(preview.build) / median(html.build);
    // Stricter because the divisor leaves out cmark's share: 40 ms against 70 ms gives 0.57. It is
    // printed only and doesn't decide the verdict.
    const double strictRatio = median(preview.build) / median(html.setHtmlAlone);
    const double layoutRatio = median(preview.withLayout) / median(html.withLayout);
    std::printf("\n%-44s %12s %14s\n", "median of runs", "build (ms)", "with layout (ms)");
    std::printf("%-44s %12.1f %14.1f\n", "cmark HTML + QTextBrowser::setHtml", median(html.build),
                median(html.withLayout));
    std::printf("%-44s %12.1f\n", "  of which QTextBrowser::setHtml", median(html.setHtmlAlone));
    std::printf("%-44s %12.1f %14.1f\n", "MarkdownPreview::update", median(preview.build), median(preview.withLayout));
    std::printf("%-44s %12.1f %14.1f\n", "MarkdownPreview::update, searching \"lorem\"", median(previewSearch.build),
                median(previewSearch.withLayout));
    std::printf("\nratio preview / setHtml: build %.2f, with layout %.2f (target: build at most 0.50) %s\n", ratio,
                layoutRatio, ratio <= 0.5 ? "met" : "MISSED");
    std::printf("ratio preview / the setHtml call alone (the preview still parses): build %.2f\n", strictRatio);
    // A missed target shows only in the printed text, not in the exit status.
    return 0;
}
