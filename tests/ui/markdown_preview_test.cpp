// The Markdown preview widget: rebuilding, theme changes, links, images, painting, copying and
// screenshots of a rich sample in both themes.
#include "markdown_test_support.h"

#include "ui/markdown_browser.h"
#include "ui/markdown_preview.h"
#include "ui/widget_appearance.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace orvantel;
using namespace orvantel::test;

namespace {

// Long enough for a build of a long document in a sanitizer build on a slow machine; a build that
// ends sooner ends the wait sooner.
constexpr int buildTimeout = 240000;
// Any other wait: it ends as soon as what it waits for holds, so it can allow for a sanitizer
// build on a loaded machine, where the default five seconds once fell short by 0.4 s.
constexpr int waitTimeout = 60000;

// How long the end asked for may take to show. At once in an ordinary build: the tail is built
// within the key's own turn. A sanitizer slows the parse worker and the layout several times, so
// there the tail's first chunk may need a few turns more (still long before the build gets there).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORVANTEL_TEST_SANITIZED 1
#endif
#endif
#if defined(ORVANTEL_TEST_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int endShownWithinMs = 10000;
#else
constexpr int endShownWithinMs = 0;
#endif

const QPalette lightPalette = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF), Qt::black);
const QPalette darkPalette = paletteWithWindow(QColor(0x2B, 0x2B, 0x2D), QColor(0xE8, 0xE8, 0xE8));

// A window holding one preview that fills it.
struct PreviewWindow {
    QWidget window;
    MarkdownPreview* preview;

    explicit PreviewWindow(QSize size = QSize(820, 900), const QPalette& palette = lightPalette) {
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        preview = new MarkdownPreview(&window);
        layout->addWidget(preview);
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
    }

    QTextBrowser* browser() const { return preview->browser(); }
    QTextDocument* document() const { return preview->browser()->document(); }

    // Where the text at `offset` within the first block containing `text` is on the viewport.
    QPoint pointAt(const QString& text, int offset = 1) const {
        const QTextBlock block = blockContaining(*document(), text);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.text().indexOf(text) + offset);
        return browser()->cursorRect(cursor).center();
    }

    // The bounding rectangle of a block on the viewport.
    QRectF blockRect(const QTextBlock& block) const {
        const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
        return rect.translated(-browser()->horizontalScrollBar()->value(), -browser()->verticalScrollBar()->value());
    }

    QImage viewportImage() const { return browser()->viewport()->grab().toImage(); }
};

// Receives the links that the preview hands to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

QString screenshotDir() {
    const QString dir = qEnvironmentVariable("ORVANTEL_SCREENSHOT_DIR",
                                             QCoreApplication::applicationDirPath() + "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString sample() {
    QFile file(QFINDTESTDATA("../markdown/markdown_sample.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("# The sample is missing\n");
    return QString::fromUtf8(file.readAll());
}

// A document many windows long, every unit holding each decoration.
QString longDocument() {
    QString text;
    for (int i = 0; i < 120; ++i) {
        text += QStringLiteral(
                    "## Heading %1\n\nParagraph %1 with a few words of text.\n\n"
                    "```\ncode line %1\n```\n\n> quoted line %1\n\n---\n\n")
                    .arg(i);
    }
    return text;
}

bool isNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of the column at `x`, from `top` to `bottom`, has about `colour`.
bool columnHas(const QImage& image, int x, qreal top, qreal bottom, const QColor& colour, int tolerance) {
    for (int y = qMax(0, int(top)); y <= qMin(image.height() - 1, int(bottom)); ++y) {
        if (isNear(image.pixelColor(x, y), colour, tolerance))
            return true;
    }
    return false;
}

int pixelsOfColour(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                ++count;
        }
    }
    return count;
}

// Checks the pixels of every decoration of `document` whose text lies inside `view` (with room
// for its outset) on `shown`, where the document's point (0, 0) is at `offset`; counts them by
// kind into `checked`.
void checkDecorations(const QImage& shown, const QRectF& view, const QTextDocument& document, QPointF offset,
                      const MarkdownTheme& theme, int checked[4]) {
    for (const FrameDecoration kind :
         {FrameDecoration::CodeBlock, FrameDecoration::BlockQuote, FrameDecoration::Rule}) {
        for (QTextFrame* frame : framesDecoratedAs(document, kind)) {
            const QTextBlock first = document.findBlock(frame->firstPosition());
            const QRectF text = document.documentLayout()->blockBoundingRect(first).translated(offset);
            if (!view.adjusted(0, 24, 0, -24).contains(text.center()))
                continue;
            const QColor colour = frame->frameFormat().colorProperty(markdown_property::DecorationColor);
            const int y = int(text.center().y());
            switch (kind) {
            case FrameDecoration::CodeBlock:
                QCOMPARE(colour, theme.secondaryBackground);
                QVERIFY2(isNear(shown.pixelColor(int(text.left() - 8), y), colour, 0),
                         qPrintable(QStringLiteral("code background at y %1").arg(y)));
                QVERIFY(isNear(shown.pixelColor(int(text.left() - 24), y), theme.background, 0));
                break;
            case FrameDecoration::BlockQuote: {
                QCOMPARE(colour, theme.border);
                const int barX = int(text.left() - 19.2 + 1.6);
                QVERIFY2(isNear(shown.pixelColor(barX, y), colour, 0),
                         qPrintable(QStringLiteral("quote bar at y %1").arg(y)));
                QVERIFY(isNear(shown.pixelColor(barX + 6, y), theme.background, 0));
                break;
            }
            case FrameDecoration::Rule: {
                // The line under a heading is thin, so antialiasing may blend it with the page.
                QVERIFY(colour == theme.divider || colour == theme.border);
                const int x = int(view.center().x());
                QVERIFY2(columnHas(shown, x, text.top() - 3, text.bottom() + 3, colour, 12),
                         qPrintable(QStringLiteral("rule at y %1").arg(text.top())));
                QVERIFY(!columnHas(shown, x, text.top() - 14, text.top() - 8, colour, 12));
                break;
            }
            case FrameDecoration::None:
                break;
            }
            ++checked[int(kind)];
        }
    }
}

// A document long enough to be shown as several pages, each unit holding every decoration; a
// link and a last line at its very end.
QString pagedDocument() {
    QString text;
    for (int i = 0; i < 4800; ++i) {
        text += QStringLiteral(
                    "## Heading %1\n\nParagraph %1 with a few words of text.\n\n"
                    "```\ncode line %1\n```\n\n> quoted line %1\n\n---\n\n")
                    .arg(i);
    }
    return text + QStringLiteral("The [last link](https://example.com/last) and the *final words*.\n");
}

// The texts of the document's blocks that hold any, in order.
QStringList blockTexts(const QTextDocument& document) {
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().trimmed().isEmpty())
            texts.append(block.text());
    }
    return texts;
}

// Where the point (0, 0) of a page's document is on the stack's viewport.
QPointF pageOffset(const MarkdownPreview& preview, const QTextBrowser& page) {
    return page.viewport()->mapTo(preview.scrollArea()->viewport(), QPoint(0, 0));
}

// Scrolls the stack to `share` of its range, letting every page lay out on the way.
bool scrollPagesTo(MarkdownPreview& preview, double share) {
    QScrollBar* bar = preview.scrollArea()->verticalScrollBar();
    for (int i = 0; i < 200; ++i) {
        bar->setValue(int(bar->maximum() * share));
        QTest::qWait(10);
        const QTextDocument* last = preview.pages().last()->document();
        if (bar->value() == int(bar->maximum() * share) && last->lastBlock().layout()->lineCount() > 0)
            return true;
    }
    return false;
}

// A long prose document: paragraphs of many lines, which grow taller as the view narrows.
QString proseDocument() {
    static const QStringList words = {"river", "stone", "quietly", "lantern", "harbour", "paper",   "the",
                                      "of",    "and",   "window",  "morning", "several", "gardens", "under"};
    QString text;
    for (int i = 0; text.size() < 400 * 1024; ++i) {
        QString paragraph = QStringLiteral("Paragraph %1 begins").arg(i);
        for (int w = 0; w < 80; ++w) {
            const QString& word = words[(i * 7 + w * 3) % words.size()];
            paragraph += w % 9 == 4 ? QStringLiteral(" *%1*").arg(word) : QStringLiteral(" ") + word;
        }
        text += paragraph + QStringLiteral(".\n\n");
    }
    return text;
}

// One table and one list, each too long for a page, so that pages join.
QString tableAndListDocument() {
    QString text = QStringLiteral("# Table\n\n| # | name | a longer column of words |\n|--:|:-:|---|\n");
    for (int row = 1; row <= 6000; ++row)
        text += QStringLiteral("| %1 | `row%1` | some *words* in row %1 |\n").arg(row);
    text += QStringLiteral("\n# List\n\n");
    for (int item = 1; item <= 8000; ++item)
        text += QStringLiteral("%1. item *%1* of the list\n").arg(item);
    return text + QStringLiteral("# End\n");
}

// Code blocks with lines far wider than the view, which scroll sideways within their block.
QString longCodeLinesDocument() {
    QString text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
        text += QStringLiteral("Some words before block %1.\n\n```\n").arg(i);
        for (int line = 0; line < 3; ++line)
            text += QStringLiteral("call(%1, %2); ").arg(i).arg(line).repeated(40) + QLatin1Char('\n');
        text += QStringLiteral("```\n\n");
    }
    return text;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// A paragraph before each code block of `units`, whose only line runs far wider than any view
// from "START<i>" to "END<i>".
QString wideCodeDocument(int units) {
    QString text;
    for (int i = 0; i < units; ++i) {
        text += QStringLiteral("Paragraph %1 before its code.\n\n```\nSTART%1 ").arg(i)
                + QStringLiteral("call(%1); ").arg(i).repeated(60) + QStringLiteral("END%1\n```\n\n").arg(i);
    }
    return text;
}

// Whether every page is as wide as the stack's view.
bool pagesHaveTheViewsWidth(const MarkdownPreview& preview) {
    const int width = preview.scrollArea()->viewport()->width();
    const QList<QTextBrowser*> pages = preview.pages();
    return std::all_of(pages.begin(), pages.end(),
                       [width](const QTextBrowser* page) { return page->width() == width; });
}

// Whether the pages are all laid out for the stack's width, by the preview's word and by their own.
bool relaidOut(const MarkdownPreview& preview) { return !preview.isRelayingOut() && pagesHaveTheViewsWidth(preview); }

// Whether `document` holds a table anywhere.
bool hasTable(const QTextDocument& document) {
    std::vector<QTextFrame*> frames{document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames()) {
            if (qobject_cast<QTextTable*>(child))
                return true;
            frames.push_back(child);
        }
    }
    return false;
}

// Every page is laid out for the stack's width and as tall as its document (less the bottom
// margin where a table or list goes on in the next page, plus its own horizontal scroll bar where
// a table is wider than the page: code lines scroll within their block), right below the one
// above.
void checkPagesFit(const MarkdownPreview& preview) {
    const int width = preview.scrollArea()->viewport()->width();
    const QList<QTextBrowser*> pages = preview.pages();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QTextBrowser* page = pages[i];
        const QTextDocument* document = page->document();
        QCOMPARE(page->width(), width);
        QCOMPARE(document->pageSize().width(), qreal(width));
        // Laid out to its end for this width (an empty block after a table is never laid out).
        QTextBlock last = document->lastBlock();
        while (last.isValid() && last.text().isEmpty())
            last = last.previous();
        QVERIFY2(last.layout()->lineCount() > 0, qPrintable(QStringLiteral("page %1").arg(i)));
        int expected = int(std::ceil(document->documentLayout()->documentSize().height()));
        if (page->horizontalScrollBar()->maximum() > 0) {
            QVERIFY2(hasTable(*document), qPrintable(QStringLiteral("page %1 scrolls sideways").arg(i)));
            expected += page->horizontalScrollBar()->sizeHint().height();
        }
        QCOMPARE(page->height(), expected);
        QCOMPARE(page->verticalScrollBar()->maximum(), 0);
        QCOMPARE(page->geometry().top(), i == 0 ? 0 : pages[i - 1]->geometry().bottom() + 1);
    }
}

