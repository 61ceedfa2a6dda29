// The QTextDocument built from Markdown: one case per construct, the theme's colours and metrics,
// images, raw HTML and deeply nested input.
#include "emoji_cases.h"
#include "markdown_test_support.h"
#include "paragraph_direction_cases.h"

#include "markdown/heading_anchors.h"
#include "markdown/markdown_builder_p.h"
#include "markdown/markdown_chunked_parser.h"
#include "markdown/markdown_chunks.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <cmath>

using namespace orvantel;
using namespace orvantel::test;

namespace {

// Renders the whole source in one call with default options, for the cases that don't set an image
// width. The result comes back by value and the cases keep it in a local for as long as they hold
// references to its document, blocks or frames, which would dangle once the rendering is gone.
MarkdownRendering render(const QString& source, const MarkdownTheme& theme = MarkdownTheme::light()) {
    return renderMarkdown(source, theme);
}

// Divides by the document's body size, so the checks hold whatever point size the body font has: a
// format twice as large as body text gives 2.0, inline code 0.85.
qreal sizeRatio(const QTextDocument& document, const QTextCharFormat& format) {
    return format.fontPointSize() / bodyPointSize(document);
}

// Images on disk for the image cases, removed with the fixture.
struct ImageFolder {
    QTemporaryDir dir;
    // Writes a one-colour PNG into the temporary folder and returns its full path. The default of
    // 40 by 20 pixels is what the local image case expects to read back from the document, so the
    // two must change together.
    QString path(const QString& name, QSize size = QSize(40, 20)) {
        const QString file = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        // A new QImage of a given size holds uninitialised pixels, so it is filled before it is
        // saved.
        image.fill(QColor(255, 0, 255));
        image.save(file, "PNG");
        return file;
    }
};

// A line of `length` letters and digits without a space, as a base64 blob is.
QString blob(qsizetype length) {
    // Built once and shared by all calls: 26 capitals, 26 small letters and 10 digits, 62
    // characters in all.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // Allocates without clearing, so the loop below has to write each position before the text is
    // read.
    QString text(length, Qt::Uninitialized);
    // The character depends on the position alone, so two calls with one length give equal texts:
    // a case can build its source and its expected text separately. Positions 0, 1 and 2 give 0,
    // 45 and 28 modulo 62, hence "Atc". Without the i / 61 term the text would repeat every 62
    // characters; that term shifts the pattern by one each 61 characters.
    for (qsizetype i = 0; i < length; ++i)
        text[i] = alphabet[(i * 7919 + i / 61) % alphabet.size()];
    return text;
}

// Gives "word0 word1 word2" for 3. The words differ, so a lost, repeated or swapped piece shows up
// in a comparison, and there is no space at either end that Markdown would strip from a paragraph.
QString manyWords(int count) {
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    return words.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the suffix then runs once per row, reading its columns
// with QFETCH. A new case has to be declared here as a private slot, or it compiles but doesn't
// run. The cases share no members, so each can be run alone. The early ones check formats of one
// rendering; the later ones build one source in several ways and compare the documents.
class MarkdownRendererTest : public QObject {
    Q_OBJECT

private slots:
    void headings_data();
    void headings();
    void dividersFollowOnlyTheTwoLargestHeadings();
    void paragraphsAndSpacing();
    // The rows come from a shared table in paragraph_direction_cases.h. It has to supply the
    // columns that the case fetches: paragraph, rightToLeft and embedded.
    void paragraphsFollowTheirTextsDirection_data() { paragraphDirectionCases(); }
    void paragraphsFollowTheirTextsDirection();
    void emojiInColour();
    void layoutSpacing();
    void inlineFormats();
    void links();
    void bulletListsNest();
    void orderedListsKeepTheirStart_data();
    void orderedListsKeepTheirStart();
    void longListsKeepOneLook();
    void taskItems();
    void tables();
    void rowsWithFewerCells();
    void codeBlocks();
    void blockQuotes();
    void thematicBreak();
    void rawHtmlIsLiteral_data();
    void rawHtmlIsLiteral();
    void htmlCommentsAreLeftOut_data();
    void htmlCommentsAreLeftOut();
    void headingsHaveGitHubAnchors();
    void paragraphAfterANestedListIsSpacedAsAParagraph();
    void sourceLinesFindTheirBlocks();
    void structureCharactersInTextStayText();
    void remoteAndRelativeImagesShowTheirText_data();
    void remoteAndRelativeImagesShowTheirText();
    void localImagesAreShown();
    void wideImagesAreScaledToTheWidth();
    void darkThemeColours();
    void deepNesting_data();
    void deepNesting();
    void emptyAndBlankInput();
    void longDocumentsRenderAsOneWhole();
    void incrementalBuildMakesTheSameDocument_data();
    void incrementalBuildMakesTheSameDocument();
    void incrementalBuildKeepsToTheCharacterLimit();
    void longTablesAreSplitWithOneLook();
    void aLongTableTakesTheWidthsOfItsWidestCells_data();
    void aLongTableTakesTheWidthsOfItsWidestCells();
    void chunkedBuildMakesTheSameDocument_data();
    void chunkedBuildMakesTheSameDocument();
    void pagesHoldTheBlocksOfTheOneDocument_data();
    void pagesHoldTheBlocksOfTheOneDocument();
    void aLongParagraphGoesOnInBoundedBlocks_data();
    void aLongParagraphGoesOnInBoundedBlocks();
    void aLongParagraphGoesOnOnTheNextPage();
    void aWideTableKeepsItsWordsWhole_data();
    void aWideTableKeepsItsWordsWhole();
};

// clang-format off
void MarkdownRendererTest::headings_data() {
    // QFETCH looks columns up by name and type, so these must match the variables in the case
    // below exactly, qreal included.
    QTest::addColumn<int>("level");
    QTest::addColumn<qreal>("scale");
    // Scales are relative to body text of 16 pixels: level 1 is 32 pixels, level 2 is 24, level 5
    // is 14 and level 6 is 13.6.
    QTest::newRow("h1") << 1 << 2.0;
    QTest::newRow("h2") << 2 << 1.5;
    QTest::newRow("h3") << 3 << 1.25;
    QTest::newRow("h4") << 4 << 1.0;
    QTest::newRow("h5") << 5 << 0.875;
    QTest::newRow("h6") << 6 << 0.85;
}
// clang-format on

void MarkdownRendererTest::headings() {
    QFETCH(int, level);
    QFETCH(qreal, scale);
    const MarkdownTheme theme = MarkdownTheme::light();
    // The paragraph in front keeps the heading from being the first block, because a first block
    // can have no top margin (see paragraphsAndSpacing) and the 24 below could not be checked.
    const MarkdownRendering rendering = render("Intro text\n\n" + QString(level, QLatin1Char('#')) + " Title words\n",
                                               theme);
    const QTextDocument& doc = *rendering.document;
    const QTextBlock block = blockContaining(doc, "Title words");
    QCOMPARE(block.blockFormat().headingLevel(), level);
    QCOMPARE(block.blockFormat().topMargin(), 24.0);
    const QTextCharFormat format = formatOf(doc, "Title words");
    // The size is a product of floating-point numbers, so it is compared with a small tolerance
    // instead of exactly.
    QVERIFY(qAbs(sizeRatio(doc, format) - scale) < 1e-6);
    QCOMPARE(format.fontWeight(), int(QFont::DemiBold));
    // Level 6 alone has a colour of its own. For the others the format must carry no brush at all,
    // not merely one that equals the theme's text colour.
    if (level == 6)
        QCOMPARE(format.foreground().color(), theme.tertiaryText);
    else
        QCOMPARE(format.foreground().style(), Qt::NoBrush);
    // Line spacing grows with the heading: an eighth of its size, so 0.125 * 32 = 4 pixels for
    // level 1 and 0.125 * 13.6 = 1.7 for level 6.
    const qreal pixels = 16 * scale;
    QVERIFY(qAbs(block.blockFormat().lineHeight() - 0.125 * pixels) < 1e-6);
    // With this type the value is extra distance added to the line's own height. The same 4.0 read
    // as a fixed height would squeeze the lines to almost nothing.
    QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
}

void MarkdownRendererTest::dividersFollowOnlyTheTwoLargestHeadings() {
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render("# One\n\ntext\n\n## Two\n\ntext\n\n### Three\n\ntext\n", theme);
    const QTextDocument& doc = *rendering.document;
    // The list is matched to the headings by index further down, so it has to be in document
    // order. Two rules for three headings shows that level 3 gets none.
    const QList<QTextFrame*> rules = framesDecoratedAs(doc, FrameDecoration::Rule);
    QCOMPARE(rules.size(), 2);
    const QTextBlock headings[] = {blockContaining(doc, "One"), blockContaining(doc, "Two")};
    // The gap is 0.3 of the heading's own size, not of body text: 9.6 pixels under the 32-pixel
    // heading and 7.2 under the 24-pixel one.
    const qreal gaps[] = {0.3 * 32, 0.3 * 24};
    for (int i = 0; i < 2; ++i) {
        const QTextFrameFormat format = rules[i]->frameFormat();
        QCOMPARE(format.colorProperty(markdown_property::DecorationColor), theme.divider);
        // The line is a frame whose thickness comes from its padding above and below, half a pixel
        // each.
        QCOMPARE(format.padding() * 2, 1.0); // one pixel thick
        // Directly below its heading, after 0.3 em of the heading's size, and 16 above the text.
        QCOMPARE(headings[i].next(), rules[i]->firstCursorPosition().block());
        QVERIFY(qAbs(format.topMargin() - gaps[i]) < 1e-6);
        QCOMPARE(format.bottomMargin(), 16.0);
        // The rule's top margin alone makes the gap. A bottom margin on the heading as well would
        // count the space twice.
        QCOMPARE(headings[i].blockFormat().bottomMargin(), 0.0);
    }
}

void MarkdownRendererTest::paragraphsAndSpacing() {
    const MarkdownRendering rendering = render("First paragraph\nstill first\n\nSecond paragraph\n");
    const QTextDocument& doc = *rendering.document;
    const QTextBlock first = blockContaining(doc, "First");
    const QTextBlock second = blockContaining(doc, "Second");
    // A single line break in the source is a soft break and becomes one space, so both source
    // lines are one block.
    QCOMPARE(first.text(), QStringLiteral("First paragraph still first"));
    // The document margin already gives the space above the first block, so the block adds none.
    QCOMPARE(first.blockFormat().topMargin(), 0.0);
    QCOMPARE(first.blockFormat().lineHeight(), 4.0);
    QCOMPARE(first.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    // Space between blocks is held as the top margin of the later one, which is why the first
    // paragraph has 0 here and the second has 16.
    QCOMPARE(second.blockFormat().topMargin(), 16.0);
    QCOMPARE(doc.documentMargin(), markdown_metrics::pagePadding);

    // Two spaces before the line end make a hard break. It has to stay inside the block as a line
    // separator, since a new block would bring paragraph spacing between the two lines.
    const MarkdownRendering breaks = render("line one  \nline two\n");
    QCOMPARE(blockContaining(*breaks.document, "line one").text(),
             QStringLiteral("line one") + QChar::LineSeparator + QStringLiteral("line two"));
}

void MarkdownRendererTest::emojiInColour() {
    // Without the font the glyphs come from some other font or none, and the colour check would
    // fail for reasons that have nothing to do with the rendering.
    if (!hasColourEmojiFont())
        QSKIP("Noto Color Emoji is not installed (fonts-noto-color-emoji)");
    const MarkdownRendering rendering = render(QStringLiteral("Intro.\n\n") + emojiLine + QStringLiteral("\n"));
    QTextDocument& doc = *rendering.document;
    // The width is set and the layout forced before the block's QTextLayout is read below, as its
    // lines and glyphs exist only once the document has been laid out.
    doc.setTextWidth(2000);
    doc.size(); // lays it out
    const QTextBlock block = blockContaining(doc, "smile");
    QCOMPARE(block.text(), emojiLine);
    verifyColourEmoji(*block.layout(), 0);
}

// A paragraph, a heading, a list item and a quote each take their own text's direction.
void MarkdownRendererTest::paragraphsFollowTheirTextsDirection() {
    QFETCH(QString, paragraph);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, embedded);
    // One arg() call replaces each occurrence of %1, so the same paragraph ends up as plain text,
    // heading, list item and quote.
    const QString source =
        QStringLiteral("An English paragraph first.\n\n%1\n\n## %1\n\n- %1\n\n> %1\n").arg(paragraph);
    const MarkdownRendering rendering = render(source);
    QTextDocument& doc = *rendering.document;
    const qreal width = 1600;
    doc.setTextWidth(width);
    doc.documentLayout(); // lays it all out
    QList<QTextBlock> found;
    // Compares the whole text instead of searching in it, so a block with a stray marker or a lost
    // character isn't counted and the total below falls short of 4.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.text() == paragraph)
            found.append(block);
    QCOMPARE(found.size(), 4);
    for (const QTextBlock& block : found) {
        // Within the block's own frame or list indentation, which is less than a tenth of the width.
        test::verifyParagraphDirection(block, width, rightToLeft, embedded);
        // The check in the helper returns from the helper only. Without this test the loop would
        // go on after a failure and bury the first message under later ones.
        if (QTest::currentTestFailed())
            return;
    }
    // The English paragraph must stay left to right although right-to-left blocks may follow it:
    // direction is settled per block, not for the document.
    test::verifyParagraphDirection(blockContaining(doc, "An English"), width, false, QString());
}

// Where blocks land once laid out: nothing above the first, and the space between blocks also
// after frames, whose following block's top margin the layout would ignore.
void MarkdownRendererTest::layoutSpacing() {
    // The order matters: it puts a heading after a code block and a paragraph after a quote, the
    // two places where the space has to come from the frame above and not from the block below.
    QString source = "# Title\n\nFirst paragraph.\n\n```\ncode\nline\n```\n\n## After code\n\n> quote\n\nAfter quote\n";
    for (int i = 0; i < 40; ++i)
        source += QStringLiteral("\n```\nblock %1\n```\n").arg(i); // several sections
    source += "\nLast paragraph\n";
    const MarkdownRendering rendering = render(source);
    QTextDocument& doc = *rendering.document;
    doc.setTextWidth(700);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    // Both lambdas look a block up by its text and ask the layout where it landed, so they measure
    // real positions and not the margins stored in the formats. They need the text width set above
    // first.
    const auto top = [&](const QString& text) { return layout->blockBoundingRect(blockContaining(doc, text)).top(); };
    const auto bottom = [&](const QString& text) {
        return layout->blockBoundingRect(blockContaining(doc, text)).bottom();
    };
    QCOMPARE(top("Title"), doc.documentMargin());
    // The layout puts a block's line spacing below its last line too, so a gap may be up to one
    // line spacing (4 pixels for body text) larger than the margins alone, plus rounding.
    const auto gapIs = [](qreal gap, qreal margins) { return gap >= margins - 0.5 && gap <= margins + 4.5; };
    // The gap under the title is 9.6 to the rule, 1 for the rule and 16 to the text, 26.6
    // together. Accepted is 26.1 to 32.6, which leaves room for the title's own line spacing of 4
    // below its last line and for rounding.
    const qreal belowTitle = top("First paragraph") - bottom("Title"); // divider gap, line, space
    QVERIFY2(belowTitle >= 9.6 + 1 + 16 - 0.5 && belowTitle <= 9.6 + 1 + 16 + 4 + 2,
             qPrintable(QString::number(belowTitle)));
    // Code block: 16 of padding, then 16 below it; the heading asks for 24 above.
    QVERIFY(gapIs(top("After code") - bottom("code\u2028"), 16 + 24));
    // The quote has no padding below its text, so its 16 pixels of outer space are the whole
    // margin here.
    QVERIFY(gapIs(top("After quote") - bottom("quote"), 16));
    // Starts at 1 because each step measures from the code block before, and block 0 follows a
    // paragraph instead.
    for (int i = 1; i < 40; ++i) {
        // Between two code blocks lie the lower padding of one, the space between them and the
        // upper padding of the next: 16 + 16 + 16 = 48, accepted from 47.5 to 52.5. The lookup has
        // to give the first match in the document, as "block 1" is also part of "block 10".
        const qreal gap = top(QStringLiteral("block %1").arg(i)) - bottom(QStringLiteral("block %1").arg(i - 1));
        QVERIFY2(gapIs(gap, 16 + 16 + 16), qPrintable(QStringLiteral("gap before block %1: %2").arg(i).arg(gap)));
    }
    // Only one padding counts here, that of the last code block, as a paragraph has none: 16 + 16
    // = 32.
    QVERIFY(gapIs(top("Last paragraph") - bottom("block 39"), 16 + 16));
}

void MarkdownRendererTest::inlineFormats() {
    const MarkdownTheme theme = MarkdownTheme::light();
    // All the styles stand in one paragraph, so each check also shows that a style ends with its
    // own span and doesn't run on into the next words.
    const MarkdownRendering rendering = render("plain *slanted* **heavy** ~~gone~~ `mono` ***both***\n", theme);
    const QTextDocument& doc = *rendering.document;
    QVERIFY(!formatOf(doc, "plain").fontItalic());
    QCOMPARE(formatOf(doc, "plain").fontWeight(), int(QFont::Normal));
    // Body text has no colour of its own: it is drawn in the view's text colour.
    QCOMPARE(formatOf(doc, "plain").foreground().style(), Qt::NoBrush);
    QVERIFY(formatOf(doc, "slanted").fontItalic());
    // Strong text is demi-bold, the weight that headings and table header cells use too. A check
    // for QFont::Bold would fail.
    QCOMPARE(formatOf(doc, "heavy").fontWeight(), int(QFont::DemiBold));
    QVERIFY(formatOf(doc, "gone").fontStrikeOut());
    QVERIFY(!formatOf(doc, "plain").fontStrikeOut());
    const QTextCharFormat code = formatOf(doc, "mono");
    QVERIFY(code.fontFixedPitch());
    // The theme's family is the only entry, so the font of the surrounding text is not kept as a
    // further family in the list.
    QCOMPARE(code.fontFamilies().toStringList(), QStringList{theme.monospaceFamily});
    QVERIFY(qAbs(sizeRatio(doc, code) - 0.85) < 1e-6);
    // Inline code carries its background on the characters. A code block has none there, because
    // its frame is painted instead (see codeBlocks).
    QCOMPARE(code.background().color(), theme.secondaryBackground);
    QVERIFY(formatOf(doc, "both").fontItalic());
    QCOMPARE(formatOf(doc, "both").fontWeight(), int(QFont::DemiBold));
}

void MarkdownRendererTest::links() {
    const MarkdownTheme theme = MarkdownTheme::light();
    // Two kinds of link: one written with brackets and a title, and a bare address that becomes a
    // link by itself and so has no title to show.
    const MarkdownRendering rendering = render(
        "See [the docs](https://example.com/docs \"Docs title\") and https://example.org now\n", theme);
    const QTextDocument& doc = *rendering.document;
    const QTextCharFormat link = formatOf(doc, "the docs");
    QVERIFY(link.isAnchor());
    QCOMPARE(link.anchorHref(), QStringLiteral("https://example.com/docs"));
    QCOMPARE(link.foreground().color(), theme.link);
    // The address shows while the pointer is over a link, below its title.
    QCOMPARE(link.toolTip(), QStringLiteral("Docs title\nhttps://example.com/docs"));
    const QTextCharFormat bare = formatOf(doc, "https://example.org");
    QVERIFY(bare.isAnchor());
    QCOMPARE(bare.anchorHref(), QStringLiteral("https://example.org"));
    QCOMPARE(bare.toolTip(), QStringLiteral("https://example.org"));
    // The words in front of a link must not be part of it, or the whole line would be clickable.
    QVERIFY(!formatOf(doc, "See").isAnchor());
}

void MarkdownRendererTest::bulletListsNest() {
    const MarkdownRendering rendering = render("- one\n- two\n  - inner\n    - innermost\n- three\n\nafter\n");
    const QTextDocument& doc = *rendering.document;
    // These lookups depend on getting the first match in the document: "inner" is also contained
    // in "innermost", which comes later.
    const QTextBlock one = blockContaining(doc, "one");
    const QTextBlock inner = blockContaining(doc, "inner");
    const QTextBlock innermost = blockContaining(doc, "innermost");
    QVERIFY(one.textList() && inner.textList() && innermost.textList());
    // The bullet follows the depth: disc, circle, square. The indent counts the same depth from 1.
    QCOMPARE(one.textList()->format().style(), QTextListFormat::ListDisc);
    QCOMPARE(inner.textList()->format().style(), QTextListFormat::ListCircle);
    QCOMPARE(innermost.textList()->format().style(), QTextListFormat::ListSquare);
    QCOMPARE(one.textList()->format().indent(), 1);
    QCOMPARE(inner.textList()->format().indent(), 2);
    QCOMPARE(innermost.textList()->format().indent(), 3);
    // The nested lists lie between "two" and "three", yet the outer list has to be taken up again
    // afterwards. A new list would look alike here, but an ordered one would lose its count.
    QCOMPARE(blockContaining(doc, "three").textList(), one.textList());
    // Counts one, two and three; items of nested lists belong to lists of their own.
    QCOMPARE(one.textList()->count(), 3);
    // A quarter em above each item; the paragraph after the list is 16 below it.
    QCOMPARE(blockContaining(doc, "two").blockFormat().topMargin(), 4.0);
    QCOMPARE(blockContaining(doc, "after").blockFormat().topMargin(), 16.0);
    QVERIFY(!blockContaining(doc, "after").textList());
}

// clang-format off
void MarkdownRendererTest::orderedListsKeepTheirStart_data() {
    // Each expected item includes its number, because the number is part of the block's text.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("from one") << "1. first\n2. second\n" << QStringList{"1. first", "2. second"};
    QTest::newRow("from three") << "3. third\n4. fourth\n5. fifth\n"
                                << QStringList{"3. third", "4. fourth", "5. fifth"};
    QTest::newRow("from zero") << "0. zero\n1. one\n" << QStringList{"0. zero", "1. one"};
    // Only the first number of a list matters in Markdown. The second item is 7 + 1 = 8 although
    // the source says 7 again.
    QTest::newRow("numbers follow the order, not the source") << "7. a\n7. b\n"
                                                             << QStringList{"7. a", "8. b"};
    // The delimiter after the number is kept as written, a parenthesis instead of a dot.
    QTest::newRow("parenthesis") << "2) two\n3) three\n" << QStringList{"2) two", "3) three"};
}
// clang-format on

void MarkdownRendererTest::orderedListsKeepTheirStart() {
    QFETCH(QString, source);
    QFETCH(QStringList, items);
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    for (const QString& item : items) {
        // Takes what follows the first space, "third" from "3. third", so the block is found by
        // its words and the comparison below then tells whether its number is right.
        const QTextBlock block = blockContaining(doc, item.section(QLatin1Char(' '), 1));
        QCOMPARE(block.text(), item);
        QVERIFY(block.textList());
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDecimal);
        // The number hangs to the left of the item's text, where the list marker goes.
        QVERIFY(block.blockFormat().textIndent() < 0);
        // An undefined list style on the block stops Qt from drawing its own marker. Otherwise the
        // number would appear twice, once from the text and once from the decimal list the block
        // still belongs to.
        QCOMPARE(block.blockFormat().intProperty(QTextFormat::ListStyle), int(QTextListFormat::ListStyleUndefined));
    }
}

// A list of many items is made of several QTextLists; they must share one look.
void MarkdownRendererTest::longListsKeepOneLook() {
    QString source;
    for (int i = 1; i <= 300; ++i)
        source += QStringLiteral("%1. item %1\n").arg(i);
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    int items = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // Blocks that belong to no list are passed over. The number of items is checked at the
        // end, so an item that lost its list is still noticed.
        if (!block.textList())
            continue;
        ++items;
        // The expected number runs on across the boundaries between the QTextLists: a part that
        // started again at 1 would fail at its first item.
        QCOMPARE(block.text(), QStringLiteral("%1. item %1").arg(items));
        QCOMPARE(block.textList()->format().indent(), 1);
        QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDecimal);
    }
    QCOMPARE(items, 300);
}