// The reader's place: the page at the top of the stack's view, the share of it scrolled past and
// the document position shown at the top.
struct TopOfView {
    qsizetype page = -1;
    qreal share = 0;
    int position = -1;
};

TopOfView topOfView(const MarkdownPreview& preview) {
    const QList<QTextBrowser*> pages = preview.pages();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QPointF offset = pageOffset(preview, *pages[i]);
        if (offset.y() <= 0 && offset.y() + pages[i]->height() > 0) {
            const int position = pages[i]->document()->documentLayout()->hitTest(QPointF(40, 5 - offset.y()),
                                                                                 Qt::FuzzyHit);
            return {i, -offset.y() / pages[i]->height(), position};
        }
    }
    return {};
}

// A new width for the window and the preview in it, at once rather than on a later turn.
void resizeWidth(PreviewWindow& w, int width) {
    w.window.resize(width, w.window.height());
    w.preview->resize(width, w.preview->height());
}

// The runs of rows from `top` to `bottom` in the column at `x` that are of one kind: the border,
// the shaded rows' background, or anything else; as (kind, length), the first and last cut off.
enum class Shade { Border, Shaded, Other };
std::vector<std::pair<Shade, int>> shadeRuns(const QImage& image, int x, int top, int bottom,
                                             const MarkdownTheme& theme) {
    std::vector<std::pair<Shade, int>> runs;
    for (int y = top; y <= bottom; ++y) {
        const QColor pixel = image.pixelColor(x, y);
        const Shade kind = isNear(pixel, theme.border, 12)               ? Shade::Border
                           : isNear(pixel, theme.secondaryBackground, 6) ? Shade::Shaded
                                                                         : Shade::Other;
        if (runs.empty() || runs.back().first != kind)
            runs.emplace_back(kind, 0);
        ++runs.back().second;
    }
    if (runs.size() >= 2) {
        runs.erase(runs.begin());
        runs.pop_back();
    }
    return runs;
}

// Around the row `join` of `shown`, a table whose rows go on from one page to the next looks as
// it does within a page: its left border unbroken, every row border one line of one thickness,
// rows of one height, shaded every other row.
void checkTableJoin(const QImage& shown, int join, const MarkdownTheme& theme) {
    int left = 0;
    while (left < shown.width() / 2 && !isNear(shown.pixelColor(left, join - 8), theme.border, 12))
        ++left;
    QVERIFY2(left < shown.width() / 2, "no table border left of the middle");
    const int top = join - 120;
    const int bottom = join + 120;
    for (int y = top; y <= bottom; ++y)
        QVERIFY2(isNear(shown.pixelColor(left, y), theme.border, 12),
                 qPrintable(QStringLiteral("left border broken at %1").arg(y - join)));
    const std::vector<std::pair<Shade, int>> runs = shadeRuns(shown, left + 3, top, bottom, theme);
    QVERIFY(runs.size() >= 8);
    int rowHeight = 0;
    Shade lastFill = Shade::Border;
    for (const auto& [kind, length] : runs) {
        if (kind == Shade::Border) {
            QCOMPARE(length, 1);
            continue;
        }
        if (rowHeight == 0)
            rowHeight = length;
        QVERIFY2(std::abs(length - rowHeight) <= 1,
                 qPrintable(QStringLiteral("a row %1 high, not %2").arg(length).arg(rowHeight)));
        QVERIFY(kind != lastFill); // shaded every other row
        lastFill = kind;
    }
}

// Around the row `join` of `shown`, the items of a list that goes on from one page to the next
// are as far apart as elsewhere: the tops of the lines of text in the columns `left` to `right`
// come at one pitch.
void checkListJoin(const QImage& shown, int join, int left, int right, const QColor& background) {
    std::vector<int> tops;
    int lastInk = -100;
    for (int y = join - 150; y <= join + 150; ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x)
            ink = !isNear(shown.pixelColor(x, y), background, 40);
        if (!ink)
            continue;
        if (y - lastInk > 4)
            tops.push_back(y);
        lastInk = y;
    }
    QVERIFY(tops.size() >= 6);
    const int pitch = tops[2] - tops[1];
    for (size_t i = 2; i < tops.size(); ++i)
        QVERIFY2(
            std::abs(tops[i] - tops[i - 1] - pitch) <= 1,
            qPrintable(QStringLiteral("a line %1 below the one before, not %2").arg(tops[i] - tops[i - 1]).arg(pitch)));
}

} // namespace

class MarkdownPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void rebuildsOnlyWhenTextOrSearchChange();
    void emphasisReachesTheView();
    void isReadOnlySelectableAndScrolls();
    void followsPaletteChanges();
    void followsTheApplicationPalette();
    void linksOpenOnlyWhenClicked();
    void resourcesComeOnlyFromAbsoluteLocalFiles();
    void localImagesAreDrawnRemoteOnesAreNot();
    void wideImagesFollowTheWidth();
    void paintsRoundedCodeBackgroundsAndQuoteBars();
    void paintsEveryDecorationOfALongDocumentAtAnyScroll_data();
    void paintsEveryDecorationOfALongDocumentAtAnyScroll();
    void keepsTheScrollPositionAcrossRebuilds_data();
    void keepsTheScrollPositionAcrossRebuilds();
    void aNewTextMidBuildStartsOver();
    void showsALongDocumentAsPages_data();
    void showsALongDocumentAsPages();
    void pagesEmphasiseOpenLinksAndCopy();
    void pagesCopyTheWholeDocument();
    void aCopyOfEverythingDuringTheBuildHoldsEverything();
    void endOfAPreviewStillBeingBuilt_data();
    void endOfAPreviewStillBeingBuilt();
    void theEndIsBuiltFirst_data();
    void theEndIsBuiltFirst();
    void aKeyboardSelectionRunsAcrossPages();
    void onlyWebAndMailLinksOpen_data();
    void onlyWebAndMailLinksOpen();
    void headingLinksScrollToTheirHeading_data();
    void headingLinksScrollToTheirHeading();
    void pagesKeepTheScrollPositionAcrossRebuilds();
    void aNewTextMidBuildOfPagesStartsOver();
    void keysAndTheWheelScrollThePages();
    void aTableAndAListGoOnAcrossPages_data();
    void aTableAndAListGoOnAcrossPages();
    void aTableAcrossPagesHasOneSetOfColumnWidths();
    void aNewWidthKeepsThePlaceAndLaysOutPagesInTheBackground_data();
    void aNewWidthKeepsThePlaceAndLaysOutPagesInTheBackground();
    void scrollingAndANewTextDuringTheBackgroundLayout();
    void copyLeavesOutObjectMarkers();
    void copiesALongParagraphAsWritten();
    void everyColumnOfAWideTableIsReachable_data();
    void everyColumnOfAWideTableIsReachable();
    void aCodeBlockScrollsSidewaysOnItsOwn_data();
    void aCodeBlockScrollsSidewaysOnItsOwn();
    void aWideTableStillScrollsThePage();
    void screenshots();
};

void MarkdownPreviewTest::rebuildsOnlyWhenTextOrSearchChange() {
    PreviewWindow w;
    w.preview->updateView("Some *text*", QString());
    QTextDocument* first = w.document();
    QCOMPARE(first->toPlainText().trimmed(), QStringLiteral("Some text"));
    w.preview->updateView("Some *text*", QString());
    QCOMPARE(w.document(), first);
    w.preview->updateView("Some *text*", "some");
    QTextDocument* second = w.document();
    QVERIFY(second != first);
    w.preview->updateView("Other", "some");
    QVERIFY(w.document() != second);
    QCOMPARE(w.document()->toPlainText().trimmed(), QStringLiteral("Other"));
}

void MarkdownPreviewTest::emphasisReachesTheView() {
    PreviewWindow w;
    w.preview->updateView("Find the word, FIND it", "find");
    QCOMPARE(w.document()->toPlainText().trimmed(), QStringLiteral("Find the word, FIND it"));
    QCOMPARE(formatOf(*w.document(), "Find").fontWeight(), int(QFont::DemiBold));
    QCOMPARE(formatOf(*w.document(), "FIND").fontWeight(), int(QFont::DemiBold));
    QCOMPARE(formatOf(*w.document(), " the word").fontWeight(), int(QFont::Normal));
    w.preview->updateView("Find the word, FIND it", QString());
    QCOMPARE(formatOf(*w.document(), "Find").fontWeight(), int(QFont::Normal));
}

void MarkdownPreviewTest::isReadOnlySelectableAndScrolls() {
    PreviewWindow w;
    w.preview->updateView("Short text", QString());
    QTextBrowser* browser = w.browser();
    QVERIFY(browser->isReadOnly());
    QVERIFY(browser->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(browser->verticalScrollBar()->isVisible());
    QCOMPARE(w.preview->geometry(), w.window.rect());
    browser->setFocus();
    QTest::keyClicks(browser, "typed");
    QCOMPARE(w.document()->toPlainText().trimmed(), QStringLiteral("Short text"));
    // Dragging across the text selects it.
    const QPoint from = w.pointAt("Short", 0);
    const QPoint to = w.pointAt("text", 4);
    QTest::mousePress(browser->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(browser->viewport(), to);
    QTest::mouseRelease(browser->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("Short text"));
}

void MarkdownPreviewTest::followsPaletteChanges() {
    PreviewWindow w;
    const QString text = "[link](https://example.com)\n\n```\ncode\n```\n";
    w.preview->updateView(text, QString());
    QVERIFY(!w.preview->isDark());
    QCOMPARE(w.browser()->palette().color(QPalette::Base), QColor(Qt::white));
    QCOMPARE(formatOf(*w.document(), "link").foreground().color(), QColor(0x2C, 0x65, 0xCF));

    w.window.setPalette(darkPalette);
    QVERIFY(w.preview->isDark());
    QCOMPARE(w.browser()->palette().color(QPalette::Base), QColor(0x18, 0x19, 0x1D));
    QCOMPARE(w.browser()->palette().color(QPalette::Text), QColor(0xFB, 0xFB, 0xFC));
    QCOMPARE(formatOf(*w.document(), "link").foreground().color(), QColor(0x4C, 0x8E, 0xF8));
    QCOMPARE(framesDecoratedAs(*w.document(), FrameDecoration::CodeBlock)
                 .value(0)
                 ->frameFormat()
                 .colorProperty(markdown_property::DecorationColor),
             QColor(0x25, 0x26, 0x2A));
    QCOMPARE(w.document()->toPlainText().trimmed(), QStringLiteral("link\ncode"));

    w.window.setPalette(lightPalette);
    QVERIFY(!w.preview->isDark());
    QCOMPARE(formatOf(*w.document(), "link").foreground().color(), QColor(0x2C, 0x65, 0xCF));
}

void MarkdownPreviewTest::followsTheApplicationPalette() {
    const QPalette original = QApplication::palette();
    {
        QApplication::setPalette(lightPalette);
        MarkdownPreview preview;
        preview.resize(400, 300);
        preview.show();
        preview.updateView("text", QString());
        QVERIFY(!preview.isDark());
        QApplication::setPalette(darkPalette); // delivered to the widgets as a posted event
        QTRY_VERIFY_WITH_TIMEOUT(preview.isDark(), waitTimeout);
        QCOMPARE(preview.browser()->palette().color(QPalette::Text), QColor(0xFB, 0xFB, 0xFC));
        QCOMPARE(preview.browser()->palette().color(QPalette::Base), QColor(0x18, 0x19, 0x1D));
    }
    QApplication::setPalette(original);
}

void MarkdownPreviewTest::linksOpenOnlyWhenClicked() {
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    {
        PreviewWindow w;
        w.preview->updateView("Go [outside](https://example.com/page) or [inside](notes.md) now", QString());
        QVERIFY(catcher.opened.isEmpty());
        QTest::mouseClick(w.browser()->viewport(), Qt::LeftButton, {}, w.pointAt("inside", 2));
        QVERIFY(catcher.opened.isEmpty());
        QTest::mouseClick(w.browser()->viewport(), Qt::LeftButton, {}, w.pointAt("outside", 2));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://example.com/page")});
        // The browser itself never navigates.
        QVERIFY(w.document()->toPlainText().trimmed().startsWith("Go outside"));
    }
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

// On a paged preview the stack keeps the keyboard, also after a click on a page: Ctrl+A selects
// every page and Ctrl+C copies all of them, in order, as plain and as rich text; a drag with the
// mouse runs across the boundary of two pages.
void MarkdownPreviewTest::pagesCopyTheWholeDocument() {
    PreviewWindow w(QSize(900, 700));
    const QString text = pagedDocument();
    w.preview->updateView(text, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    const QList<QTextBrowser*> pages = w.preview->pages();
    QVERIFY(pages.size() >= 3);
    w.preview->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w.preview->scrollArea()), waitTimeout);
    QTextBrowser* second = pages[1];
    QTest::mouseClick(second->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.preview->scrollArea()));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    for (QTextBrowser* page : pages)
        QVERIFY(page->textCursor().hasSelection());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    // What one document of the whole text copies.
    QTextBrowser whole;
    const MarkdownRendering rendering = renderMarkdown(text, MarkdownTheme::light());
    whole.setDocument(rendering.document.get());
    // Every character, in order; only the empty lines where pages meet may differ.
    const auto lines = [](QString copy) {
        static const QRegularExpression emptyLines(QStringLiteral("\n+"));
        return copy.replace(emptyLines, QStringLiteral("\n"));
    };
    const QString expected = MarkdownBrowser::tidyCopiedText(rendering.document->toPlainText());
    QCOMPARE(lines(copied->text()), lines(expected));
    QVERIFY(copied->text().size() - expected.size() < pages.size());
    const QString html = copied->html();
    const qsizetype first = html.indexOf("Heading 0<");
    const qsizetype middle = html.indexOf("Heading 2400<");
    const qsizetype last = html.indexOf("final words");
    QVERIFY(first >= 0 && first < middle && middle < last);
    whole.setDocument(nullptr);

    // A drag from the end of the first page onto the second selects across the boundary.
    QTextBrowser* firstPage = pages.first();
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    bar->setValue(firstPage->height() - 200);
    QTest::qWait(20);
    const QTextBlock lastOfFirst = firstPage->document()->lastBlock().previous();
    QTextBlock firstOfSecond = second->document()->firstBlock();
    while (firstOfSecond.text().trimmed().isEmpty())
        firstOfSecond = firstOfSecond.next();
    QTextBlock from = lastOfFirst;
    while (from.text().trimmed().isEmpty())
        from = from.previous();
    // The page pressed on has the pointer's events until the release.
    QTextCursor end(firstOfSecond);
    end.movePosition(QTextCursor::EndOfBlock);
    QWidget* pressed = firstPage->viewport();
    const QPoint start = firstPage->cursorRect(QTextCursor(from)).center();
    const QPoint stop = pressed->mapFrom(&w.window,
                                         second->viewport()->mapTo(&w.window, second->cursorRect(end).center()));
    // A press inside the selection would drag it: a click elsewhere ends it first.
    QTest::mouseClick(pressed, Qt::LeftButton, {}, start - QPoint(0, 120));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mousePress(pressed, Qt::LeftButton, {}, start);
    QTest::mouseMove(pressed, start + QPoint(4, 0));
    QTest::mouseMove(pressed, stop);
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, stop);
    // The first page is selected to its end, the second from its start, nothing else.
    QVERIFY(firstPage->textCursor().hasSelection());
    QCOMPARE(firstPage->textCursor().selectionEnd(), firstPage->document()->characterCount() - 1);
    QVERIFY(second->textCursor().hasSelection());
    QCOMPARE(second->textCursor().selectionStart(), 0);
    QVERIFY(second->textCursor().selectionEnd() < second->document()->characterCount() / 4);
    for (QTextBrowser* page : pages.mid(2))
        QVERIFY(!page->textCursor().hasSelection());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QString dragged = QGuiApplication::clipboard()->text();
    const qsizetype endOfFirst = dragged.indexOf(from.text());
    const qsizetype startOfSecond = dragged.lastIndexOf(firstOfSecond.text());
    QVERIFY2(endOfFirst >= 0 && startOfSecond > endOfFirst, qPrintable(dragged));
}

// Select All and Copy pressed right after the preview opens, long before its last page exists:
// the clipboard gets the whole document once it is built, not the pages built so far.
void MarkdownPreviewTest::aCopyOfEverythingDuringTheBuildHoldsEverything() {
    PreviewWindow w(QSize(900, 700));
    const QString text = pagedDocument().repeated(4);
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isBuilding());
    w.preview->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w.preview->scrollArea()), waitTimeout);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(w.preview->isBuilding());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QCoreApplication::processEvents();
    // Every page is selected, those built after Select All too, and the copy holds them all.
    const QList<QTextBrowser*> pages = w.preview->pages();
    for (QTextBrowser* page : pages) {
        QVERIFY(page->textCursor().hasSelection());
        QCOMPARE(page->textCursor().selectionEnd(), page->document()->characterCount() - 1);
    }
    const QString copied = QGuiApplication::clipboard()->text();
    const auto lines = [](QString copy) {
        static const QRegularExpression emptyLines(QStringLiteral("\n+"));
        return copy.replace(emptyLines, QStringLiteral("\n"));
    };
    const MarkdownRendering rendering = renderMarkdown(text, MarkdownTheme::light());
    QCOMPARE(lines(copied), lines(MarkdownBrowser::tidyCopiedText(rendering.document->toPlainText())));

    // A selection of the reader's own after Select All is what a copy takes, at once.
    QTest::mouseClick(pages.first()->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    for (QTextBrowser* page : pages)
        QVERIFY(!page->textCursor().hasSelection());
}

void MarkdownPreviewTest::endOfAPreviewStillBeingBuilt_data() {
    QTest::addColumn<bool>("paged");
    QTest::addColumn<bool>("drag");
    QTest::newRow("pages, Ctrl+End") << true << false;
    QTest::newRow("pages, scroll bar dragged to the bottom") << true << true;
    QTest::newRow("one document, Ctrl+End") << false << false;
    QTest::newRow("one document, scroll bar dragged to the bottom") << false << true;
}

// Asked for the end while the pages are still being built, the preview goes to the end of the
// whole document, not to the end of what was built then, and the reader can scroll on after.
void MarkdownPreviewTest::endOfAPreviewStillBeingBuilt() {
    QFETCH(bool, paged);
    QFETCH(bool, drag);
    PreviewWindow w(QSize(900, 700));
    w.preview->updateView(paged ? pagedDocument() : longDocument().repeated(15), QString());
    QCOMPARE(w.preview->isPaged(), paged);
    if (paged)
        QTRY_VERIFY_WITH_TIMEOUT(w.preview->pages().size() >= 2, waitTimeout);
    QVERIFY(w.preview->isBuilding());
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    // As far as the build had got (pages may then make room for the end at once).
    const int askedAt = bar->maximum();
    if (drag) {
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum());
        bar->setSliderDown(false);
    } else {
        QTest::keyClick(paged ? static_cast<QWidget*>(w.preview->scrollArea()) : w.browser(), Qt::Key_End,
                        Qt::ControlModifier);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTest::qWait(50);
    QVERIFY(bar->maximum() > 2 * askedAt);
    QCOMPARE(bar->value(), bar->maximum());
    if (paged) {
        QTextBrowser* last = w.preview->pages().last();
        QVERIFY(pageOffset(*w.preview, *last).y() + last->height() <= w.preview->scrollArea()->viewport()->height());
    }
    bar->setValue(0);
    QTest::qWait(20);
    QCOMPARE(bar->value(), 0);
}

// clang-format off
// Sections of `bytes` in all that all have the same heading, so that each anchor depends on
// every heading before it, and end with `ending` and a line of their own. Prose mostly, so that
// 10 MiB of it are not taller than a widget can be.
QString sameHeadingSections(qsizetype bytes, const QString& ending = QString()) {
    const QString words = QStringLiteral(" with a few words of text").repeated(24);
    QString text;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral("## Section\n\nParagraph %1%2.\n\n"
                               "```\ncode line %1\n```\n\n> quoted line %1\n\n")
                    .arg(i)
                    .arg(words);
    }
    return text + ending + QStringLiteral("The *final words*.\n");
}

// Right after the build starts, Ctrl+End or the scroll bar dragged to the bottom shows the end of
// the document at once, built before what leads up to it; the rest is built meanwhile, and the
// document comes out as a build in order makes it.
void MarkdownPreviewTest::theEndIsBuiltFirst_data() {
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("drag");
    QTest::addColumn<QString>("ending");
    // An HTML block runs to its end marker across blank lines: the end looked for inside it
    // is not where a block starts, which only the build in order finds out.
    QString html = QStringLiteral("<pre>\n\n");
    for (int i = 0; html.size() < 48 * 1024; ++i)
        html += QStringLiteral("Line %1 of the raw HTML, shown as it is written.\n\n").arg(i);
    html += QStringLiteral("</pre>\n\n");
    // clang-format off
    QTest::newRow("1 MiB, Ctrl+End") << qsizetype(1 << 20) << false << QString();
    QTest::newRow("1 MiB, scroll bar dragged to the bottom") << qsizetype(1 << 20) << true << QString();
    QTest::newRow("1 MiB ending in a long HTML block, Ctrl+End") << qsizetype(1 << 20) << false << html;
    QTest::newRow("10 MiB, Ctrl+End") << qsizetype(10 << 20) << false << QString();
    // clang-format on
}