void MarkdownRendererTest::taskItems() {
    const MarkdownRendering rendering = render("- [x] done thing\n- [ ] open thing\n- plain thing\n");
    const QTextDocument& doc = *rendering.document;
    const QTextBlock done = blockContaining(doc, "done thing");
    const QTextBlock open = blockContaining(doc, "open thing");
    const QTextBlock plain = blockContaining(doc, "plain thing");
    QCOMPARE(done.blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);
    QCOMPARE(open.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    QCOMPARE(plain.blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    // Task items and plain ones share one list; the box is a matter of the single block.
    QVERIFY(done.textList() && done.textList() == plain.textList());
    // The box replaces the bullet: an image at the start of the item's line, hanging left.
    QCOMPARE(done.text(), QString(QChar::ObjectReplacementCharacter) + "done thing");
    // The box is the first fragment of the line. QTextDocument stores an image as one object
    // replacement character whose format names the picture.
    const QTextCharFormat box = done.begin().fragment().charFormat();
    QVERIFY(box.isImageFormat());
    const QTextCharFormat openBox = open.begin().fragment().charFormat();
    QVERIFY(openBox.isImageFormat());
    QVERIFY(box.toImageFormat().name() != openBox.toImageFormat().name());
    // The name alone draws nothing: the document must also be able to hand out a real picture
    // under it, so the resource is fetched and decoded here.
    const QVariant picture = doc.resource(QTextDocument::ImageResource, QUrl(box.toImageFormat().name()));
    QVERIFY(!qvariant_cast<QImage>(picture).isNull());
    QCOMPARE(done.blockFormat().intProperty(QTextFormat::ListStyle), int(QTextListFormat::ListStyleUndefined));
    QVERIFY(done.blockFormat().textIndent() < 0);
    // The plain item must lack the property altogether. That is what keeps its bullet drawn while
    // the task items next to it hide theirs.
    QVERIFY(!plain.blockFormat().hasProperty(QTextFormat::ListStyle));
    QCOMPARE(plain.text(), QStringLiteral("plain thing"));
}

void MarkdownRendererTest::tables() {
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render(
        "| Left | Middle | Right |\n|:--|:-:|--:|\n| a1 | b1 | c1 |\n| a2 | b2 | c2 |\n| a3 | **b3** | c3 |\n", theme);
    const QTextDocument& doc = *rendering.document;
    const QList<QTextTable*> tables = tablesOf(doc);
    QCOMPARE(tables.size(), 1);
    QTextTable* table = tables.first();
    // The header is a row of the same table, so three rows of data make four.
    QCOMPARE(table->rows(), 4);
    QCOMPARE(table->columns(), 3);
    const QTextTableFormat format = table->format();
    QCOMPARE(format.border(), 1.0);
    QCOMPARE(format.borderBrush().color(), theme.border);
    // The borders are kept separate, not merged by Qt. A long table made of several parts has this
    // format too, and its parts are checked to overlap by their borders.
    QVERIFY(!format.borderCollapse());
    QCOMPARE(format.bottomMargin(), 0.0);
    // Cells: 6 above and below from the table, 13 left and right with the blocks' margins.
    QCOMPARE(format.cellPadding(), 6.0);

    const QStringList expected[] = {
        {"Left", "Middle", "Right"}, {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}};
    // The alignments come from the colons in the delimiter row and apply to the header cells as
    // well, so the loop checks them from row 0.
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            const QTextBlock block = cell.firstCursorPosition().block();
            QCOMPARE(block.text(), expected[row][column]);
            // The table has one padding for all four sides, so the wider space left and right is
            // made up by the block's margins: 6 + 7 = 13.
            QCOMPARE(format.cellPadding() + block.blockFormat().leftMargin(), 13.0);
            QCOMPARE(format.cellPadding() + block.blockFormat().rightMargin(), 13.0);
            // The header counts as row 0 and stays unshaded, so the first row of data is shaded,
            // the second is not and the third is again.
            if (row % 2 == 1)
                QCOMPARE(cellFormat.background().color(), theme.secondaryBackground);
            else
                QCOMPARE(cellFormat.background().style(), Qt::NoBrush);
            QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, alignments[column]);
            QCOMPARE(block.blockFormat().lineHeight(), 4.0);
            const int weight = formatOf(doc, expected[row][column]).fontWeight();
            // Header cells are demi-bold without any markup. Among the data only b3 is, from its
            // own asterisks.
            QCOMPARE(weight, row == 0 || expected[row][column] == "b3" ? int(QFont::DemiBold) : int(QFont::Normal));
        }
    }
}

void MarkdownRendererTest::rowsWithFewerCells() {
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render("| a | b | c |\n|---|---|---|\n| only |\n| x | y | z | extra |\n",
                                               theme);
    QTextTable* table = tablesOf(*rendering.document).value(0);
    QVERIFY(table);
    QCOMPARE(table->rows(), 3);
    QCOMPARE(table->columns(), 3);
    // The row gives one cell for three columns. The others still exist as empty cells and have the
    // row's shading, so the stripe runs to the table's edge.
    const QTextTableCellFormat missing = table->cellAt(1, 2).format().toTableCellFormat();
    QCOMPARE(missing.background().color(), theme.secondaryBackground);
    QCOMPARE(table->cellAt(1, 0).firstCursorPosition().block().text(), QStringLiteral("only"));
    QCOMPARE(table->cellAt(2, 2).firstCursorPosition().block().text(), QStringLiteral("z"));
    // The header row sets the number of columns, so the fourth cell of the last row is dropped and
    // its text shows nowhere.
    QVERIFY(!rendering.document->toPlainText().contains("extra"));
}

void MarkdownRendererTest::codeBlocks() {
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render("before\n\n```cpp\nint main() {\n    return 0;\n}\n```\n\n# After\n",
                                               theme);
    const QTextDocument& doc = *rendering.document;
    const QList<QTextFrame*> frames = framesDecoratedAs(doc, FrameDecoration::CodeBlock);
    QCOMPARE(frames.size(), 1);
    const QTextFrameFormat frame = frames.first()->frameFormat();
    QCOMPARE(frame.colorProperty(markdown_property::DecorationColor), theme.secondaryBackground);
    QCOMPARE(frame.doubleProperty(markdown_property::DecorationRadius), 6.0);
    QCOMPARE(frame.padding(), 16.0);
    QCOMPARE(frame.topMargin(), 16.0);    // the paragraph's space below
    // The larger of the two spaces wins, they don't add up: max(16, 24) = 24. It sits on the frame
    // because the layout ignores the top margin of a block that follows a frame.
    QCOMPARE(frame.bottomMargin(), 24.0); // the heading's space above, larger than the block's 16
    QVERIFY(rendering.decoratedFrames.contains(frames.first()));

    const QTextBlock block = frames.first()->firstCursorPosition().block();
    const QString lineBreak(QChar::LineSeparator);
    // The whole code is one block with line separators between its lines. The line end before the
    // closing fence leaves no separator behind, which would show as an empty last line.
    QCOMPARE(block.text(), "int main() {" + lineBreak + "    return 0;" + lineBreak + "}");
    // Long lines of code are not wrapped, so the block may be wider than the view.
    QVERIFY(block.blockFormat().nonBreakableLines());
    // The extra line distance is 0.225 of the code's size, which is 0.85 of 16 pixels: 0.225 *
    // 13.6 = 3.06.
    QVERIFY(qAbs(block.blockFormat().lineHeight() - 0.225 * 0.85 * 16) < 1e-6);
    const QTextCharFormat chars = formatOf(doc, "int main");
    QVERIFY(chars.fontFixedPitch());
    QCOMPARE(chars.fontFamilies().toStringList(), QStringList{theme.monospaceFamily});
    QVERIFY(qAbs(sizeRatio(doc, chars) - 0.85) < 1e-6);
    QCOMPARE(chars.background().style(), Qt::NoBrush); // the frame's decoration is the background
    // The frame starts and ends in the same block, so no empty block adds height inside the
    // painted background.
    QCOMPARE(frames.first()->lastCursorPosition().block(), block);
}

void MarkdownRendererTest::blockQuotes() {
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render("> quoted words\n>\n> > nested words\n\noutside words\n", theme);
    const QTextDocument& doc = *rendering.document;
    const QList<QTextFrame*> quotes = framesDecoratedAs(doc, FrameDecoration::BlockQuote);
    QCOMPARE(quotes.size(), 2);
    // The inner quote is a frame within the outer one, and the list gives the outer one first.
    QCOMPARE(quotes[1]->parentFrame(), quotes[0]);
    for (QTextFrame* quote : quotes) {
        const QTextFrameFormat format = quote->frameFormat();
        QCOMPARE(format.colorProperty(markdown_property::DecorationColor), theme.border);
        // The bar is a fifth of the body size, 0.2 * 16 = 3.2 pixels. The left margin below makes
        // room for it plus 16 pixels, 19.2 in all.
        QVERIFY(qAbs(format.doubleProperty(markdown_property::DecorationBarWidth) - 3.2) < 1e-6);
        QVERIFY(qAbs(format.leftMargin() - (3.2 + 16)) < 1e-6);
        QCOMPARE(format.rightMargin(), 16.0);
    }
    // The helper has to give the innermost quote around a position. The nested words lie inside
    // both frames, and the outer one would be the wrong answer for them.
    QCOMPARE(quoteAround(doc, blockContaining(doc, "quoted words").position()), quotes[0]);
    QCOMPARE(quoteAround(doc, blockContaining(doc, "nested words").position()), quotes[1]);
    QCOMPARE(formatOf(doc, "quoted words").foreground().color(), theme.secondaryText);
    QCOMPARE(formatOf(doc, "nested words").foreground().color(), theme.secondaryText);
    QCOMPARE(formatOf(doc, "outside words").foreground().style(), Qt::NoBrush);
    // After a quote the cursor must be back outside its frame, or all that follows would be drawn
    // with the bar.
    QCOMPARE(quoteAround(doc, blockContaining(doc, "outside words").position()), nullptr);
}

void MarkdownRendererTest::thematicBreak() {
    const MarkdownTheme theme = MarkdownTheme::light();
    // The blank line before the dashes matters: directly below the text they would turn it into a
    // level 2 heading.
    const MarkdownRendering rendering = render("above\n\n---\n\nbelow\n", theme);
    const QList<QTextFrame*> rules = framesDecoratedAs(*rendering.document, FrameDecoration::Rule);
    QCOMPARE(rules.size(), 1);
    const QTextFrameFormat format = rules.first()->frameFormat();
    QCOMPARE(format.colorProperty(markdown_property::DecorationColor), theme.border);
    // As with the line under a heading the padding makes the thickness, here 2 above and 2 below.
    // The colour differs too: the theme's border colour, not its divider colour.
    QCOMPARE(format.padding() * 2, 4.0); // a quarter em thick
    QCOMPARE(format.topMargin(), 24.0);
    QCOMPARE(format.bottomMargin(), 24.0);
}