void MarkdownPreviewTest::theEndIsBuiltFirst() {
    QFETCH(qsizetype, bytes);
    QFETCH(bool, drag);
    QFETCH(QString, ending);
    PreviewWindow w(QSize(900, 700));
    const QString text = sameHeadingSections(bytes, ending);
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isPaged());
    QVERIFY(w.preview->isBuilding());
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    QWidget* viewport = w.preview->scrollArea()->viewport();
    const auto askForTheEnd = [&] {
        if (drag) {
            bar->setSliderDown(true);
            bar->setSliderPosition(bar->maximum());
            bar->setSliderDown(false);
        } else {
            QTest::keyClick(w.preview->scrollArea(), Qt::Key_End, Qt::ControlModifier);
        }
    };
    const auto showsTheEnd = [&] {
        QTextBrowser* last = w.preview->pages().last();
        const int bottom = int(pageOffset(*w.preview, *last).y()) + last->height();
        return last->toPlainText().trimmed().endsWith(QStringLiteral("The final words.")) && bottom > 0
               && bottom <= viewport->height() && bar->value() == bar->maximum();
    };
    const auto showsTheEndAtOnce = [&] {
        QElapsedTimer clock;
        clock.start();
        while (!showsTheEnd()) {
            if (clock.elapsed() >= endShownWithinMs)
                return false;
            QTest::qWait(10);
        }
        return true;
    };
    askForTheEnd();
    // In the same turn, not as the build gets there.
    QVERIFY(showsTheEndAtOnce());
    QVERIFY(w.preview->isBuilding());
    const int estimated = bar->maximum();
    QVERIFY(estimated > 20 * viewport->height());
    if (ending.isEmpty()) {
        // The end's decorations are drawn.
        const MarkdownTheme theme = MarkdownTheme::light();
        const QImage shown = viewport->grab().toImage();
        const QRectF view(QPointF(0, 0), QSizeF(viewport->size()));
        int checked[4] = {};
        for (QTextBrowser* page : w.preview->pages())
            checkDecorations(shown, view, *page->document(), pageOffset(*w.preview, *page), theme, checked);
        QVERIFY(checked[int(FrameDecoration::CodeBlock)] >= 1);
        QVERIFY(checked[int(FrameDecoration::BlockQuote)] >= 1);
    }

    // Back up to the top, and to the end again.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QTest::qWait(20);
    QVERIFY(bar->value() < bar->maximum());
    bar->setValue(0);
    QTest::qWait(20);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(pageOffset(*w.preview, *w.preview->pages().first()).y(), 0.0);
    QVERIFY(
        w.preview->pages().first()->toPlainText().trimmed().startsWith(QStringLiteral("Section\n\nParagraph 0 with")));
    askForTheEnd();
    QVERIFY(showsTheEndAtOnce());
    if (bytes > (4 << 20))
        return; // the whole build takes minutes

    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTest::qWait(50);
    QVERIFY(showsTheEnd());
    QVERIFY(estimated > bar->maximum() / 2 && estimated < 2 * bar->maximum());
    // The pages in order, one right below the other, with the text of one document and
    // anchors counted over the whole of it.
    const QList<QTextBrowser*> pages = w.preview->pages();
    QString shownText;
    QStringList anchors;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            QCOMPARE(pages[i]->geometry().top(), pages[i - 1]->geometry().bottom() + 1);
        shownText += pages[i]->document()->toPlainText() + QLatin1Char('\n');
        for (QTextBlock block = pages[i]->document()->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().hasProperty(markdown_property::HeadingAnchor))
                anchors.append(block.blockFormat().stringProperty(markdown_property::HeadingAnchor));
        }
    }
    QVERIFY(anchors.size() > 1000);
    for (qsizetype i = 0; i < anchors.size(); ++i) {
        // Named first: with a conditional temporary inside QCOMPARE, clang 19's ThreadSanitizer
        // build jumped into the unwinder with nothing thrown.
        const QString expected = i == 0 ? QStringLiteral("section") : QStringLiteral("section-%1").arg(i);
        QCOMPARE(anchors[i], expected);
    }
    const auto lines = [](QString copy) {
        static const QRegularExpression emptyLines(QStringLiteral("\n+"));
        return copy.replace(emptyLines, QStringLiteral("\n")).trimmed();
    };
    const MarkdownRendering whole = renderMarkdown(text, MarkdownTheme::light());
    QCOMPARE(lines(shownText), lines(whole.document->toPlainText()));
    // A link to the last heading finds it near the end, on the tail's page.
    QVERIFY(w.preview->scrollToHeading(anchors.last()));
    if (ending.isEmpty())
        QVERIFY(bar->value() > bar->maximum() - 2 * viewport->height());
}

// Shift with the arrows selects on from a click across the end of a page and back; with
// Ctrl+Shift+End to the end of the document. The one-document view selects with them too.
void MarkdownPreviewTest::aKeyboardSelectionRunsAcrossPages() {
    PreviewWindow w(QSize(900, 700));
    w.preview->updateView(sameHeadingSections(1 << 20), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    const QList<QTextBrowser*> pages = w.preview->pages();
    QVERIFY(pages.size() > 4);
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    QTextBrowser* first = pages[0];
    QTextBrowser* second = pages[1];
    // A click on the last paragraph of the first page.
    QTextBlock last = first->document()->lastBlock();
    while (!last.text().startsWith(QStringLiteral("Paragraph ")))
        last = last.previous();
    bar->setValue(first->height() - 300);
    QTest::qWait(20);
    QTextCursor at(last);
    at.setPosition(last.position() + 10);
    QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, first->cursorRect(at).center());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.preview->scrollArea()));
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers, int times) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    press(Qt::Key_Down, Qt::ShiftModifier, 40);
    QVERIFY(first->textCursor().hasSelection());
    QCOMPARE(first->textCursor().selectionEnd(), first->document()->characterCount() - 1);
    QVERIFY(second->textCursor().hasSelection());
    QCOMPARE(second->textCursor().selectionStart(), 0);
    QVERIFY(!pages[2]->textCursor().hasSelection());
    // The view follows the caret onto the second page.
    const int secondTop = int(pageOffset(*w.preview, *second).y());
    QVERIFY(secondTop < 0 && secondTop + second->height() > 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->mimeData()->text();
    // (A selection that leaves a section of a page reaches out to the whole section there.)
    QVERIFY(copied.contains(last.text().mid(10)));
    QVERIFY(copied.contains(second->document()->firstBlock().next().text().left(20))
            || copied.contains(QStringLiteral("Section")));
    QVERIFY(copied.size() > last.text().size());

    // Back over the page's end: the selection is on the first page only, up from the click.
    press(Qt::Key_Up, Qt::ShiftModifier, 80);
    QVERIFY(!second->textCursor().hasSelection());
    QVERIFY(first->textCursor().hasSelection());
    QCOMPARE(first->textCursor().anchor(), last.position() + 10);
    QVERIFY(first->textCursor().position() < last.position());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    for (QTextBrowser* page : pages.sliced(1))
        QVERIFY(page->textCursor().hasSelection());
    QCOMPARE(pages.last()->textCursor().position(), pages.last()->document()->characterCount() - 1);
    QVERIFY(bar->value() > bar->maximum() - w.preview->scrollArea()->viewport()->height() / 2);
    // A click ends the selection on every page.
    QTest::mouseClick(pages.last()->viewport(), Qt::LeftButton, {}, QPoint(60, 20));
    for (QTextBrowser* page : pages)
        QVERIFY(!page->textCursor().hasSelection());

    // One document: Shift with the arrows selects there as well, and the arrows alone scroll.
    w.preview->updateView(QStringLiteral("First paragraph of words.\n\nSecond paragraph.\n"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), waitTimeout);
    QVERIFY(!w.preview->isPaged());
    QTest::mouseClick(w.browser()->viewport(), Qt::LeftButton, {}, w.pointAt(QStringLiteral("First"), 0));
    press(Qt::Key_Right, Qt::ShiftModifier, 5);
    QCOMPARE(w.browser()->textCursor().selectedText(), QStringLiteral("First"));
    press(Qt::Key_Down, Qt::ShiftModifier, 3);
    QVERIFY(w.browser()->textCursor().selectedText().contains(QStringLiteral("Second")));
}

void MarkdownPreviewTest::onlyWebAndMailLinksOpen_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.com/page" << true;
    QTest::newRow("http") << "http://example.com/page" << true;
    QTest::newRow("mailto") << "mailto:someone@example.com" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com/UP" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "file:///home/u/evil.sh" << false;
    QTest::newRow("desktop entry") << "file:///home/u/evil.desktop" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,hello" << false;
    QTest::newRow("smb share") << "smb://host/share" << false;
    QTest::newRow("ssh") << "ssh://host" << false;
    QTest::newRow("no scheme") << "notes.md" << false;
    QTest::newRow("absolute path") << "/usr/bin/xterm" << false;
}
// clang-format on

// A click hands only web and mail addresses to the desktop; any other opens nothing but shows
// its address with a choice to copy it. The address also shows while the pointer is over it.
void MarkdownPreviewTest::onlyWebAndMailLinksOpen() {
    QFETCH(QString, address);
    QFETCH(bool, opens);
    LinkCatcher catcher;
    struct Handlers {
        const QStringList schemes{"http", "https", "mailto", "file", "javascript", "data", "smb", "ssh"};
        explicit Handlers(LinkCatcher* catcher) {
            for (const QString& scheme : schemes)
                QDesktopServices::setUrlHandler(scheme, catcher, "open");
        }
        ~Handlers() {
            for (const QString& scheme : schemes)
                QDesktopServices::unsetUrlHandler(scheme);
        }
    } handlers(&catcher);
    {
        PreviewWindow w;
        w.preview->updateView("Go [there](<" + address + ">) now\n", QString());
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), waitTimeout);
        QCOMPARE(formatOf(*w.document(), "there").toolTip(), address);
        QSignalSpy hovered(w.browser(), qOverload<const QUrl&>(&QTextBrowser::highlighted));
        QTest::mouseMove(w.browser()->viewport(), QPoint(2, w.browser()->viewport()->height() - 2));
        QTest::mouseMove(w.browser()->viewport(), w.pointAt("there", 2));
        QTRY_VERIFY_WITH_TIMEOUT(!hovered.isEmpty(), waitTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QUrl(address).toString(), waitTimeout);

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(w.browser()->viewport(), Qt::LeftButton, {}, w.pointAt("there", 2));
        auto* menu = w.browser()->findChild<QMenu*>("unopenedLink");
        if (opens) {
            QCOMPARE(catcher.opened, QList<QUrl>{QUrl(address)});
            QVERIFY(!menu);
        } else {
            QVERIFY(catcher.opened.isEmpty());
            QVERIFY(menu);
            QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), waitTimeout);
            const QList<QAction*> actions = menu->actions();
            QCOMPARE(actions.size(), 2);
            QVERIFY(!actions[0]->isEnabled());
            QVERIFY2(actions[0]->text().contains(QUrl(address).toString()), qPrintable(actions[0]->text()));
            QCOMPARE(menu->activeAction(), actions[1]);
            actions[1]->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text(), QUrl(address).toString());
            menu->close();
        }
        QVERIFY(w.document()->toPlainText().trimmed().startsWith("Go there"));
    }
}

void MarkdownPreviewTest::headingLinksScrollToTheirHeading_data() {
    QTest::addColumn<bool>("paged");
    QTest::newRow("one document") << false;
    QTest::newRow("pages") << true;
}

// A table of contents' link to "#heading" brings that heading to the top of the preview, on a
// long document of pages too, and a heading still to be built once it is.
void MarkdownPreviewTest::headingLinksScrollToTheirHeading() {
    QFETCH(bool, paged);
    PreviewWindow w(QSize(900, 700));
    const QString body = paged ? pagedDocument() : longDocument();
    const QString text = "- [To the far end](#far-heading-1)\n- [Nowhere](#missing)\n\n" + body
                         + "\n## Far Heading\n\nnot this one\n\n## Far heading\n\nthe end\n"
                         + QStringLiteral("\nfiller\n").repeated(60);
    w.preview->updateView(text, QString());
    QCOMPARE(w.preview->isPaged(), paged);
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    QTextBrowser* first = paged ? w.preview->pages().first() : w.browser();
    QTextBrowser* last = paged ? w.preview->pages().last() : w.browser();
    const auto clickOn = [first](const QString& text) {
        const QTextBlock block = blockContaining(*first->document(), text);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + 3);
        QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, first->cursorRect(cursor).center());
    };
    clickOn("Nowhere");
    QCOMPARE(bar->value(), 0);
    QVERIFY(!first->findChild<QMenu*>("unopenedLink"));
    clickOn("To the far end");
    const QTextBlock heading = blockContaining(*last->document(), "Far heading");
    QVERIFY(heading.isValid());
    const int top = int(last->document()->documentLayout()->blockBoundingRect(heading).top());
    const int expected = paged ? int(pageOffset(*w.preview, *last).y()) + bar->value() + top : top;
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(bar->value() - expected) <= 1, waitTimeout);
    QVERIFY(bar->value() > 0);
}

void MarkdownPreviewTest::resourcesComeOnlyFromAbsoluteLocalFiles() {
    QTemporaryDir dir;
    QImage(4, 4, QImage::Format_RGB32).save(dir.filePath("pic.png"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    PreviewWindow w;
    QTextBrowser* browser = w.browser();
    const auto load = [browser](const QUrl& url) { return browser->loadResource(QTextDocument::ImageResource, url); };
    QVERIFY(load(QUrl("https://example.com/pic.png")).isNull());
    QVERIFY(load(QUrl("pic.png")).isNull());
    QVERIFY(load(QUrl("./pic.png")).isNull());
    QVERIFY(load(QUrl("file:pic.png")).isNull());
    QVERIFY(load(QUrl("data:image/png;base64,iVBORw0KGgo=")).isNull());
    QVERIFY(!load(QUrl::fromLocalFile(dir.filePath("pic.png"))).toByteArray().isEmpty());
    QDir::setCurrent(previous);
}

void MarkdownPreviewTest::localImagesAreDrawnRemoteOnesAreNot() {
    QTemporaryDir dir;
    const QString path = dir.filePath("magenta.png");
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QVERIFY(image.save(path));
    PreviewWindow w;
    w.preview->updateView("Local ![one](" + QUrl::fromLocalFile(path).toString()
                              + ")\n\nRemote ![two](https://example.com/x.png)\n",
                          QString());
    const QImage shown = w.viewportImage();
    QVERIFY(pixelsOfColour(shown, QColor(255, 0, 255)) >= 60 * 30 * 9 / 10);
    QCOMPARE(imagesOf(*w.document()).size(), 1);
    QVERIFY(w.document()->toPlainText().contains("Remote two"));
}

void MarkdownPreviewTest::wideImagesFollowTheWidth() {
    QTemporaryDir dir;
    const QString path = dir.filePath("wide.png");
    QVERIFY(QImage(3000, 300, QImage::Format_RGB32).save(path));
    PreviewWindow w(QSize(600, 400));
    w.preview->updateView("![wide](" + path + ")\n", QString());
    const auto shownWidth = [&w] { return imagesOf(*w.document()).value(0).width(); };
    const qreal available = w.browser()->viewport()->width() - 2 * markdown_metrics::pagePadding;
    QCOMPARE(shownWidth(), available);
    w.window.resize(900, 400);
    QTRY_COMPARE_WITH_TIMEOUT(shownWidth(), w.browser()->viewport()->width() - 2 * markdown_metrics::pagePadding,
                              waitTimeout);
    QVERIFY(shownWidth() > available + 200);
}

void MarkdownPreviewTest::paintsRoundedCodeBackgroundsAndQuoteBars() {
    PreviewWindow w;
    w.preview->updateView("Intro\n\n```\ncode line\n```\n\n> quoted line\n", QString());
    const QImage shown = w.viewportImage();
    const MarkdownTheme theme = MarkdownTheme::light();

    const QRectF code = w.blockRect(blockContaining(*w.document(), "code line"));
    const QRectF box = code.adjusted(-16, -16, 16, 16);
    // Inside the padding, the secondary background; at the very corner, the page (it is rounded).
    QCOMPARE(shown.pixelColor(QPoint(int(box.left() + 8), int(code.center().y()))), theme.secondaryBackground);
    QCOMPARE(shown.pixelColor(QPoint(int(box.center().x()), int(box.top() + 3))), theme.secondaryBackground);
    QCOMPARE(shown.pixelColor(box.topLeft().toPoint()), theme.background);
    QCOMPARE(shown.pixelColor(QPoint(int(box.right()) + 3, int(code.center().y()))), theme.background);

    const QRectF quote = w.blockRect(blockContaining(*w.document(), "quoted line"));
    const int barX = int(quote.left() - 19.2 + 1.6);
    QCOMPARE(shown.pixelColor(QPoint(barX, int(quote.center().y()))), theme.border);
    QCOMPARE(shown.pixelColor(QPoint(barX + 6, int(quote.center().y()))), theme.background);
}

// clang-format off
void MarkdownPreviewTest::paintsEveryDecorationOfALongDocumentAtAnyScroll_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("scrolled"); // share of the scroll range
    QTest::newRow("light, top") << false << 0.0;
    QTest::newRow("light, middle") << false << 0.5;
    QTest::newRow("light, end") << false << 1.0;
    QTest::newRow("dark, middle") << true << 0.5;
    QTest::newRow("dark, end") << true << 1.0;
}
// clang-format on

// The decorations are painted wherever the view is, not only while the whole document fits.
void MarkdownPreviewTest::paintsEveryDecorationOfALongDocumentAtAnyScroll() {
    QFETCH(bool, dark);
    QFETCH(double, scrolled);
    PreviewWindow w(QSize(900, 700), dark ? darkPalette : lightPalette);
    w.preview->updateView(longDocument(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
    QCOMPARE(w.preview->isDark(), dark);
    QScrollBar* bar = w.browser()->verticalScrollBar();
    // Scroll as a reader does, letting the view lay out what it reaches on the way.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 20 * w.browser()->viewport()->height(), waitTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(
        (bar->setValue(int(bar->maximum() * scrolled)), QTest::qWait(20),
         bar->value() == int(bar->maximum() * scrolled) && w.document()->lastBlock().layout()->lineCount() > 0),
        buildTimeout);
    const QImage shown = w.viewportImage();
    const QRectF view(QPointF(0, 0), QSizeF(w.browser()->viewport()->size()));
    int checked[4] = {};
    checkDecorations(shown, view, *w.document(),
                     QPointF(-w.browser()->horizontalScrollBar()->value(), -w.browser()->verticalScrollBar()->value()),
                     theme, checked);
    if (QTest::currentTestFailed())
        return;
    // Each kind is seen at least once in any window of this document.
    QVERIFY(checked[int(FrameDecoration::CodeBlock)] >= 1);
    QVERIFY(checked[int(FrameDecoration::BlockQuote)] >= 1);
    QVERIFY(checked[int(FrameDecoration::Rule)] >= 2);
}

// clang-format off
void MarkdownPreviewTest::keepsTheScrollPositionAcrossRebuilds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("scrolled"); // share of the scroll range, 0: 2000 px
    QString paragraphs;
    for (int i = 0; i < 400; ++i)
        paragraphs += QStringLiteral("Paragraph number %1 with some words.\n\n").arg(i);
    QTest::newRow("paragraphs") << paragraphs << 0.0;
    // Sections in frames, far longer than the part the view lays out first.
    QTest::newRow("long, near the end") << longDocument().repeated(6) << 0.8;
}
// clang-format on

void MarkdownPreviewTest::keepsTheScrollPositionAcrossRebuilds() {
    QFETCH(QString, text);
    QFETCH(double, scrolled);
    PreviewWindow w(QSize(500, 300));
    w.preview->updateView(text, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QScrollBar* bar = w.browser()->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(w.document()->lastBlock().layout()->lineCount() > 0, buildTimeout);
    const int value = scrolled > 0 ? int(bar->maximum() * scrolled) : 2000;
    bar->setValue(value);
    QCOMPARE(bar->value(), value);
    w.preview->updateView(text, "number");
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTest::qWait(20);
    QCOMPARE(bar->value(), value);
    const int position = w.document()->documentLayout()->hitTest(QPointF(40, value + 5), Qt::FuzzyHit);
    QVERIFY(position > w.document()->characterCount() / 2 || scrolled == 0);
    if (scrolled == 0)
        QVERIFY(w.document()->findBlock(position).text().startsWith("Paragraph number"));
}

// A new text while a long document is being built: the build starts over, the window keeps
// answering meanwhile, and what is shown in the end is the new text's whole document.
void MarkdownPreviewTest::aNewTextMidBuildStartsOver() {
    PreviewWindow w(QSize(900, 700));
    const QString first = longDocument().repeated(20);
    const QString second = QStringLiteral("# Edited\n\n") + first + QStringLiteral("\nLast *words*.\n");
    w.preview->updateView(first, QString());
    QVERIFY(w.preview->isBuilding());
    QPointer<QTextDocument> firstDocument = w.document();
    QVERIFY(firstDocument->blockCount() > 1);
    QCoreApplication::processEvents();
    QVERIFY(w.preview->isBuilding());

    w.preview->updateView(second, "words");
    QVERIFY(!firstDocument);
    int turns = 0;
    QTimer counter;
    counter.setInterval(0);
    QObject::connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
    counter.start();
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(turns > 5);

    MarkdownRenderOptions options;
    options.maxImageWidth = qMax<qreal>(64, w.browser()->viewport()->width() - 2 * markdown_metrics::pagePadding);
    options.search = QStringLiteral("words");
    options.searchMark = systemYellow(w.preview->palette());
    const MarkdownRendering expected = renderMarkdown(second, MarkdownTheme::light(), options);
    QCOMPARE(w.document()->blockCount(), expected.document->blockCount());
    QCOMPARE(allFrames(*w.document()).size(), allFrames(*expected.document).size());
    QCOMPARE(w.document()->toHtml(), expected.document->toHtml());
    QCOMPARE(formatOf(*w.document(), "words").fontWeight(), int(QFont::DemiBold));

    // Every decoration is found by the paint once the build is done, down to the last one.
    QScrollBar* bar = w.browser()->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), QTest::qWait(20),
                              bar->value() == bar->maximum() && w.document()->lastBlock().layout()->lineCount() > 0),
                             buildTimeout);
    const QImage shown = w.viewportImage();
    QVERIFY(pixelsOfColour(shown, MarkdownTheme::light().secondaryBackground) > 500);
}

// clang-format off
void MarkdownPreviewTest::showsALongDocumentAsPages_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("scrolled"); // share of the scroll range
    QTest::newRow("light, top") << false << 0.0;
    QTest::newRow("light, middle") << false << 0.5;
    QTest::newRow("light, end") << false << 1.0;
    QTest::newRow("dark, middle") << true << 0.5;
    QTest::newRow("dark, end") << true << 1.0;
}
// clang-format on

// A long document is a stack of pages that together hold the blocks of the one document, one
// page right below the other, each drawing its own decorations wherever the view is.
void MarkdownPreviewTest::showsALongDocumentAsPages() {
    QFETCH(bool, dark);
    QFETCH(double, scrolled);
    PreviewWindow w(QSize(900, 700), dark ? darkPalette : lightPalette);
    const QString text = pagedDocument();
    QVERIFY(text.size() > MarkdownPreview::pagedFromCharacters);
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isPaged());
    QVERIFY(!w.browser()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    const QList<QTextBrowser*> pages = w.preview->pages();
    QVERIFY(pages.size() >= 3);

    // The same blocks as the one document, in the same order.
    const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
    MarkdownRenderOptions options;
    options.maxImageWidth = qMax<qreal>(64, w.preview->scrollArea()->viewport()->width()
                                                - 2 * markdown_metrics::pagePadding);
    const MarkdownRendering whole = renderMarkdown(text, theme, options);
    QStringList shown;
    for (QTextBrowser* page : pages) {
        QVERIFY(page->document()->characterCount() <= 2 * MarkdownPreview::pageCharacters);
        shown += blockTexts(*page->document());
    }
    QCOMPARE(shown.size(), blockTexts(*whole.document).size());
    QCOMPARE(shown, blockTexts(*whole.document));

    QVERIFY(scrollPagesTo(*w.preview, scrolled));
    // Each page is as tall as its document and starts where the one above ends.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QTextBrowser* page = pages[i];
        QCOMPARE(page->verticalScrollBar()->maximum(), 0);
        QVERIFY(std::abs(page->height() - page->document()->documentLayout()->documentSize().height()) < 1.01);
        if (i > 0)
            QCOMPARE(page->geometry().top(), pages[i - 1]->geometry().bottom() + 1);
    }
    QVERIFY(w.preview->scrollArea()->verticalScrollBar()->maximum() > 100 * 700);

    const QImage shown_ = w.preview->scrollArea()->viewport()->grab().toImage();
    const QRectF view(QPointF(0, 0), QSizeF(w.preview->scrollArea()->viewport()->size()));
    int checked[4] = {};
    int visiblePages = 0;
    for (QTextBrowser* page : pages) {
        const QPointF offset = pageOffset(*w.preview, *page);
        if (offset.y() > view.bottom() || offset.y() + page->height() < 0)
            continue;
        ++visiblePages;
        checkDecorations(shown_, view, *page->document(), offset, theme, checked);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(visiblePages >= 1);
    QVERIFY(checked[int(FrameDecoration::CodeBlock)] >= 1);
    QVERIFY(checked[int(FrameDecoration::BlockQuote)] >= 1);
    QVERIFY(checked[int(FrameDecoration::Rule)] >= 2);
    if (scrolled == 1.0)
        QVERIFY(pageOffset(*w.preview, *pages.last()).y() < view.bottom());
}