// clang-format off
void MarkdownRendererTest::rawHtmlIsLiteral_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    QTest::newRow("inline tag") << "Some <b>bold</b> text\n" << "Some <b>bold</b> text";
    // A block of HTML keeps its line breaks as line separators, so the tags show laid out as in
    // the source.
    QTest::newRow("block") << "<div>\nblock content\n</div>\n"
                           << "<div>" + QString(QChar::LineSeparator) + "block content"
                                  + QString(QChar::LineSeparator) + "</div>";
    QTest::newRow("script") << "<script>alert(1)</script>\n" << "<script>alert(1)</script>";
    QTest::newRow("image tag") << "<img src=\"https://example.com/x.png\">\n"
                               << "<img src=\"https://example.com/x.png\">";
    // Only the comment goes; the spaces on both sides of it stay, which leaves two in a row.
    QTest::newRow("tag after a comment") << "a <!-- hidden --> <b>b</b>\n" << "a  <b>b</b>";
}
// clang-format on

void MarkdownRendererTest::rawHtmlIsLiteral() {
    QFETCH(QString, source);
    QFETCH(QString, shown);
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    // The first four characters are enough to find the block. The comparison below then covers the
    // whole text, so a lost tag fails with both texts printed instead of with a block not found.
    const QTextBlock block = blockContaining(doc, shown.left(4));
    QCOMPARE(block.text(), shown);
    // Goes through the pieces of the line one by one, as a tag that took effect would change the
    // format of a piece and not of the whole block.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        QCOMPARE(it.fragment().charFormat().fontWeight(), int(QFont::Normal));
        QVERIFY(!it.fragment().charFormat().isImageFormat());
    }
    QVERIFY(imagesOf(doc).isEmpty());
}

// Characters that QTextCursor would read as block or frame boundaries stay inside their block.
// clang-format off
void MarkdownRendererTest::htmlCommentsAreLeftOut_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("blocks"); // the non-empty blocks shown, in order
    QTest::newRow("inline") << "a <!-- hidden --> b\n" << QStringList{"a  b"};
    // A comment in front must not leave anything visible above the title, such as an empty line
    // with text in it.
    QTest::newRow("lint line before the title") << "<!-- lint disable no-html -->\n\n# Title\n\nText\n"
                                                << QStringList{"Title", "Text"};
    QTest::newRow("licence over several lines") << "<!--\nCopyright somebody\nLicensed under X\n-->\n# Title\n"
                                                << QStringList{"Title"};
    // The comment and the markup are a single HTML block to the parser, so the comment has to be
    // cut out of the text. Dropping the block would lose the div.
    QTest::newRow("comment and markup in one block") << "<!-- note -->\n<div>kept</div>\n\nafter\n"
                                                     << QStringList{"<div>kept</div>", "after"};
    // An unclosed comment runs to the end of the source, across blank lines, so all that follows
    // it is left out.
    QTest::newRow("never closed") << "before\n\n<!-- open\n\nstill comment\n" << QStringList{"before"};
    // The space before the comment stays, hence the expected "one " with a space at its end.
    QTest::newRow("in a list item") << "- one <!-- c -->\n- two\n" << QStringList{"one ", "two"};
    // Inside code a comment is ordinary text. Removing comments from the source before it is
    // parsed would break this row.
    QTest::newRow("in code, shown") << "`<!-- x -->`\n\n```\n<!-- y -->\n```\n"
                                    << QStringList{"<!-- x -->", "<!-- y -->"};
}
// clang-format on

void MarkdownRendererTest::htmlCommentsAreLeftOut() {
    QFETCH(QString, source);
    QFETCH(QStringList, blocks);
    const MarkdownRendering rendering = render(source);
    QStringList shown;
    for (QTextBlock block = rendering.document->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.replace(QChar::LineSeparator, u'\n');
        // Trimming only decides whether the block counts. The text goes into the list untrimmed,
        // so spaces left behind by a comment are compared as well.
        if (!text.trimmed().isEmpty())
            shown.append(text);
    }
    QCOMPARE(shown, blocks);
}

void MarkdownRendererTest::headingsHaveGitHubAnchors() {
    const QString source = QStringLiteral(
        "# Building Node.js\n\n## Building Node.js\n\ntext\n\n### Building Node.js\n\n"
        "## Ünïcode & *Stuff*!\n\n#### foo_bar-baz  `x`\n\n"
        "> ## Quoted (heading)\n\n- ## In a list\n\n# Building Node.js 1\n");
    // Letters are lowered, punctuation is dropped and each space becomes a hyphen, without
    // joining: the spaces around the ampersand give "ünïcode--stuff". A repeated heading gets -1,
    // -2 and so on. The last heading would be "building-nodejs-1", which the second one already
    // has, so it becomes "building-nodejs-1-1".
    const QStringList anchors{
        "building-nodejs", "building-nodejs-1", "building-nodejs-2", QStringLiteral("ünïcode--stuff"),
        "foo_bar-baz--x",  "quoted-heading",    "in-a-list",         "building-nodejs-1-1"};
    const MarkdownRendering rendering = render(source);
    QStringList found;
    // Walks all blocks, so headings inside a quote or a list are found too and must have anchors
    // in the same series.
    for (QTextBlock block = rendering.document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0)
            found.append(block.blockFormat().stringProperty(markdown_property::HeadingAnchor));
    }
    QCOMPARE(found, anchors);
    const QTextBlock second = blockContaining(*rendering.document, "Building Node.js").next();
    Q_UNUSED(second);
    // Three headings share their text, so the third is reached through the paragraph right before
    // it instead of by a search.
    QCOMPARE(headingAnchorPosition(*rendering.document, "building-nodejs-2"),
             blockContaining(*rendering.document, "text").next().position());
    // The lookup ignores upper and lower case: the stored anchor is "quoted-heading".
    QCOMPARE(headingAnchorPosition(*rendering.document, "Quoted-Heading"),
             blockContaining(*rendering.document, "Quoted").position());
    // An unknown name and an empty one both give -1, which can't be mistaken for the start of the
    // document at 0.
    QCOMPARE(headingAnchorPosition(*rendering.document, "missing"), -1);
    QCOMPARE(headingAnchorPosition(*rendering.document, QString()), -1);
}

// As in GitHub's rendering: inside an item of a loose list, what follows a nested list is a
// paragraph with the paragraph's space above it, not a line of the last nested item.
void MarkdownRendererTest::paragraphAfterANestedListIsSpacedAsAParagraph() {
    // The blank line before the last paragraph of the item makes the outer list a loose one, while
    // the nested list stays tight.
    const MarkdownRendering rendering = render("- item\n  - nested one\n  - nested two\n\n  after the list\n- next\n");
    const QTextDocument& doc = *rendering.document;
    const QTextBlock after = blockContaining(doc, "after the list");
    QVERIFY(after.isValid());
    QCOMPARE(after.blockFormat().topMargin(), markdown_metrics::paragraphSpaceBelow);
    // Two outcomes are allowed: the paragraph is in no list, or in one other than the nested list.
    // In the nested list it would look like a further item.
    QVERIFY(!after.textList() || after.textList() != blockContaining(doc, "nested two").textList());
    // A tight list keeps its items close.
    const MarkdownRendering tight = render("- item\n  - nested\n- next\n");
    QVERIFY(blockContaining(*tight.document, "next").blockFormat().topMargin() < markdown_metrics::paragraphSpaceBelow);
}

// Every heading of a document long enough to be parsed in many chunks, a long table cut between
// its rows among them, is found from its line of the source.
void MarkdownRendererTest::sourceLinesFindTheirBlocks() {
    QString source;
    QList<std::pair<int, QString>> headings;
    int line = 0;
    // Adds text and counts its line ends, so `line` is at any time the zero-based source line on
    // which the next text will start.
    const auto add = [&source, &line](const QString& text) {
        source += text;
        line += int(text.count(u'\n'));
    };
    for (int i = 0; i < 300; ++i) {
        // The line has to be noted before the heading is added, as add() moves the count past it.
        headings.append({line, QStringLiteral("Part %1").arg(i)});
        // Each part takes five lines: heading, blank, two of text, blank. The second line of text
        // is therefore three below the heading, the offset used in the check at the end.
        add(QStringLiteral("## Part %1\n\nSome text of part %1,\non two lines.\n\n").arg(i));
        if (i == 100) {
            add(QStringLiteral("| a | b |\n|---|---|\n"));
            for (int row = 0; row < 400; ++row)
                add(QStringLiteral("| %1 | x |\n").arg(row));
            add(QStringLiteral("\n"));
        }
    }
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    // 300 headings and 300 paragraphs make 600 entries. More than that means the table has entries
    // of its own too.
    QVERIFY(rendering.sourceLines.size() > 600);
    for (const auto& [at, text] : std::as_const(headings)) {
        const QTextBlock block = blockOfSourceLine(doc, rendering.sourceLines, at);
        QCOMPARE(block.text(), text);
        // The second line of a paragraph finds the paragraph.
        QVERIFY(
            blockOfSourceLine(doc, rendering.sourceLines, at + 3).text().startsWith("Some text of " + text.toLower()));
    }
}

void MarkdownRendererTest::structureCharactersInTextStayText() {
    // U+2029 ends a paragraph in Qt's text, and QTextDocument marks the start and end of a frame
    // with U+FDD0 and U+FDD1. Inserted as they are, they would add blocks or upset the frame
    // structure.
    const QString source = QStringLiteral("one") + QChar(0x2029) + "two" + QChar(0xFDD0) + "three" + QChar(0xFDD1)
                           + "four\n\n`co" + QChar(0x2029) + "de`\n";
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    // Each of the three becomes one replacement character, so the length of the text stays the
    // same.
    QCOMPARE(blockContaining(doc, "one").text(), QStringLiteral("one\uFFFDtwo\uFFFDthree\uFFFDfour"));
    QCOMPARE(blockContaining(doc, "co").text(), QStringLiteral("co\uFFFDde"));
    for (QTextFrame* frame : allFrames(doc))
        QVERIFY(!isDecorated(frame));
    // The two paragraphs are direct neighbours, which proves that no extra block came from the
    // characters in between.
    QCOMPARE(blockContaining(doc, "one").next(), blockContaining(doc, "co"));
}

// clang-format off
void MarkdownRendererTest::remoteAndRelativeImagesShowTheirText_data() {
    QTest::addColumn<QString>("destination");
    // The rows cover other hosts, other schemes and paths without a root. An absolute local path
    // and a file URL without a host are left to localImagesAreShown.
    QTest::newRow("https") << "https://example.com/picture.png";
    QTest::newRow("http") << "http://example.com/picture.png";
    QTest::newRow("network path") << "//example.com/picture.png";
    QTest::newRow("file on a remote host") << "file://example.com/picture.png";
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("resource") << "qrc:/icon";
    QTest::newRow("bare file name") << "picture.png";
    QTest::newRow("relative path") << "./picture.png";
    QTest::newRow("parent folder") << "../picture.png";
}
// clang-format on

// A bare file name is never looked up in any folder, not even the current one.
void MarkdownRendererTest::remoteAndRelativeImagesShowTheirText() {
    QFETCH(QString, destination);
    ImageFolder folder;
    // A real picture of that name lies in the folder that becomes the current one, so a lookup of
    // the relative names would succeed and the case would notice. Without the file it would pass
    // for the wrong reason.
    folder.path("picture.png");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.dir.path());
    const MarkdownTheme theme = MarkdownTheme::light();
    const MarkdownRendering rendering = render("Look: ![the alt text](" + destination + ") here\n", theme);
    // The current folder belongs to the whole process, so it is put back before the first check: a
    // failing check returns at once, and later cases would then run in a folder that has been
    // deleted.
    QDir::setCurrent(previous);
    const QTextDocument& doc = *rendering.document;
    QVERIFY(imagesOf(doc).isEmpty());
    // The alternative text takes the picture's place within the sentence, with the spaces around
    // it unchanged.
    QCOMPARE(blockContaining(doc, "Look").text(), QStringLiteral("Look: the alt text here"));
    QCOMPARE(formatOf(doc, "the alt text").foreground().color(), theme.secondaryText);
    QCOMPARE(rendering.widestImage, 0.0);
}