// Search emphasis reaches every page, links open from any page, and a copy holds what is
// selected within its page.
void MarkdownPreviewTest::pagesEmphasiseOpenLinksAndCopy() {
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    {
        PreviewWindow w(QSize(900, 700));
        w.preview->updateView(pagedDocument(), "quoted line");
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
        const QList<QTextBrowser*> pages = w.preview->pages();
        QVERIFY(pages.size() >= 3);
        for (QTextBrowser* page : {pages.first(), pages[1], pages.last()}) {
            QCOMPARE(formatOf(*page->document(), "quoted line").fontWeight(), int(QFont::DemiBold));
            QCOMPARE(formatOf(*page->document(), "Paragraph").fontWeight(), int(QFont::Normal));
        }

        const auto bar = [&w] { return w.preview->scrollArea()->verticalScrollBar(); };
        QVERIFY(scrollPagesTo(*w.preview, 1.0));
        QTextBrowser* last = pages.last();
        const QTextBlock block = blockContaining(*last->document(), "last link");
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.text().indexOf("last link") + 2);
        const QPoint at = last->cursorRect(cursor).center();
        QVERIFY(last->viewport()->rect().contains(at));
        QVERIFY(w.preview->scrollArea()->viewport()->rect().contains(
            last->viewport()->mapTo(w.preview->scrollArea()->viewport(), at)));
        QTest::mouseClick(last->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://example.com/last")});

        // Dragging across two headings of the second page selects and copies just that.
        QTextBrowser* second = pages[1];
        const QStringList texts = blockTexts(*second->document());
        const QTextBlock from = blockContaining(*second->document(), texts[0]);
        const QTextBlock to = blockContaining(*second->document(), texts[4]);
        QTextCursor selection(from);
        selection.setPosition(to.position() + to.length() - 1, QTextCursor::KeepAnchor);
        second->setTextCursor(selection);
        second->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.startsWith(texts[0].trimmed()), qPrintable(copied));
        QVERIFY2(copied.endsWith(texts[4].trimmed()), qPrintable(copied));
        QVERIFY(!copied.contains(blockTexts(*pages.first()->document()).last()));
        // A selection on another page ends this one: one selection at a time.
        QTextBrowser* first = pages.first();
        const QPoint start = first->cursorRect(QTextCursor(first->document()->firstBlock())).center();
        bar()->setValue(0);
        QTest::mousePress(first->viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(first->viewport(), start + QPoint(200, 60));
        QTest::mouseRelease(first->viewport(), Qt::LeftButton, {}, start + QPoint(200, 60));
        QVERIFY(first->textCursor().hasSelection());
        QVERIFY(!second->textCursor().hasSelection());
    }
    QDesktopServices::unsetUrlHandler("https");
}

void MarkdownPreviewTest::pagesKeepTheScrollPositionAcrossRebuilds() {
    PreviewWindow w(QSize(900, 700));
    const QString text = pagedDocument();
    w.preview->updateView(text, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(scrollPagesTo(*w.preview, 0.8));
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    const int value = bar->value();
    const auto shownAtTop = [&w] {
        for (QTextBrowser* page : w.preview->pages()) {
            const QPointF offset = pageOffset(*w.preview, *page);
            if (offset.y() <= 0 && offset.y() + page->height() > 0) {
                const int position = page->document()->documentLayout()->hitTest(QPointF(40, 5 - offset.y()),
                                                                                 Qt::FuzzyHit);
                QTextBlock block = page->document()->findBlock(position);
                while (block.isValid() && block.text().trimmed().isEmpty())
                    block = block.next();
                return block.text();
            }
        }
        return QString();
    };
    const QString before = shownAtTop();
    QVERIFY(!before.isEmpty());
    w.preview->updateView(text, "Paragraph");
    QVERIFY(w.preview->isBuilding());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTest::qWait(20);
    QCOMPARE(bar->value(), value);
    QCOMPARE(shownAtTop(), before);
}

// A new text while the pages are being built: the old pages go, and the new text's pages are
// what is shown in the end.
void MarkdownPreviewTest::aNewTextMidBuildOfPagesStartsOver() {
    PreviewWindow w(QSize(900, 700));
    const QString first = pagedDocument();
    const QString second = QStringLiteral("# Edited\n\n") + first + QStringLiteral("\nLast *words*.\n");
    w.preview->updateView(first, QString());
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(w.preview->isBuilding());
    QPointer<QTextBrowser> firstPage = w.preview->pages().first();
    QVERIFY(firstPage);

    w.preview->updateView(second, "words");
    QVERIFY(!firstPage);
    QCOMPARE(w.preview->pages().size(), 1);
    int turns = 0;
    QTimer counter;
    counter.setInterval(0);
    QObject::connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
    counter.start();
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(turns > 5);
    const QList<QTextBrowser*> pages = w.preview->pages();
    QVERIFY(pages.size() >= 3);
    QVERIFY(pages.first()->document()->toPlainText().trimmed().startsWith("Edited"));
    QVERIFY(pages.last()->document()->toPlainText().trimmed().endsWith("Last words."));
    QCOMPARE(formatOf(*pages.last()->document(), "words").fontWeight(), int(QFont::DemiBold));
    MarkdownRenderOptions options;
    options.maxImageWidth = qMax<qreal>(64, w.preview->scrollArea()->viewport()->width()
                                                - 2 * markdown_metrics::pagePadding);
    options.search = QStringLiteral("words");
    const MarkdownRendering whole = renderMarkdown(second, MarkdownTheme::light(), options);
    QStringList shown;
    for (QTextBrowser* page : pages)
        shown += blockTexts(*page->document());
    QCOMPARE(shown, blockTexts(*whole.document));
}

// The pages have no scroll bars of their own: the keys and the wheel scroll the whole stack.
void MarkdownPreviewTest::keysAndTheWheelScrollThePages() {
    PreviewWindow w(QSize(900, 700));
    w.preview->updateView(pagedDocument(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 100 * 700, waitTimeout);
    QTextBrowser* page = w.preview->pages().first();
    page->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(page->hasFocus(), waitTimeout);
    QTest::keyClick(page, Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), 2 * bar->pageStep());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(bar->value() > bar->pageStep());

    // The preview's own focus goes to the stack, which scrolls as well.
    w.preview->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(w.preview->scrollArea()->hasFocus(), waitTimeout);
    QTest::keyClick(w.preview->scrollArea(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());

    // A wheel turn over a page, anywhere down the stack.
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    QWidget* viewport = w.preview->scrollArea()->viewport();
    QWidget* under = viewport->childAt(viewport->rect().center());
    QVERIFY(under);
    QVERIFY(qobject_cast<QTextBrowser*>(under->parentWidget()));
    const QPoint at = under->mapFrom(viewport, viewport->rect().center());
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
    QVERIFY2(bar->value() > before, qPrintable(QString::number(bar->value() - before)));
}

// clang-format off
void MarkdownPreviewTest::aTableAndAListGoOnAcrossPages_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}
// clang-format on

// A table and a list too long for one page go on in the next one, which shows them as the one
// document does: no header row again, the shading and the numbers going on, and no gap where
// the pages meet.
void MarkdownPreviewTest::aTableAndAListGoOnAcrossPages() {
    QFETCH(bool, dark);
    const QString text = tableAndListDocument();
    PreviewWindow w(QSize(900, 700), dark ? darkPalette : lightPalette);
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isPaged());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(scrollPagesTo(*w.preview, 1.0));
    const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
    const QList<QTextBrowser*> pages = w.preview->pages();
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    int tableJoins = 0;
    int listJoins = 0;
    for (qsizetype i = 1; i < pages.size(); ++i) {
        QTextBlock first = pages[i]->document()->begin();
        while (first.isValid() && first.text().trimmed().isEmpty())
            first = first.next();
        QVERIFY(first.isValid());
        auto* table = qobject_cast<QTextTable*>(QTextCursor(first).currentFrame());
        if (!table && !first.textList())
            continue;
        if (table) {
            ++tableJoins;
            QCOMPARE(first.begin().fragment().charFormat().fontWeight(), int(QFont::Normal)); // no header row
        } else {
            ++listJoins;
        }
        // The page above has no bottom margin, and the next one comes right below it.
        QTextDocument* above = pages[i - 1]->document();
        QCOMPARE(above->rootFrame()->frameFormat().bottomMargin(), 0.0);
        QCOMPARE(pages[i - 1]->height(), int(std::ceil(above->documentLayout()->documentSize().height())));
        const int join = pages[i]->geometry().top();
        QCOMPARE(join, pages[i - 1]->geometry().bottom() + 1);
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(join - 350), bar->value() == join - 350), waitTimeout);
        QTest::qWait(20);
        const QImage shown = w.preview->scrollArea()->viewport()->grab().toImage();
        if (table)
            checkTableJoin(shown, 350, theme);
        else
            checkListJoin(shown, 350, 0, 400, w.preview->scrollArea()->viewport()->palette().color(QPalette::Base));
        if (QTest::currentTestFailed() || (table ? tableJoins : listJoins) == 1) {
            const QString file = screenshotDir()
                                 + QStringLiteral("/markdown_preview_pages_%1_join_%2.png")
                                       .arg(table ? "table" : "list", dark ? "dark" : "light");
            QVERIFY(w.window.grab().save(file));
            qInfo("screenshot: %s", qPrintable(file));
        }
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(tableJoins >= 1 && listJoins >= 1,
             qPrintable(QStringLiteral("%1 table, %2 list").arg(tableJoins).arg(listJoins)));
}

// A table over many pages whose widest cells come pages below its start: once the build and
// the layout in the background are done, every part on every page has the same columns, as
// wide as those cells need, and no cell wraps, for the view holds every cell on one line.
void MarkdownPreviewTest::aTableAcrossPagesHasOneSetOfColumnWidths() {
    QString text = QStringLiteral("# Table\n\n| # | name | words |\n|--:|:-:|---|\n");
    for (int row = 1; row <= 6000; ++row) {
        QString words = QStringLiteral("some *words* in row %1").arg(row);
        if (row == 3000 || row == 5000)
            words = QStringLiteral("a row with more words than any before it").repeated(row / 3000);
        text += QStringLiteral("| %1 | `row%1` | %2 |\n").arg(row).arg(words);
    }
    PreviewWindow w(QSize(900, 700), lightPalette);
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isPaged());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(relaidOut(*w.preview), buildTimeout);
    const QList<QTextBrowser*> pages = w.preview->pages();
    QVERIFY(pages.size() > 3);
    QList<QTextLength> columns;
    qreal tableWidth = 0;
    int parts = 0;
    for (QTextBrowser* page : pages) {
        QTextDocument* document = page->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            auto* table = qobject_cast<QTextTable*>(QTextCursor(block).currentFrame());
            if (!table || table->firstPosition() != block.position())
                continue;
            ++parts;
            if (columns.isEmpty()) {
                columns = table->format().columnWidthConstraints();
                tableWidth = document->documentLayout()->frameBoundingRect(table).width();
            }
            QCOMPARE(table->format().columnWidthConstraints(), columns);
            QCOMPARE(document->documentLayout()->frameBoundingRect(table).width(), tableWidth);
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextBlock cell = document->findBlock(table->cellAt(row, column).firstPosition());
                    QVERIFY2(cell.layout()->lineCount() == 1, qPrintable(cell.text()));
                }
            }
        }
    }
    QVERIFY2(parts > 100, qPrintable(QString::number(parts)));
    QCOMPARE(columns.size(), 3);
    QVERIFY(tableWidth < w.preview->scrollArea()->viewport()->width());
}

// clang-format off
void MarkdownPreviewTest::aNewWidthKeepsThePlaceAndLaysOutPagesInTheBackground_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("sections") << pagedDocument();
    QTest::newRow("prose") << proseDocument();
    QTest::newRow("table and list") << tableAndListDocument();
    QTest::newRow("long code lines") << longCodeLinesDocument();
}
// clang-format on

// A new width lays out the pages in view at once and the others over later turns of the event
// loop; meanwhile and after, the page at the top of the view and the share of it scrolled past
// stay put, and in the end every page fits the new width.
void MarkdownPreviewTest::aNewWidthKeepsThePlaceAndLaysOutPagesInTheBackground() {
    QFETCH(QString, text);
    QVERIFY(text.size() > MarkdownPreview::pagedFromCharacters);
    PreviewWindow w(QSize(900, 700));
    w.preview->updateView(text, QString());
    QVERIFY(w.preview->isPaged());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(w.preview->pages().size() >= 4);
    QVERIFY(scrollPagesTo(*w.preview, 0.5));
    checkPagesFit(*w.preview);
    if (QTest::currentTestFailed())
        return;
    const QList<QTextBrowser*> pages = w.preview->pages();
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    QWidget* view = w.preview->scrollArea()->viewport();
    const qsizetype middle = pages.size() / 2;
    // First with the view across two pages, the second page's top at its middle; then within one.
    for (const auto& [width, straddling] : {std::pair{640, true}, std::pair{1200, false}}) {
        const int at = straddling ? pages[middle]->y() - view->height() / 2
                                  : pages[middle]->y() + pages[middle]->height() / 3;
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(at), bar->value() == at), waitTimeout);
        QTest::qWait(20);
        const TopOfView before = topOfView(*w.preview);
        QCOMPARE(before.page, straddling ? middle - 1 : middle);
        const int oldWidth = pages.first()->width();
        resizeWidth(w, width);
        const int viewWidth = view->width();
        QVERIFY(viewWidth != oldWidth);

        // The pages in view have the new width at once, pages far from it not yet.
        const TopOfView resized = topOfView(*w.preview);
        QCOMPARE(resized.page, before.page);
        QCOMPARE(pages[resized.page]->width(), viewWidth);
        QVERIFY2(std::abs(resized.share - before.share) <= 1.0 / pages[resized.page]->height() + 1e-9,
                 qPrintable(QStringLiteral("%1 of the page, not %2").arg(resized.share).arg(before.share)));
        if (straddling) {
            QCOMPARE(pages[middle]->width(), viewWidth);
            QCOMPARE(pages[middle]->geometry().top(), pages[middle - 1]->geometry().bottom() + 1);
            QVERIFY(pages[middle]->y() < bar->value() + view->height());
        }
        QCOMPARE(pages.first()->width(), oldWidth);
        QCOMPARE(pages.last()->width(), oldWidth);
        const QImage shown = view->grab().toImage();

        int turns = 0;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
        counter.start();
        QTRY_VERIFY_WITH_TIMEOUT(relaidOut(*w.preview), buildTimeout);
        counter.stop();
        QVERIFY2(turns >= 3, qPrintable(QStringLiteral("%1 turns").arg(turns)));
        QTest::qWait(20);

        // The same text at the top of the view as right after the resize, and the same view.
        const TopOfView after = topOfView(*w.preview);
        QCOMPARE(after.page, resized.page);
        QCOMPARE(after.position, resized.position);
        if (view->grab().toImage() != shown) {
            const QString file = screenshotDir() + QStringLiteral("/markdown_preview_pages_relaid_%1.png").arg(width);
            shown.save(file);
            QFAIL(qPrintable(QStringLiteral("the view changed once every page was laid out; before: ") + file));
        }
        checkPagesFit(*w.preview);
        if (QTest::currentTestFailed())
            return;
    }
}

// Scrolling to a page not yet laid out for a new width lays it out before it is shown; a new
// text while pages are still being laid out for a new width ends with the new text's pages, all
// of them fitting the width.
void MarkdownPreviewTest::scrollingAndANewTextDuringTheBackgroundLayout() {
    PreviewWindow w(QSize(900, 700));
    const QString first = pagedDocument();
    const QString second = QStringLiteral("# Edited\n\n") + proseDocument() + first;
    w.preview->updateView(first, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(scrollPagesTo(*w.preview, 0.5));
    resizeWidth(w, 700);
    const int width = w.preview->scrollArea()->viewport()->width();
    QVERIFY(!pagesHaveTheViewsWidth(*w.preview));
    QVERIFY(w.preview->isRelayingOut());

    // Straight to the end, before the next turn: the pages shown there are laid out.
    QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QList<QTextBrowser*> pages = w.preview->pages();
    QCOMPARE(pages.last()->width(), width);
    QVERIFY(pageOffset(*w.preview, *pages.last()).y() < w.preview->scrollArea()->viewport()->height());
    QCOMPARE(bar->value(), bar->maximum());
    int shown = 0;
    for (QTextBrowser* page : pages) {
        const qreal top = pageOffset(*w.preview, *page).y();
        if (top >= w.preview->scrollArea()->viewport()->height() || top + page->height() <= 0)
            continue;
        ++shown;
        QCOMPARE(page->width(), width);
        QCOMPARE(page->height(), int(std::ceil(page->document()->documentLayout()->documentSize().height())));
    }
    QVERIFY(shown >= 1);
    QVERIFY(!pagesHaveTheViewsWidth(*w.preview));

    QPointer<QTextBrowser> old = pages.first();
    w.preview->updateView(second, "words");
    QVERIFY(!old);
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(relaidOut(*w.preview), buildTimeout);
    QVERIFY(scrollPagesTo(*w.preview, 1.0));
    checkPagesFit(*w.preview);
    if (QTest::currentTestFailed())
        return;
    MarkdownRenderOptions options;
    options.maxImageWidth = qMax<qreal>(64, width - 2 * markdown_metrics::pagePadding);
    options.search = QStringLiteral("words");
    const MarkdownRendering whole = renderMarkdown(second, MarkdownTheme::light(), options);
    QStringList texts;
    for (QTextBrowser* page : w.preview->pages())
        texts += blockTexts(*page->document());
    QCOMPARE(texts, blockTexts(*whole.document));
}

void MarkdownPreviewTest::copyLeavesOutObjectMarkers() {
    PreviewWindow w;
    w.preview->updateView("- [x] done thing\n- [ ] open thing\n", QString());
    w.browser()->selectAll();
    w.browser()->copy();
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QStringLiteral("done thing\nopen thing"));
}

// A long paragraph is laid out in several blocks; a copy of it, whole or in part, has no line
// break where one block goes on with the next.
void MarkdownPreviewTest::copiesALongParagraphAsWritten() {
    QStringList list;
    for (int i = 0; i < 12000; ++i)
        list.append(QStringLiteral("word%1").arg(i));
    const QString words = list.join(QLatin1Char(' '));
    PreviewWindow w;
    w.preview->updateView("Before.\n\n" + words + "\n\nAfter.\n", QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    QVERIFY(!w.preview->isPaged());
    QVERIFY(w.document()->blockCount() > words.size() / 4096);

    w.browser()->selectAll();
    w.browser()->copy();
    // Other blocks stay apart by a line break or two, as sections fall.
    static const QRegularExpression breaks(QStringLiteral("\n+"));
    QCOMPARE(QGuiApplication::clipboard()->text().replace(breaks, QStringLiteral("\n")),
             "Before.\n" + words + "\nAfter.");

    const QTextCursor from = w.document()->find(QStringLiteral("word100 "));
    const QTextCursor to = w.document()->find(QStringLiteral("word11000"));
    QVERIFY(!from.isNull() && !to.isNull());
    QVERIFY(w.document()->findBlock(from.position()) != w.document()->findBlock(to.position()));
    QTextCursor part(w.document());
    part.setPosition(from.selectionStart());
    part.setPosition(to.selectionEnd(), QTextCursor::KeepAnchor);
    w.browser()->setTextCursor(part);
    w.browser()->copy();
    const qsizetype start = words.indexOf(QStringLiteral("word100 "));
    const qsizetype end = words.indexOf(QStringLiteral("word11000")) + 9;
    QCOMPARE(QGuiApplication::clipboard()->text(), words.mid(start, end - start));
}

void MarkdownPreviewTest::everyColumnOfAWideTableIsReachable_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("shown whole") << 3;
    QTest::newRow("paged") << 30;
}

// A table of 2,000 columns scrolls sideways as far as its last column, which is then in view.
void MarkdownPreviewTest::everyColumnOfAWideTableIsReachable() {
    QFETCH(int, rows);
    constexpr int columns = 2000;
    QString source = QStringLiteral("Above the table.\n\n");
    for (int c = 0; c < columns; ++c)
        source += QStringLiteral("| head%1 ").arg(c);
    source += "|\n" + QStringLiteral("|---").repeated(columns) + "|\n";
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c)
            source += QStringLiteral("| r%1c%2 ").arg(row).arg(c);
        source += "|\n";
    }
    PreviewWindow w(QSize(590, 346));
    w.preview->updateView(source, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding() && !w.preview->isRelayingOut(), buildTimeout);
    QCOMPARE(w.preview->isPaged(), source.size() > MarkdownPreview::pagedFromCharacters);
    QTextBrowser* view = w.preview->isPaged() ? w.preview->pages().first() : w.browser();
    const QTextCursor last = view->document()->find(QStringLiteral("head1999"));
    QVERIFY(!last.isNull());
    QScrollBar* bar = view->horizontalScrollBar();
    QVERIFY(bar->maximum() > 100 * view->viewport()->width());
    QVERIFY(!view->viewport()->rect().contains(view->cursorRect(last).center()));
    bar->setValue(bar->maximum());
    // The last column is as wide as its word, which is on one line.
    QTextCursor first(view->document());
    first.setPosition(last.selectionStart());
    QCOMPARE(view->cursorRect(first).top(), view->cursorRect(last).top());
    QVERIFY2(
        view->viewport()->rect().contains(view->cursorRect(last).center()),
        qPrintable(QStringLiteral("%1 of %2").arg(view->cursorRect(last).center().x()).arg(view->viewport()->width())));
}