void MarkdownRendererTest::localImagesAreShown() {
    ImageFolder folder;
    // The space in the name is deliberate. It can't stand unescaped in a link destination, so the
    // path works only if %20 is decoded before the file is opened.
    const QString path = folder.path("local image.png");
    const QString fileUrl = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // The second form is an absolute path without a scheme, encoded like the URL.
    const QString encodedPath = QUrl::fromLocalFile(path).path(QUrl::FullyEncoded);
    const MarkdownRendering rendering = render("![by url](" + fileUrl + ") ![by path](" + encodedPath
                                               + ") ![missing](/no/such/file.png)\n");
    const QList<QTextImageFormat> images = imagesOf(*rendering.document);
    QCOMPARE(images.size(), 2);
    for (const QTextImageFormat& image : images) {
        // Both spellings have to lead to the same file, whatever form the name in the document
        // has.
        QCOMPARE(QUrl(image.name()).toLocalFile(), path);
        QCOMPARE(image.width(), 40.0);
        QCOMPARE(image.height(), 20.0);
    }
    QVERIFY(rendering.document->toPlainText().contains("missing"));
    QVERIFY(!rendering.document->toPlainText().contains("by url"));
    // The missing file counts for nothing; the widest picture that was found is 40 pixels.
    QCOMPARE(rendering.widestImage, 40.0);
}

void MarkdownRendererTest::wideImagesAreScaledToTheWidth() {
    ImageFolder folder;
    const QString path = folder.path("wide.png", QSize(2000, 500));
    MarkdownRenderOptions options;
    options.maxImageWidth = 500;
    const MarkdownRendering rendering = renderMarkdown("![wide](" + QUrl::fromLocalFile(path).toString() + ")\n",
                                                       MarkdownTheme::light(), options);
    const QList<QTextImageFormat> images = imagesOf(*rendering.document);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images.first().width(), 500.0);
    // The height shrinks by the same factor as the width: 500 / 2000 = 0.25, and 0.25 * 500 = 125.
    QCOMPARE(images.first().height(), 125.0);
    // This is the width before scaling, so it tells that the picture could be shown larger than
    // the 500 pixels it got.
    QCOMPARE(rendering.widestImage, 2000.0);
}

void MarkdownRendererTest::darkThemeColours() {
    const MarkdownTheme dark = MarkdownTheme::darkTheme();
    // The colours are written out here, while the other cases compare with the theme's own
    // members. This is thus the place that fails when a value in the dark theme itself changes.
    QCOMPARE(dark.background, QColor(0x18, 0x19, 0x1D));
    QCOMPARE(dark.text, QColor(0xFB, 0xFB, 0xFC));
    const MarkdownRendering rendering = render(
        "text [link](https://example.com) `code`\n\n> quote\n\n```\nblock\n```\n\n|a|\n|-|\n|b|\n", dark);
    const QTextDocument& doc = *rendering.document;
    QCOMPARE(formatOf(doc, "link").foreground().color(), QColor(0x4C, 0x8E, 0xF8));
    QCOMPARE(formatOf(doc, "code").background().color(), QColor(0x25, 0x26, 0x2A));
    QCOMPARE(formatOf(doc, "quote").foreground().color(), QColor(0x92, 0x94, 0xA0));
    QCOMPARE(framesDecoratedAs(doc, FrameDecoration::CodeBlock)
                 .value(0)
                 ->frameFormat()
                 .colorProperty(markdown_property::DecorationColor),
             QColor(0x25, 0x26, 0x2A));
    QCOMPARE(framesDecoratedAs(doc, FrameDecoration::BlockQuote)
                 .value(0)
                 ->frameFormat()
                 .colorProperty(markdown_property::DecorationColor),
             QColor(0x42, 0x44, 0x4E));
    // Row 1 is the first row of data and so a shaded one; the shading has the same colour as the
    // background of code.
    QCOMPARE(tablesOf(doc).value(0)->cellAt(1, 0).format().background().color(), QColor(0x25, 0x26, 0x2A));
}

// clang-format off
void MarkdownRendererTest::deepNesting_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("innermost");
    // Deep enough that a walk which called itself once per level would run out of stack. The cases
    // must end normally, not just show the right text.
    const int depth = 100000;
    QTest::newRow("quotes") << QString(depth, QLatin1Char('>')) + " deepest words\n" << "deepest words";
    QString items;
    for (int i = 0; i < depth; ++i)
        items += QLatin1String("- ");
    QTest::newRow("list items on one line") << items + "deepest words\n" << "deepest words";
    QString indented;
    // Each level needs two more spaces than the one before, so the source grows with the square of
    // the depth: 2,000 levels are already about 4 million spaces.
    for (int i = 0; i < 2000; ++i)
        indented += QString(2 * i, QLatin1Char(' ')) + QStringLiteral("- level %1\n").arg(i);
    QTest::newRow("indented list items") << indented << "level 1999";
    QString mixed;
    // Each round opens a quote and a list, so half the rounds give the same depth of 100,000.
    for (int i = 0; i < depth / 2; ++i)
        mixed += QLatin1String("> - ");
    QTest::newRow("quotes in list items") << mixed + "deepest words\n" << "deepest words";
    // Here it is the inline markup that nests, inside a single paragraph; the rows before it nest
    // blocks.
    QTest::newRow("emphasis") << QString(depth, QLatin1Char('*')) + "deepest words" + QString(depth, QLatin1Char('*')) + "\n"
                              << "deepest words";
    QTest::newRow("brackets") << QString(depth, QLatin1Char('[')) + "deepest words" + QString(depth, QLatin1Char(']')) + "\n"
                              << "deepest words";
}
// clang-format on

void MarkdownRendererTest::deepNesting() {
    QFETCH(QString, source);
    QFETCH(QString, innermost);
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    // Past the limit on nesting the structure may be flattened, but the text has to be there.
    QVERIFY(doc.toPlainText().contains(innermost));
    // The cap keeps frames from nesting without bound, whatever the source asks for.
    QVERIFY(decoratedFrameDepth(doc) <= markdown_metrics::maxNesting);
    int deepestList = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            deepestList = qMax(deepestList, block.textList()->format().indent());
        // Items get their indent from the list or from the block itself, so both are held to the
        // limit. The extra 1 is there because the indent of an outermost list is 1, not 0.
        QVERIFY(block.blockFormat().indent() <= markdown_metrics::maxNesting + 1);
    }
    QVERIFY(deepestList <= markdown_metrics::maxNesting + 1);
    // Still laid out and drawn as a document.
    doc.documentLayout()->documentSize();
}

void MarkdownRendererTest::emptyAndBlankInput() {
    // Besides nothing and blank lines these are openings without content: a quote, an item, a
    // fence that is never closed and a table with a header only.
    for (const QString& source : {QString(), QStringLiteral("\n\n  \n"), QStringLiteral(">"), QStringLiteral("-"),
                                  QStringLiteral("```"), QStringLiteral("|a|\n|-|")}) {
        const MarkdownRendering rendering = render(source);
        QVERIFY(rendering.document);
        QVERIFY(rendering.document->blockCount() >= 1);
    }
}

// Long documents are parsed in chunks; a link reference definition, which applies to the whole
// text and shows nothing, keeps the same text in one piece.
void MarkdownRendererTest::longDocumentsRenderAsOneWhole() {
    QFile file(QFINDTESTDATA("markdown_sample.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray sample = file.readAll();
    QByteArray source;
    // Repeats the sample until it passes 307,200 bytes. The added line end keeps the last line of
    // one copy from running into the first of the next.
    while (source.size() < 300 * 1024)
        source += sample + "\n";
    // Makes sure that the text really is cut with the sizes used in practice. A single chunk would
    // make the comparison below pass without testing anything.
    QVERIFY(markdownCutCandidates(source, MarkdownChunkSizes().first, MarkdownChunkSizes().others).size() >= 3);
    const QByteArray whole = source + "\n[unused]: /nowhere\n";
    // Even with the smallest chunk sizes there is no place to cut, as the definition could apply
    // to any part of the text. This rendering is therefore the uncut one.
    QVERIFY(markdownCutCandidates(whole, 1, 1).empty());

    const MarkdownRendering cut = render(QString::fromUtf8(source));
    const MarkdownRendering uncut = render(QString::fromUtf8(whole));
    QCOMPARE(cut.document->blockCount(), uncut.document->blockCount());
    QCOMPARE(cut.decoratedFrames.size(), uncut.decoratedFrames.size());
    // The HTML holds text, formats, lists and tables together, so one comparison covers what the
    // two counts above don't.
    QCOMPARE(cut.document->toHtml(), uncut.document->toHtml());
}

// Documents whose structures span many slices of an incremental build.
// clang-format off
void MarkdownRendererTest::incrementalBuildMakesTheSameDocument_data() {
    QTest::addColumn<QString>("source");
    QFile file(QFINDTESTDATA("markdown_sample.md"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sample = QString::fromUtf8(file.readAll());
    // The columns are aligned in three ways and the cells hold code and emphasis, so a slice can
    // end between formats, cells or rows.
    QString table = QStringLiteral("| name | value | note |\n|:--|--:|:-:|\n");
    for (int row = 0; row < 300; ++row)
        table += QStringLiteral("| row %1 | `%2` | *note* %1 |\n").arg(row).arg(row * 7);
    QString quotes;
    for (int i = 0; i < 40; ++i)
        quotes += QStringLiteral("> quoted %1\n>\n> ```\n> code %1\n> ```\n>\n> > inner **%1**\n\n---\n\n").arg(i);
    QString list;
    for (int i = 0; i < 400; ++i)
        list += QStringLiteral("%1. item *%1*\n   - nested `%1`\n").arg(i + 1);
    QTest::newRow("sample") << sample;
    QTest::newRow("sample repeated") << sample.repeated(12);
    QTest::newRow("long table") << QStringLiteral("# Table\n\n") + table + QStringLiteral("\nafter\n");
    // The two spaces after each line end keep the table inside the item, where its parts have to
    // be built within the list's indentation.
    QTest::newRow("table in list") << QStringLiteral("- item\n\n  ") + QString(table).replace("\n", "\n  ");
    QTest::newRow("quotes and rules") << quotes;
    QString code = QStringLiteral("before\n\n```\n");
    for (int line = 0; line < 50; ++line)
        code += QStringLiteral("line %1 ").arg(line).repeated(40) + QLatin1Char('\n');
    code += QStringLiteral("```\n\nafter\n");
    // A single line of 15,000 characters has no line end at which the build could pause.
    QString oneLine = QStringLiteral("```\n") + QStringLiteral("x").repeated(15'000) + QStringLiteral("\n```\n");
    QTest::newRow("empty") << QString();
    QTest::newRow("long list") << list;
    // Puts the code two levels deep, so the build has to come back to the right frame after each
    // slice.
    QTest::newRow("long code block in a quote in a list") << (QStringLiteral("- item\n\n  > ") + QString(code).replace("\n", "\n  > "));
    QTest::newRow("one very long code line") << oneLine + QStringLiteral("after\n");
}
// clang-format on

void MarkdownRendererTest::incrementalBuildMakesTheSameDocument() {
    QFETCH(QString, source);
    const MarkdownTheme theme = MarkdownTheme::light();
    MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    // The document built in one go is the reference for each comparison below.
    const MarkdownRendering whole = renderMarkdown(source, theme, options);

    IncrementalMarkdownRendering incremental(source, theme, options);
    // The document is taken before the first step and the build goes on filling it afterwards. The
    // caller owns it from here, and it has to outlive the stepping.
    const std::unique_ptr<QTextDocument> document = incremental.takeDocument();
    QVERIFY(document);
    // A budget of nothing: every slice ends after the fewest nodes a slice takes.
    // A settled decoration keeps its place: the view indexes its positions once.
    int steps = 1;
    QList<int> settledEnds;
    // step() returns true once the document is finished, so the loop ends with the last slice.
    // That slice isn't counted inside the loop, which is why the count starts at 1.
    while (!incremental.step(0)) {
        ++steps;
        const int settled = incremental.settledDecorations();
        // The number of settled frames may only grow. They are the first ones in the list of
        // decorated frames.
        QVERIFY(settled >= settledEnds.size());
        // A frame's last position moves while text is still being put into it or before it. Each
        // end noted after an earlier slice has to be the same now.
        for (int i = 0; i < settledEnds.size(); ++i)
            QCOMPARE(incremental.decoratedFrames()[i]->lastPosition(), settledEnds[i]);
        for (qsizetype i = settledEnds.size(); i < settled; ++i)
            settledEnds.append(incremental.decoratedFrames()[i]->lastPosition());
        // Ends the case if the steps stop making progress, instead of letting it hang.
        QVERIFY(steps < 1'000'000);
    }
    // Repeats the check once more after the loop, because the slice that finished the build was
    // not looked at inside it.
    for (int i = 0; i < settledEnds.size(); ++i)
        QCOMPARE(incremental.decoratedFrames()[i]->lastPosition(), settledEnds[i]);
    QVERIFY(incremental.isDone());
    // Guards the case itself: if a long source were done in a few steps, the slices would hardly
    // split any structure.
    if (source.size() > 20'000)
        QVERIFY(steps > 10);
    // Nothing can still change at the end, so each decorated frame must be settled.
    QCOMPARE(incremental.settledDecorations(), int(incremental.decoratedFrames().size()));
    QCOMPARE(document->blockCount(), whole.document->blockCount());
    QCOMPARE(allFrames(*document).size(), allFrames(*whole.document).size());
    QCOMPARE(incremental.decoratedFrames().size(), whole.decoratedFrames.size());
    QCOMPARE(document->toHtml(), whole.document->toHtml());
}

// However large the time budget, a step with a character limit stops soon after adding that
// many characters: the layout that follows a slice costs by the text it added, which the walk's
// clock never sees.
void MarkdownRendererTest::incrementalBuildKeepsToTheCharacterLimit() {
    QString source;
    for (int i = 0; i < 400; ++i)
        source += QStringLiteral("Paragraph %1 with *some* words in it, long enough to count.\n\n").arg(i);
    // 300 lines of 10 characters make 3,000 characters of code that the build adds in one go, the
    // largest overshoot this source can cause.
    source += QStringLiteral("```\n") + QStringLiteral("code line\n").repeated(300) + QStringLiteral("```\n");
    const MarkdownTheme theme = MarkdownTheme::light();
    MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    IncrementalMarkdownRendering incremental(source, theme, options);
    const std::unique_ptr<QTextDocument> document = incremental.takeDocument();
    constexpr int limit = 4096;
    // The time budget is in nanoseconds, so this is one minute per step: long enough that the
    // character limit is what stops a step, not the clock.
    constexpr qint64 minute = 60'000'000'000;
    int steps = 0; // that added something; the others found the parser behind
    int before = document->characterCount();
    bool done = false;
    // A step that adds nothing is allowed, so counting steps wouldn't reveal a build that is
    // stuck. A deadline does.
    QDeadlineTimer guard(std::chrono::minutes(2));
    while (!done) {
        done = incremental.step(minute, limit);
        const int added = document->characterCount() - before;
        before = document->characterCount();
        // The walk looks at the limit every 2048 characters or 32 nodes; the code block's 3000
        // characters go in as one node.
        QVERIFY2(added < limit + 2048 + 3100, qPrintable(QString::number(added)));
        // Adds 1 only for a step that brought text, so the empty ones don't help to pass the check
        // after the loop.
        steps += added > 0;
        QVERIFY(!guard.hasExpired());
    }
    // A step adds fewer than 4096 + 2048 + 3100 = 9244 characters by the check above, so the text
    // needs at least its length divided by the slightly larger 9296. Fewer steps would mean that
    // the limit wasn't kept.
    QVERIFY2(steps >= document->characterCount() / (limit + 5200), qPrintable(QString::number(steps)));
    QCOMPARE(document->toHtml(), renderMarkdown(source, theme, options).document->toHtml());
}

// A long table is several QTextTables, one beneath the other, with the same columns, borders
// and alternating backgrounds as one table would have.
void MarkdownRendererTest::longTablesAreSplitWithOneLook() {
    const MarkdownTheme theme = MarkdownTheme::light();
    QString source = QStringLiteral("| a | b |\n|---|---|\n");
    const int rows = 500;
    for (int row = 1; row <= rows; ++row)
        source += QStringLiteral("| %1 | word%1 |\n").arg(row);
    MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    const MarkdownRendering rendering = renderMarkdown(source, theme, options);
    QList<QTextTable*> tables;
    for (QTextFrame* frame : allFrames(*rendering.document)) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.append(table);
    }
    // Without several parts there would be nothing to compare.
    QVERIFY(tables.size() > 2);
    int total = 0;
    for (QTextTable* table : tables) {
        // With at most 64 rows each, the 501 rows including the header need at least eight parts.
        QVERIFY(table->rows() <= 64);
        QCOMPARE(table->columns(), 2);
        // The parts are separate tables to Qt, which would give each one widths from its own
        // cells. Equal constraints are what keeps the columns in line from part to part.
        QCOMPARE(table->format().columnWidthConstraints(), tables.front()->format().columnWidthConstraints());
        QCOMPARE(table->format().columnWidthConstraints().size(), 2);
        // `total` runs on through all parts and is the row number in the source table, with the
        // header as 0. The checks inside use it and not `row`, which starts again in each part.
        for (int row = 0; row < table->rows(); ++row, ++total) {
            const QTextTableCell cell = table->cellAt(row, 1);
            const QString text = rendering.document->findBlock(cell.firstPosition()).text();
            QCOMPARE(text, total == 0 ? QStringLiteral("b") : QStringLiteral("word%1").arg(total));
            const bool shaded = cell.format().background().style() != Qt::NoBrush;
            // The stripes follow the row number in the whole table. Shading that started anew with
            // each part could put two rows of the same colour next to each other.
            QCOMPARE(shaded, total % 2 == 1);
            const bool bold = formatOf(*rendering.document, text).fontWeight() > QFont::Normal;
            // Only the first part has a header row; it isn't repeated at the top of the others.
            QCOMPARE(bold, total == 0);
        }
    }
    QCOMPARE(total, rows + 1);

    // Laid out, the parts line up: same left edge and width, each one starting where the
    // previous one ends (their borders overlapping).
    rendering.document->setTextWidth(632);
    QAbstractTextDocumentLayout* layout = rendering.document->documentLayout();
    QRectF previous;
    for (QTextTable* table : tables) {
        const QRectF rect = layout->frameBoundingRect(table);
        // The first part has nothing above it to line up with, which the empty rectangle tells.
        if (!previous.isNull()) {
            QCOMPARE(rect.left(), previous.left());
            QCOMPARE(rect.width(), previous.width());
            QVERIFY(qAbs(rect.top() - previous.bottom()) <= 1.5);
        }
        previous = rect;
    }
}

// The widest cells of a long table come late, far below its first part: every part has the
// columns those cells need, and no cell breaks a word while the table could be wider. Laid out
// at a width that holds every cell on one line, no cell wraps; squeezed, lines break between
// words only; narrower than its longest words, the table keeps them whole and is wider.
// clang-format off
void MarkdownRendererTest::aLongTableTakesTheWidthsOfItsWidestCells_data() {
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("oneLine");
    QTest::addColumn<bool>("widerThanView");
    // The three widths are the three situations in turn. At 900 no cell may wrap, at 380 cells may
    // wrap between words, and at 120 even that isn't enough and the table grows beyond the view.
    QTest::newRow("room for every cell") << qreal(900) << true << false;
    QTest::newRow("squeezed") << qreal(380) << false << false;
    QTest::newRow("narrower than the longest words") << qreal(120) << false << true;
}
// clang-format on

void MarkdownRendererTest::aLongTableTakesTheWidthsOfItsWidestCells() {
    QFETCH(qreal, width);
    QFETCH(bool, oneLine);
    QFETCH(bool, widerThanView);
    const MarkdownTheme theme = MarkdownTheme::light();
    QString source = QStringLiteral("| # | code | words |\n|--:|:-:|---|\n");
    for (int row = 1; row <= 3000; ++row) {
        // One row, far below the first part, holds the widest cell. Widths taken from the first
        // rows alone would be too small for it.
        const QString words = row == 2500 ? QStringLiteral("a few more words, only in this one row far down")
                                          : QStringLiteral("some *words* in row %1").arg(row);
        source += QStringLiteral("| %1 | `row%1` | %2 |\n").arg(row).arg(words);
    }
    MarkdownRenderOptions options;
    options.maxImageWidth = width;
    const MarkdownRendering rendering = renderMarkdown(source, theme, options);
    QTextDocument& document = *rendering.document;
    // The page padding on both sides comes off the text width again, so the space left for the
    // table is exactly `width`.
    document.setTextWidth(width + 2 * markdown_metrics::pagePadding);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QList<QTextTable*> tables;
    for (QTextFrame* frame : allFrames(document)) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            tables.append(table);
    }
    QVERIFY(tables.size() > 10);
    qreal tableWidth = 0;
    for (QTextTable* table : tables) {
        QCOMPARE(table->format().columnWidthConstraints(), tables.front()->format().columnWidthConstraints());
        const QRectF rect = layout->frameBoundingRect(table);
        if (tableWidth == 0)
            tableWidth = rect.width();
        // Applies to parts with short cells too: they have to be as wide as the part with the long
        // row.
        QCOMPARE(rect.width(), tableWidth);
        for (int row = 0; row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                const QTextBlock block = document.findBlock(table->cellAt(row, column).firstPosition());
                const QTextLayout* lines = block.layout();
                QVERIFY(lines && lines->lineCount() >= 1);
                if (oneLine)
                    QVERIFY2(lines->lineCount() == 1, qPrintable(block.text()));
                // Begins with the second line, as the first one starts at no break. The character
                // before a line's start is the last of the line above, so a space there means that
                // the break lies between words.
                for (int line = 1; line < lines->lineCount(); ++line) {
                    const int start = lines->lineAt(line).textStart();
                    QVERIFY2(block.text().at(start - 1) == u' ',
                             qPrintable(QStringLiteral("\"%1\" broken at %2").arg(block.text()).arg(start)));
                }
            }
        }
    }
    // The tolerance of one pixel covers rounding of the column widths, so a table that just fits
    // isn't taken for one that sticks out.
    QCOMPARE(tableWidth > width + 1, widerThanView);
}

// Documents cut into the smallest chunks give the document that their whole text's tree gives:
// a table continued from the chunk before goes on as the same table, in parts of the same rows.
// clang-format off
void MarkdownRendererTest::chunkedBuildMakesTheSameDocument_data() {
    QTest::addColumn<QString>("source");
    // A lower bound on the number of trees, so a row fails if its source is no longer cut as often
    // as it needs to be to test anything.
    QTest::addColumn<int>("chunks"); // at least
    QString table = QStringLiteral("| name | value | note |\n|:--|--:|:-:|\n");
    for (int row = 1; row < 1000; ++row)
        table += QStringLiteral("| row %1 | `%2` | *note* %1 |\n").arg(row).arg(row * 7);
    QString narrow = QStringLiteral("| a |\n|---|\n");
    for (int row = 1; row < 200; ++row)
        narrow += QStringLiteral("| %1 |\n").arg(row);
    QTest::newRow("long table") << QStringLiteral("# Table\n\n") + table + QStringLiteral("\nafter\n") << 20;
    QTest::newRow("long table to the end") << table << 20;
    // A new table follows a finished one after a blank line. It must start with its own header and
    // shading and must not be taken for the old table going on.
    QTest::newRow("tables back to back") << narrow + QStringLiteral("\n") + narrow + QStringLiteral("\n") + narrow << 6;
    // The list begins right under the last row, so the table ends without a blank line and the
    // next chunk can start with something other than a row.
    QTest::newRow("table, then a list without a blank line") << narrow + QStringLiteral("| 200 |\n- item\n") << 2;
    // 100 columns: parts of 16 rows, and a cut after any multiple of them from the second on.
    QString wide = QStringLiteral("| h ").repeated(100) + QStringLiteral("|\n") + QStringLiteral("|:-:").repeated(100)
                   + QStringLiteral("|\n");
    for (int row = 1; row < 100; ++row)
        wide += QStringLiteral("| %1 ").arg(row).repeated(100) + QStringLiteral("|\n");
    QTest::newRow("a wide table is cut more often") << wide + QStringLiteral("\nafter\n") << 5;
    QString lists;
    QString nesting;
    for (int i = 0; i < 60; ++i) {
        // A change from bullets to numbers starts a new list even without a blank line, and so
        // gives the parser a place to cut.
        lists += QStringLiteral("- bullet %1\n- bullet\n1. number *%1*\n").arg(i);
        // Six levels, each indented by two more spaces. The quote after them brings the build back
        // to the outermost level before the next round starts.
        for (int depth = 0; depth < 6; ++depth)
            nesting += QString(2 * depth, QLatin1Char(' ')) + QStringLiteral("- nested %1\n").arg(i);
        nesting += QStringLiteral("\n> quoted %1\n>> deeper\n\n").arg(i);
    }
    QTest::newRow("lists of two kinds") << lists << 60;
    QString tight;
    QString loose;
    for (int i = 1; i <= 300; ++i) {
        tight += QStringLiteral("%1. item *%1*\n   - nested `%1`\n").arg(i);
        loose += QStringLiteral("- item %1\n\n  more of %1\n").arg(i);
    }
    QTest::newRow("one long tight list") << tight << 100;
    QTest::newRow("one long loose list") << loose << 100;
    // The list is the same as in the tight row but lies in a quote. One chunk is all that is asked
    // for here.
    QTest::newRow("a long list in a quote is not cut") << QString(tight).replace("\n", "\n> ").prepend("> ") << 1;
    QTest::newRow("deep nesting") << nesting << 60;
}
// clang-format on

void MarkdownRendererTest::chunkedBuildMakesTheSameDocument() {
    QFETCH(QString, source);
    QFETCH(int, chunks);
    const QByteArray utf8 = source.toUtf8();
    const MarkdownTheme theme = MarkdownTheme::light();
    MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    int trees = 0;
    const auto build = [&](MarkdownChunkSizes sizes) {
        // Parsing on the calling thread makes the trees arrive in a fixed order of calls, so the
        // counter in the lambda below needs no lock.
        ChunkedMarkdownParser parser(utf8, sizes, ChunkedMarkdownParser::Threading::SameThread,
                                     &markdown_builder::prepareLiteral);
        markdown_builder::DocumentBuilder builder(theme, options);
        trees = 0;
        // The builder asks for one tree after another until it gets a null pointer. That last
        // answer isn't a tree and isn't counted.
        return builder.build([&] {
            cmark_node* root = parser.next();
            trees += root != nullptr;
            return root;
        });
    };
    // A first chunk larger than the source leaves nothing to cut, so this build works from a
    // single tree, as the next check confirms. It has to run before the chunked one, because
    // `trees` is set back by each build.
    const MarkdownRendering whole = build({utf8.size() + 1, utf8.size() + 1});
    QCOMPARE(trees, 1);
    // A size of one byte makes the parser cut wherever it may.
    const MarkdownRendering chunked = build({1, 1});
    QVERIFY2(trees >= chunks, qPrintable(QString::number(trees)));
    QCOMPARE(chunked.document->blockCount(), whole.document->blockCount());
    QCOMPARE(allFrames(*chunked.document).size(), allFrames(*whole.document).size());
    QCOMPARE(chunked.decoratedFrames.size(), whole.decoratedFrames.size());
    QCOMPARE(chunked.document->toHtml(), whole.document->toHtml());
}

// A rendering in pages: every page but the last reaches the page size, ends between two top-level
// blocks, and the pages together hold the blocks of the one document in order; pages after the
// first join the one above without a top margin of their own.
// clang-format off
void MarkdownRendererTest::pagesHoldTheBlocksOfTheOneDocument_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("minimumPages");
    QTest::addColumn<int>("minimumJoins"); // pages that end inside a table or list
    // Sections that the parser may cut before each heading, into chunks of 64 KB.
    QString sections;
    // The single arg(i) fills the number into each place of the section, so any block tells which
    // section it comes from.
    for (int i = 0; i < 2000; ++i) {
        sections += QStringLiteral("## Heading %1\n\nSome *emphasis* and `code` %1.\n\n```\ncode %1\n```\n\n"
                                   "> quote %1\n\n- item %1\n  - nested\n\n| a | b |\n|---|---|\n| %1 | x |\n\n").arg(i);
    }
    // A table and lists that the parser cuts between rows and items: a page that ends where they
    // go on hands them to the next one, which must not start them anew (a header row, shading
    // from the first row, numbers from the start, no space above the first item).
    QString table = QStringLiteral("| name | value | note |\n|:--|--:|:-:|\n");
    for (int row = 1; row < 6000; ++row)
        table += QStringLiteral("| row %1 | `%2` | *note* %1 |\n").arg(row).arg(row * 7);
    QString list;
    for (int item = 1; item < 6000; ++item)
        list += QStringLiteral("%1. item *%1* `%1`\n").arg(item);
    QString loose;
    for (int item = 1; item < 4000; ++item)
        loose += QStringLiteral("- loose item %1\n\n  more of item %1\n\n").arg(item);
    // The numbers are the fewest pages and the fewest joins. Sections always leave a cut between
    // whole structures, so no join is asked for there.
    QTest::newRow("sections") << sections << 4 << 0;
    QTest::newRow("one long table, then one long list")
        << "# Table\n\n" + table + "\n# List\n\n" + list + "# End\n" << 4 << 5;
    QTest::newRow("one long loose list") << loose << 2 << 1;
    // The blob has no space to break at and the words have thousands, together some 65,000
    // characters. Pages of 2,000 characters can only come about if the paragraphs themselves are
    // split.
    QTest::newRow("long paragraphs between others")
        << "# Blob\n\n" + blob(30000) + "\n\nBetween.\n\n" + manyWords(4000) + "\n\n## End\n\nLast words.\n" << 8 << 0;
}
// clang-format on

void MarkdownRendererTest::pagesHoldTheBlocksOfTheOneDocument() {
    QFETCH(QString, source);
    QFETCH(int, minimumPages);
    QFETCH(int, minimumJoins);
    const MarkdownTheme theme = MarkdownTheme::light();
    MarkdownRenderOptions options;
    options.maxImageWidth = 600;
    const MarkdownRendering whole = renderMarkdown(source, theme, options);
    struct Block {
        QString description;    // its text, the weight it starts in, its list marker and background
        qreal top = 0;          // in the document, once laid out
        bool continued = false; // a table cell or list item
    };
    const auto blocksOf = [&options](QTextDocument& document, bool laidOut) {
        // The same text width for the pages and for the one document; otherwise lines would wrap
        // differently and the positions couldn't be compared.
        if (laidOut)
            document.setTextWidth(options.maxImageWidth + 2 * markdown_metrics::pagePadding);
        std::vector<Block> blocks;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            // Blocks without text are left out, since the number of empty ones around frames may
            // differ between the pages and the one document.
            if (block.text().trimmed().isEmpty())
                continue;
            // The weight tells a header row from a row of data: a page that began with a false
            // header would have the right text but the wrong weight.
            const int weight = block.begin().fragment().charFormat().fontWeight();
            // The marker Qt draws: none where the block says so (numbers in the text, task boxes).
            const QTextBlockFormat format = block.blockFormat();
            // Repeats Qt's own rule for drawing a marker, so the description has what the reader
            // sees. Without it, each numbered item would count as having two numbers.
            const bool drawsMarker = block.textList()
                                     && !(format.hasProperty(QTextFormat::ListStyle)
                                          && format.intProperty(QTextFormat::ListStyle)
                                                 == QTextListFormat::ListStyleUndefined);
            const QString marker = drawsMarker ? block.textList()->itemText(block) : QString();
            // The cast gives null for a block that isn't directly in a table cell. Such a block is
            // described without a background.
            auto* table = qobject_cast<QTextTable*>(QTextCursor(block).currentFrame());
            const QBrush background = table ? table->cellAt(block.position()).format().background() : QBrush();
            Block entry;
            entry.description = QStringLiteral("%1 | %2 | %3 | %4")
                                    .arg(block.text())
                                    .arg(weight)
                                    .arg(marker,
                                         background.style() == Qt::NoBrush ? QString() : background.color().name());
            entry.top = laidOut ? document.documentLayout()->blockBoundingRect(block).top() : 0;
            // Cells and items are the blocks a page can start with when it goes on with a table or
            // list, which is checked for the first block after each join.
            entry.continued = table || block.textList();
            blocks.push_back(entry);
        }
        return blocks;
    };
    const auto descriptions = [](const std::vector<Block>& blocks) {
        QStringList texts;
        for (const Block& block : blocks)
            texts.append(block.description);
        return texts;
    };

    constexpr qsizetype pageCharacters = 2000;
    IncrementalMarkdownRendering paged(source, theme, options, pageCharacters);
    std::vector<std::unique_ptr<QTextDocument>> pages;
    // Has as many entries as there are pages: one is added at each page end and a final `false`
    // after the loop.
    std::vector<bool> continues; // per page: whether the next one goes on with its table or list
    pages.push_back(paged.takeDocument());
    int steps = 0;
    // A false result means either that the slice is over or that the page is full. The body has to
    // tell the two apart, and startNextPage() must be called before the build can go on past a
    // full page.
    while (!paged.step(0)) {
        QVERIFY(++steps < 1'000'000);
        if (paged.isPageDone()) {
            QVERIFY(!paged.isDone());
            QVERIFY(pages.back()->characterCount() >= pageCharacters);
            // Has to be asked before startNextPage(), which clears the answer, as the check below
            // it shows.
            continues.push_back(paged.pageContinues());
            paged.startNextPage();
            QVERIFY(!paged.isPageDone());
            QVERIFY(!paged.pageContinues());
            // Each page is a document of its own. It can be taken as soon as the page has been
            // started and is filled by the steps that follow.
            pages.push_back(paged.takeDocument());
        }
    }
    QVERIFY(paged.isDone());
    // The last page has none after it that could go on with anything. This also makes the two
    // vectors equally long.
    continues.push_back(false);
    QVERIFY(int(pages.size()) >= minimumPages);
    QStringList texts;
    for (size_t i = 0; i < pages.size(); ++i) {
        const QTextFrameFormat root = pages[i]->rootFrame()->frameFormat();
        // A later page has its first block's space above it (checked below).
        if (i == 0)
            QCOMPARE(root.topMargin(), markdown_metrics::pagePadding);
        QCOMPARE(root.bottomMargin(), 0.0); // the stack of pages ends with the padding
        texts += descriptions(blocksOf(*pages[i], false));
    }
    // Compares text, weight, marker and background in document order, so a block that is lost,
    // repeated, renumbered or shaded differently at a page end fails here before any positions are
    // measured.
    QCOMPARE(texts, descriptions(blocksOf(*whole.document, false)));

    // Laid out and shown one right below the other, the pages place every block where one
    // document does, also where a page goes on with the table or list above, or starts with a
    // heading.
    const std::vector<Block> wholeBlocks = blocksOf(*whole.document, true);
    size_t index = 0;
    // The height of the pages above, added up as the loop goes through them, turns a position on a
    // page into one in the whole stack.
    qreal pageTop = 0;
    qreal lastTop = 0;
    int joins = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::vector<Block> blocks = blocksOf(*pages[i], true);
        QVERIFY(!blocks.empty());
        if (i > 0 && continues[i - 1]) {
            QVERIFY(blocks.front().continued);
            ++joins;
        }
        for (size_t b = 0; b < blocks.size(); ++b, ++index) {
            const qreal top = pageTop + blocks[b].top;
            // Compares the distance from the block before, not the position itself. Page heights
            // are rounded up, so absolute positions would drift by up to a pixel per page, while
            // each single distance stays within one.
            if (index > 0) {
                const qreal step = top - lastTop;
                const qreal wholeStep = wholeBlocks[index].top - wholeBlocks[index - 1].top;
                QVERIFY2(qAbs(step - wholeStep) < 1,
                         qPrintable(QStringLiteral("page %1, block %2 (%3): %4 below the one before, not %5")
                                        .arg(i + 1)
                                        .arg(b)
                                        .arg(blocks[b].description)
                                        .arg(step)
                                        .arg(wholeStep)));
            }
            lastTop = top;
        }
        // As MarkdownPages shows it: whole pixels.
        pageTop += std::ceil(pages[i]->documentLayout()->documentSize().height());
    }
    // Shows that the source really did end pages inside tables or lists, the situation these rows
    // are made for.
    QVERIFY2(joins >= minimumJoins, qPrintable(QString::number(joins)));
}