void MarkdownPreviewTest::screenshots() {
    const QString text = sample();
    for (const bool dark : {false, true}) {
        PreviewWindow w(QSize(860, 1900), dark ? darkPalette : lightPalette);
        w.preview->updateView(text, "preview");
        QCOMPARE(w.preview->isDark(), dark);
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
        QTest::qWait(50);
        const QString file = screenshotDir() + (dark ? "/markdown_preview_dark.png" : "/markdown_preview_light.png");
        QVERIFY(w.window.grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // A document many windows long, scrolled to its middle and to its end.
    for (const bool dark : {false, true}) {
        PreviewWindow w(QSize(900, 700), dark ? darkPalette : lightPalette);
        w.preview->updateView(text.repeated(8), "preview");
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
        const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
        QScrollBar* bar = w.browser()->verticalScrollBar();
        for (const auto& [name, share] : {std::pair{"middle", 0.5}, std::pair{"end", 1.0}}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (bar->setValue(int(bar->maximum() * share)), QTest::qWait(20),
                 bar->value() == int(bar->maximum() * share) && w.document()->lastBlock().layout()->lineCount() > 0),
                buildTimeout);
            QVERIFY(bar->value() > 3 * w.browser()->viewport()->height());
            const QImage shown = w.viewportImage();
            // Code backgrounds, quote bars or table rows: the secondary background or the border.
            QVERIFY(pixelsOfColour(shown, theme.secondaryBackground) + pixelsOfColour(shown, theme.border) > 500);
            const QString file =
                screenshotDir() + QStringLiteral("/markdown_preview_long_%1_%2.png").arg(dark ? "dark" : "light", name);
            QVERIFY(w.window.grab().save(file));
            qInfo("screenshot: %s", qPrintable(file));
        }
    }
    // A table long enough to be drawn in parts, scrolled to where two parts meet.
    {
        QString table = QStringLiteral("| # | name | a longer column of words |\n|--:|:-:|---|\n");
        for (int row = 1; row <= 150; ++row)
            table += QStringLiteral("| %1 | `row%1` | some *words* in row %1 |\n").arg(row);
        PreviewWindow w(QSize(900, 700));
        w.preview->updateView(table, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
        const QTextBlock meeting = blockContaining(*w.document(), QStringLiteral("some words in row 48"));
        QVERIFY(meeting.isValid());
        QScrollBar* bar = w.browser()->verticalScrollBar();
        const qreal y = w.document()->documentLayout()->blockBoundingRect(meeting).top();
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(int(y) - 300), bar->value() == int(y) - 300), waitTimeout);
        const QString file = screenshotDir() + QStringLiteral("/markdown_preview_long_table.png");
        QVERIFY(w.window.grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
    // A document shown as pages, scrolled to where the first two pages meet.
    for (const bool dark : {false, true}) {
        PreviewWindow w(QSize(900, 700), dark ? darkPalette : lightPalette);
        w.preview->updateView(text.repeated(int(MarkdownPreview::pagedFromCharacters / text.size()) + 1), "preview");
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
        QVERIFY(w.preview->isPaged());
        QVERIFY(w.preview->pages().size() >= 2);
        QVERIFY(scrollPagesTo(*w.preview, 0.0));
        QScrollBar* bar = w.preview->scrollArea()->verticalScrollBar();
        const int join = w.preview->pages()[1]->geometry().top();
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(join - 350), bar->value() == join - 350), waitTimeout);
        const QString file = screenshotDir()
                             + QStringLiteral("/markdown_preview_pages_join_%1.png").arg(dark ? "dark" : "light");
        QVERIFY(w.window.grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
}

// clang-format off
void MarkdownPreviewTest::aCodeBlockScrollsSidewaysOnItsOwn_data() {
    QTest::addColumn<int>("units");
    QTest::addColumn<bool>("dark");
    QTest::newRow("one document, light") << 60 << false;
    QTest::newRow("one document, dark") << 60 << true;
    QTest::newRow("pages, light") << 1400 << false;
    QTest::newRow("pages, dark") << 1400 << true;
}
// clang-format on

// A code block with a line wider than the view scrolls sideways by itself, by the wheel and by
// the bar at its bottom, as far as the line's end; the page never does, so the paragraph above
// stays where it is; and a selection made in the scrolled block copies the text under the mouse.
void MarkdownPreviewTest::aCodeBlockScrollsSidewaysOnItsOwn() {
    QFETCH(int, units);
    QFETCH(bool, dark);
    PreviewWindow w(QSize(820, 700), dark ? darkPalette : lightPalette);
    w.preview->updateView(wideCodeDocument(units), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!w.preview->isBuilding(), buildTimeout);
    const bool paged = w.preview->isPaged();
    QCOMPARE(paged, units > 1000);

    // Scrolled to the middle of a document longer than the window; `view` is what the reader sees.
    QWidget* view = paged ? w.preview->scrollArea()->viewport() : w.browser()->viewport();
    if (paged)
        QVERIFY(scrollPagesTo(*w.preview, 0.5));
    else
        w.browser()->verticalScrollBar()->setValue(w.browser()->verticalScrollBar()->maximum() / 2);
    QTest::qWait(50);
    QTextBrowser* page = w.browser();
    if (paged) {
        QWidget* under = view->childAt(view->rect().center());
        QVERIFY(under);
        page = qobject_cast<QTextBrowser*>(under->parentWidget());
    }
    auto* browser = qobject_cast<MarkdownBrowser*>(page);
    QVERIFY(browser);
    QCOMPARE(browser->horizontalScrollBar()->maximum(), 0);
    QWidget* viewport = browser->viewport();

    // A code block wholly in view, and the paragraph above it.
    const QTextDocument* document = browser->document();
    const auto onView = [&](const QRectF& rect) { return rect.translated(viewport->mapTo(view, QPoint(0, 0))); };
    const auto inViewport = [&](const QTextBlock& block) {
        return document->documentLayout()->blockBoundingRect(block).translated(-browser->horizontalScrollBar()->value(),
                                                                               -browser->verticalScrollBar()->value());
    };
    QTextBlock code;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith(QLatin1String("START")) || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF rect = onView(inViewport(block));
        if (rect.top() > 120 && rect.bottom() < view->height() - 120) {
            code = block;
            break;
        }
    }
    QVERIFY(code.isValid());
    const QString unit = code.text().mid(5, code.text().indexOf(QLatin1Char(' ')) - 5);
    const QTextBlock paragraph = blockContaining(*document, QStringLiteral("Paragraph %1 before").arg(unit));
    QVERIFY(paragraph.isValid());
    const QRectF codeRect = inViewport(code);
    QVERIFY(codeRect.width() > 2 * viewport->width()); // the line is laid out whole, unwrapped
    const QRect codeShown = QRectF(codeRect.left(), codeRect.top(), viewport->width() - 2 * codeRect.left(),
                                   codeRect.height())
                                .toAlignedRect();
    const QRect paragraphShown = inViewport(paragraph).toAlignedRect() & viewport->rect();
    const int range = browser->codeBlockScrollRange(code.position());
    QVERIFY2(range > viewport->width(), qPrintable(QString::number(range)));
    QCOMPARE(browser->codeBlockScroll(code.position()), 0);

    const QImage paragraphBefore = viewport->grab(paragraphShown).toImage();
    const QImage codeBefore = viewport->grab(codeShown).toImage();
    QVERIFY(distinctColours(paragraphBefore) > 1); // its text is drawn there

    // A sideways wheel turn over the block moves the code and nothing else.
    const QPoint over(viewport->width() / 2, codeRect.center().toPoint().y());
    const int verticalBefore = paged ? w.preview->scrollArea()->verticalScrollBar()->value()
                                     : browser->verticalScrollBar()->value();
    QWheelEvent sideways(over, viewport->mapToGlobal(over), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &sideways);
    QVERIFY(browser->codeBlockScroll(code.position()) > 0);
    QCOMPARE(browser->horizontalScrollBar()->value(), 0);
    QTest::qWait(20);
    QCOMPARE(viewport->grab(paragraphShown).toImage(), paragraphBefore);
    QVERIFY(viewport->grab(codeShown).toImage() != codeBefore);
    QCOMPARE(paged ? w.preview->scrollArea()->verticalScrollBar()->value() : browser->verticalScrollBar()->value(),
             verticalBefore);

    // Shift with the wheel turns it on; back to the start.
    const int wheeled = browser->codeBlockScroll(code.position());
    QWheelEvent shifted(over, viewport->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &shifted);
    QVERIFY(browser->codeBlockScroll(code.position()) < wheeled);
    browser->setCodeBlockScroll(code.position(), 0);
    QTest::qWait(20);
    QCOMPARE(viewport->grab(codeShown).toImage(), codeBefore);

    // A selection dragged from the line's start past the block's right side scrolls the block along.
    const QPoint lineStart = browser->cursorRect(QTextCursor(code)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, lineStart - QPoint(1, 0));
    for (int i = 0; i < 12; ++i)
        QTest::mouseMove(viewport, QPoint(viewport->width() - 2 - i % 2, lineStart.y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, lineStart.y()));
    QVERIFY(browser->codeBlockScroll(code.position()) > 0);
    QVERIFY(browser->selectedPlainText().startsWith(QStringLiteral("START%1 call(").arg(unit)));
    QVERIFY(browser->cursorRect().center().x() > viewport->width()); // beyond what showed unscrolled
    QCOMPARE(browser->horizontalScrollBar()->value(), 0);
    browser->setTextCursor(QTextCursor(code));
    browser->setCodeBlockScroll(code.position(), 0);

    // The bar along the bottom of the block, dragged as far as it goes, shows the line's end.
    const qreal padding = 16;
    const QPoint thumb(int(codeRect.left() + 12), int(codeRect.bottom() + padding - 7));
    QTest::mousePress(viewport, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(viewport, thumb + QPoint(viewport->width(), 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, thumb + QPoint(viewport->width(), 0));
    QCOMPARE(browser->codeBlockScroll(code.position()), range);
    QVERIFY(!browser->textCursor().hasSelection());
    QTest::qWait(20);
    QCOMPARE(viewport->grab(paragraphShown).toImage(), paragraphBefore);
    const QString end = QStringLiteral("END") + unit;
    QTextCursor endCursor(code);
    endCursor.setPosition(code.position() + code.text().indexOf(end));
    const QPoint endStart = browser->cursorRect(endCursor).center() - QPoint(range, 0);
    endCursor.setPosition(code.position() + code.length() - 1);
    const QPoint endEnd = browser->cursorRect(endCursor).center() - QPoint(range, 0);
    QVERIFY2(endStart.x() > codeRect.left() && endEnd.x() < viewport->width(),
             qPrintable(QStringLiteral("%1 to %2").arg(endStart.x()).arg(endEnd.x())));

    // A selection dragged over the end of the scrolled line is that text.
    QTest::mousePress(viewport, Qt::LeftButton, {}, endStart - QPoint(1, 0));
    QTest::mouseMove(viewport, endStart + QPoint(20, 0));
    QTest::mouseMove(viewport, endEnd + QPoint(1, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, endEnd + QPoint(1, 0));
    QCOMPARE(browser->selectedPlainText(), end);
    QCOMPARE(browser->horizontalScrollBar()->value(), 0);
    QCOMPARE(browser->codeBlockScroll(code.position()), range);

    // The whole block copies as it was written.
    QTextCursor whole(code);
    whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    browser->setTextCursor(whole);
    QCOMPARE(browser->selectedPlainText(),
             QStringLiteral("START%1 ").arg(unit) + QStringLiteral("call(%1); ").arg(unit).repeated(60) + end);

    // A wider window leaves less to scroll, and the block scrolled to its end stays at its end.
    if (!paged) {
        w.window.resize(1200, 700);
        QTRY_VERIFY_WITH_TIMEOUT(browser->codeBlockScrollRange(code.position()) < range, waitTimeout);
        QCOMPARE(browser->codeBlockScroll(code.position()), browser->codeBlockScrollRange(code.position()));
        QCOMPARE(browser->horizontalScrollBar()->maximum(), 0);
    }
}

// A table wider than the page scrolls the page as far as the table's right edge, however much
// further a code block's line runs.
void MarkdownPreviewTest::aWideTableStillScrollsThePage() {
    MarkdownBrowser browser;
    browser.resize(600, 400);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    // A paragraph, a table of two wide columns and, unless left out, a code block of one long line.
    const auto build = [](bool withCode, QTextFrame** code) {
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        cursor.insertText(QStringLiteral("A paragraph."));
        QTextTableFormat table;
        table.setColumnWidthConstraints(
            {QTextLength(QTextLength::FixedLength, 500), QTextLength(QTextLength::FixedLength, 500)});
        cursor.insertTable(1, 2, table);
        cursor.insertText(QStringLiteral("left cell"));
        cursor.movePosition(QTextCursor::NextCell);
        cursor.insertText(QStringLiteral("right cell"));
        cursor.movePosition(QTextCursor::End);
        if (!withCode)
            return document;
        QTextFrameFormat codeFormat;
        codeFormat.setPadding(16);
        codeFormat.setProperty(markdown_property::Decoration, int(FrameDecoration::CodeBlock));
        codeFormat.setProperty(markdown_property::DecorationOutset, 16.0);
        *code = cursor.insertFrame(codeFormat);
        QTextBlockFormat lines;
        lines.setNonBreakableLines(true);
        cursor.setBlockFormat(lines);
        cursor.insertText(QStringLiteral("code(); ").repeated(400));
        return document;
    };
    QTextFrame* code = nullptr;
    browser.showGrowing(build(false, &code));
    browser.grew({}, 0, true);
    QTest::qWait(20);
    const int tableOnly = browser.horizontalScrollBar()->maximum();
    QVERIFY(tableOnly > 300);

    browser.showGrowing(build(true, &code));
    browser.grew({QPointer<QTextFrame>(code)}, 1, true);
    QTest::qWait(20);
    QVERIFY(browser.document()->documentLayout()->documentSize().width() > 3000); // the code's line
    const int maximum = browser.horizontalScrollBar()->maximum();
    QVERIFY2(maximum >= tableOnly && maximum <= tableOnly + 24,
             qPrintable(QStringLiteral("%1 where the table needs %2").arg(maximum).arg(tableOnly)));
    QVERIFY(browser.codeBlockScrollRange(code->firstPosition()) > 2000);
}

QTEST_MAIN(MarkdownPreviewTest)
#include "markdown_preview_test.moc"