// clang-format off
void MarkdownRendererTest::aLongParagraphGoesOnInBoundedBlocks_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<bool>("cutsAtSpaces");
    const QString words = manyWords(9000);
    // The two calls give equal texts. At 4,096 characters to a block, 60,000 need at least 60000 /
    // 4096 = 14 continuations.
    QTest::newRow("one line without spaces") << blob(60000) << blob(60000) << false;
    QTest::newRow("words") << words << words << true;
    // Each line end is a soft break and turns into a space, except the last, which ends the
    // paragraph: 24,999 times "a " and a final "a". These are many tiny pieces of text instead of
    // one long one.
    QTest::newRow("one-letter lines") << QStringLiteral("a\n").repeated(25000)
                                      << QStringLiteral("a ").repeated(24999) + QLatin1Char('a') << true;
    // Each of these characters takes two units in a QString, so a cut at a fixed count could fall
    // between the halves and destroy one.
    QTest::newRow("characters outside the BMP") << QStringLiteral("\U0001F600").repeated(20000)
                                                << QStringLiteral("\U0001F600").repeated(20000) << false;
    // The cuts fall inside the emphasis, so the format has to go on into the next block and still
    // end before " after.".
    QTest::newRow("inside strong emphasis") << "Before **" + words + "** after." << "Before " + words + " after."
                                            << true;
    // The second item shows that the list is taken up again after blocks that are not part of it.
    QTest::newRow("in a list item") << "- " + words + "\n- next" << words + "\nnext" << true;
    QTest::newRow("in a quote") << "> " + words << words << true;
    QTest::newRow("in a heading") << "# " + blob(20000) << blob(20000) << false;
}
// clang-format on

// A paragraph of any length is laid out a block of bounded length at a time: its text goes on
// in further blocks, which look like the paragraph going on and join it again as plain text.
void MarkdownRendererTest::aLongParagraphGoesOnInBoundedBlocks() {
    QFETCH(QString, source);
    QFETCH(QString, plainText);
    QFETCH(bool, cutsAtSpaces);
    const MarkdownRendering rendering = render(source);
    const QTextDocument& doc = *rendering.document;
    // Blocks of other structures (list items, frames) stay apart, each by at least a line break.
    static const QRegularExpression breaks(QStringLiteral("\n+"));
    QCOMPARE(renderedPlainText(doc).trimmed().replace(breaks, QStringLiteral("\n")), plainText);

    int pieces = 0;
    int inLists = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // The bound holds for all blocks, also the first of a paragraph, since the layout works on
        // one whole block at a time.
        QVERIFY2(text.size() <= 4096, qPrintable(QString::number(text.size())));
        const bool continues = block.blockFormat().boolProperty(markdown_property::ContinuesParagraph);
        if (!continues)
            continue;
        ++pieces;
        QVERIFY(!text.isEmpty());
        // A low surrogate in front would mean that the other half of the character was left at the
        // end of the block before.
        QVERIFY(!text.front().isLowSurrogate());
        QCOMPARE(block.blockFormat().topMargin(), 0.0);
        // A long heading counts as one heading: its later blocks have level 0, so they don't
        // appear as headings of their own.
        QCOMPARE(block.blockFormat().headingLevel(), 0);
        QVERIFY(!block.textList()); // one list marker, on the first block
        QTextBlock before = block.previous();
        while (before.isValid() && before.text().isEmpty()) // frame boundaries between sections
            before = before.previous();
        QVERIFY(before.isValid());
        // In text with spaces the cut comes after a space, which stays at the end of the earlier
        // block. Joining the blocks again needs nothing added between them.
        if (cutsAtSpaces)
            QVERIFY2(before.text().endsWith(QLatin1Char(' ')), qPrintable(before.text().right(20)));
        if (before.textList())
            ++inLists;
        // Indented as the paragraph it goes on with.
        const auto indentOf = [](const QTextBlock& b) {
            // A list's indent and a block's indent add up to what is seen. A continuation is in no
            // list and so has to carry the full amount itself to line up with the item's text.
            return b.blockFormat().indent() + (b.textList() ? b.textList()->format().indent() : 0);
        };
        // `before` can itself be a continuation, so this compares each block with its neighbour
        // and passes the right indent along the chain.
        QCOMPARE(indentOf(block), indentOf(before));
    }
    QVERIFY2(pieces >= plainText.size() / 4096, qPrintable(QString::number(pieces)));
    // Only the first continuation can come directly after the list item; the others follow a
    // continuation, which is in no list.
    QVERIFY(inLists <= 1);

    // The same from the build a slice at a time.
    IncrementalMarkdownRendering incremental(source, MarkdownTheme::light());
    std::unique_ptr<QTextDocument> built = incremental.takeDocument();
    // The limit of 100 characters is far below the size of a block, so the build has to pause in
    // the middle of blocks and must still cut the paragraph in the same places.
    for (int steps = 0; !incremental.step(0, 100); ++steps)
        QVERIFY(steps < 1'000'000);
    QCOMPARE(built->toHtml(), doc.toHtml());
}

// On pages, a long paragraph ends a page once the page is full and goes on on the next one: no
// page holds much more than a page's worth, and the pages' text is the paragraph's.
void MarkdownRendererTest::aLongParagraphGoesOnOnTheNextPage() {
    // 400,000 characters without a space, far more than fit on one page. At 32,768 to a page they
    // need at least 12.
    const QString line = blob(400000);
    const QString source = "# Title\n\n" + line + "\n\nThe end.\n";
    constexpr qsizetype pageCharacters = 32 * 1024;
    IncrementalMarkdownRendering paged(source, MarkdownTheme::light(), {}, pageCharacters);
    std::vector<std::unique_ptr<QTextDocument>> pages;
    pages.push_back(paged.takeDocument());
    // Two milliseconds and 4,096 characters per step, whichever is reached first.
    for (int steps = 0; !paged.step(2'000'000, 4096); ++steps) {
        QVERIFY(steps < 1'000'000);
        if (paged.isPageDone()) {
            paged.startNextPage();
            pages.push_back(paged.takeDocument());
        }
    }
    QVERIFY(pages.size() >= size_t(line.size() / pageCharacters));
    QString text;
    for (size_t i = 0; i < pages.size(); ++i) {
        // A page may go over its size by one step's 4,096 characters and a small allowance for
        // what surrounds the text, 36,928 in all. A paragraph put in whole would break this at
        // once.
        QVERIFY2(pages[i]->characterCount() <= pageCharacters + 4096 + 64, qPrintable(QString::number(i)));
        // Empty blocks at the start of a page aren't what it goes on with, so they are passed over
        // to reach the first text.
        QTextBlock first = pages[i]->firstBlock();
        while (first.isValid() && first.text().isEmpty())
            first = first.next();
        // Holds for the last page too: the end of the long paragraph comes first there, and only
        // then the closing one.
        if (i > 0) {
            // A page that goes on with the paragraph starts with it, at its top.
            QVERIFY(first.blockFormat().boolProperty(markdown_property::ContinuesParagraph));
            QCOMPARE(pages[i]->rootFrame()->frameFormat().topMargin(), 0.0);
        }
        text += renderedPlainText(*pages[i]);
    }
    // Nothing lost or repeated where a page ends; the line breaks are those between pages.
    text.remove(QLatin1Char('\n'));
    QCOMPARE(text, "Title" + line + "The end.");
}

void MarkdownRendererTest::aWideTableKeepsItsWordsWhole_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("minimumParts");
    // With 40 columns the four rows fit into one part, so one is the minimum. The table is still
    // wider than the view.
    QTest::newRow("40 columns") << 40 << 1;
    QTest::newRow("2,000 columns, a part per row") << 2000 << 4;
}

// A table with more columns than fit the view keeps every column at least as wide as its longest
// word, and is wider than the view instead; a table of very many columns is made of parts of
// fewer rows, which all share the widths.
void MarkdownRendererTest::aWideTableKeepsItsWordsWhole() {
    QFETCH(int, columns);
    QFETCH(int, minimumParts);
    QString source;
    for (int c = 0; c < columns; ++c)
        source += QStringLiteral("| head%1 ").arg(c);
    source += "|\n" + QStringLiteral("|---").repeated(columns) + "|\n";
    for (int row = 0; row < 3; ++row) {
        // The second word gets from 0 to 6 letters m, changing from column to column, so the
        // longest words differ in width and equal columns wouldn't do.
        for (int c = 0; c < columns; ++c)
            source += QStringLiteral("| word%1x%2 and%3 ").arg(row).arg(c).arg(QString(c % 7, QLatin1Char('m')));
        source += "|\n";
    }
    constexpr qreal width = 600;
    MarkdownRenderOptions options;
    options.maxImageWidth = width;
    const MarkdownRendering rendering = renderMarkdown(source, MarkdownTheme::light(), options);
    QTextDocument& document = *rendering.document;
    document.setTextWidth(width + 2 * markdown_metrics::pagePadding);
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QList<QTextTable*> tables = tablesOf(document);
    QVERIFY(tables.size() >= minimumParts);
    int rows = 0;
    for (QTextTable* table : tables) {
        QCOMPARE(table->columns(), columns);
        // Compared with the last part, so the first one, which holds only the header where each
        // row is a part, must know the widths of the rows below it.
        QCOMPARE(table->format().columnWidthConstraints(), tables.back()->format().columnWidthConstraints());
        QVERIFY(layout->frameBoundingRect(table).width() > width);
        rows += table->rows();
        // A sample of the columns is enough for 2,000 of them.
        for (int row = 0; row < table->rows(); ++row) {
            // Takes about 50 columns: each one for 40 columns, as 40 / 50 gives 0 and the step is
            // raised to 1, and each 40th for 2,000.
            for (int column = 0; column < columns; column += qMax(1, columns / 50)) {
                const QTextBlock block = document.findBlock(table->cellAt(row, column).firstPosition());
                const QTextLayout* lines = block.layout();
                QVERIFY(lines && lines->lineCount() >= 1);
                for (int line = 1; line < lines->lineCount(); ++line) {
                    const int start = lines->lineAt(line).textStart();
                    // A cell may wrap after the space between its two words but not within either
                    // of them, which would mean that its column is too narrow.
                    QVERIFY2(block.text().at(start - 1) == u' ',
                             qPrintable(QStringLiteral("\"%1\" broken at %2").arg(block.text()).arg(start)));
                }
            }
        }
    }
    // The header and three rows of data. The sum over the parts shows that none was lost and that
    // the header isn't repeated in the parts below the first.
    QCOMPARE(rows, 4);
}

// Supplies main() with the application object that fonts and text layout need. The include after
// it brings in the generated meta-object code, which has to be compiled here because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(MarkdownRendererTest)
#include "markdown_renderer_test.moc"
