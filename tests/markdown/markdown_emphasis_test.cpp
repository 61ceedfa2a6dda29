// How the matches of a search are found in rendered text, and how they show in the rendering.
#include "markdown_test_support.h"

#include "document/text_search.h"
#include "markdown/search_emphasis.h"

#include <QApplication>
#include <QTest>
#include <QTextFragment>

using namespace orvantel;
using namespace orvantel::test;

// Checks search matching at two levels. Two of the tests cut plain strings with forEachSearchRun,
// by way of marked(), and compare the result with hand-written strings or with one built from
// TextSearch's own match list. The other two render Markdown through renderWithSearch() and
// inspect the character formats of the resulting document, one of them against a rendering made
// without a search. The tests share no state, so rows can be added or reordered freely.
class MarkdownEmphasisTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its "_data" twin by name and runs the slot once for each row, so
    // the two must be renamed together.
    void wrapsEveryMatch_data();
    void wrapsEveryMatch();
    void marksTheSameMatchesAsTheEditor_data();
    void marksTheSameMatchesAsTheEditor();
    void matchesLeaveTheRenderedTextAlone_data();
    void matchesLeaveTheRenderedTextAlone();
    void matchInTextRendersStrong();
};

namespace {

// The text with each match, as forEachSearchRun cuts it, between "**" markers.
QString marked(const QString& text, const QString& search) {
    const TextSearch finder(search);
    QString result;
    // The callback gets the unmatched pieces as well as the matches, in text order, so joining
    // them must give back the whole text with only the markers added.
    forEachSearchRun(text, finder, [&result](QStringView piece, bool match) {
        if (match)
            result += QLatin1String("**") + piece.toString() + QLatin1String("**");
        else
            result += piece;
    });
    return result;
}

// Uses the same light theme as the rendering without a search, so that only the search options can
// make the two differ. The tests compare against this mark colour literally, so change it in both
// places.
MarkdownRendering renderWithSearch(const QString& source, const QString& search) {
    MarkdownRenderOptions options;
    options.search = search;
    options.searchMark = QColor(0xFF, 0xCC, 0x00);
    return renderMarkdown(source, MarkdownTheme::light(), options);
}

} // namespace

// clang-format off
void MarkdownEmphasisTest::wrapsEveryMatch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lower-case search keeps each occurrence's case")
        << "Apple pie, apple tart, APPLE juice" << "apple"
        << "**Apple** pie, **apple** tart, **APPLE** juice";
    QTest::newRow("a dot matches only a dot") << "a.b axb a.b" << "a.b" << "**a.b** axb **a.b**";
    QTest::newRow("parentheses are wrapped with the match") << "call f(x) now" << "(x)"
                                                            << "call f**(x)** now";
    // Read as a regular expression, "a+b" would match "aab" and miss the literal "a+b".
    QTest::newRow("pattern characters are literal") << "a+b aab [x] a|b" << "a+b" << "**a+b** aab [x] a|b";
    QTest::newRow("brackets are literal") << "[x] x" << "[x]" << "**[x]** x";
    QTest::newRow("backslash is literal") << "C:\\dir\\file" << "\\" << "C:**\\**dir**\\**file";
    // One matched asterisk between two markers makes five in a row.
    QTest::newRow("asterisks in the search") << "a*b" << "*" << "a*****b";
    QTest::newRow("empty search leaves the text unchanged") << "Some *text*" << "" << "Some *text*";
    QTest::newRow("no match leaves the text unchanged") << "Some text" << "zebra" << "Some text";
    // Matches start at 0 and 2; the closing marker of the first meets the opening marker of the
    // second, hence four asterisks in the middle.
    QTest::newRow("two letters in a run of four give two pairs") << "aaaa" << "aa" << "**aa****aa**";
    QTest::newRow("matches do not overlap, odd run") << "aaa" << "aa" << "**aa**a";
    QTest::newRow("match at both ends") << "end to end" << "end" << "**end** to **end**";
    // The emoji takes two UTF-16 units, and both must land inside the markers; a cut between them
    // would leave broken halves.
    QTest::newRow("surrogate pair") << QStringLiteral("smile 😀 here 😀") << QStringLiteral("😀")
                                    << QStringLiteral("smile **😀** here **😀**");
    QTest::newRow("text around surrogate pairs") << QStringLiteral("😀ab😀") << "ab"
                                                 << QStringLiteral("😀**ab**😀");
    // These two letters differ only in case and share their first UTF-16 unit, so case must be
    // folded by whole code point, not unit by unit.
    QTest::newRow("case beyond the basic plane") << QStringLiteral("\U00010400 and \U00010428")
                                                 << QStringLiteral("\U00010428")
                                                 << QStringLiteral("**\U00010400** and **\U00010428**");
    QTest::newRow("search longer than the text") << "ab" << "abc" << "ab";
}
// clang-format on

void MarkdownEmphasisTest::wrapsEveryMatch() {
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, expected);
    const QString result = marked(text, search);
    QCOMPARE(result, expected);
    // Two matches give four markers of two asterisks each. The row is picked by its expected
    // string, so editing that string in the table disables this check.
    if (expected == QLatin1String("**aa****aa**"))
        QCOMPARE(result.count(QLatin1Char('*')), 8);
}

// clang-format off
void MarkdownEmphasisTest::marksTheSameMatchesAsTheEditor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::newRow("mixed case") << "Find FIND find fInD" << "find";
    // Seven letters hold three pairs, at 0, 2 and 4, and one letter is left over.
    QTest::newRow("runs") << "xxxxxxx" << "xx";
    QTest::newRow("accented capitals") << QStringLiteral("Éclair éclair ÉCLAIR") << QStringLiteral("éclair");
    QTest::newRow("markdown punctuation") << "**bold** _x_ `c`" << "*";
}
// clang-format on

// Each wrapped piece sits exactly where the shared search finds a match.
void MarkdownEmphasisTest::marksTheSameMatchesAsTheEditor() {
    QFETCH(QString, text);
    QFETCH(QString, search);
    const QList<TextMatch> matches = TextSearch(search).all(text);
    // With no matches both sides would be the unchanged text, and the comparison would prove
    // nothing.
    QVERIFY(!matches.isEmpty());
    QString expected;
    // End of the last match copied so far. In "Find FIND" the first match leaves it at 4, so the
    // second, at 5, first copies the one space between them. This relies on matches that are in
    // order and do not overlap.
    qsizetype copied = 0;
    for (const TextMatch& match : matches) {
        expected += text.mid(copied, match.position - copied);
        expected += QLatin1String("**") + text.mid(match.position, match.length) + QLatin1String("**");
        copied = match.position + match.length;
    }
    expected += text.mid(copied);
    QCOMPARE(marked(text, search), expected);
}

// clang-format off
void MarkdownEmphasisTest::matchesLeaveTheRenderedTextAlone_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("match"); // text of the fragment that holds a match
    QTest::addColumn<bool>("marked");   // shown by the mark colour, not by strong emphasis
    QTest::newRow("fenced code") << "Text\n\n```\nint main() { return 0; }\n```\n" << "in" << "in" << true;
    QTest::newRow("code span") << "Call `inline` here" << "in" << "in" << true;
    // The match column is compared case-sensitively with the rendered text, so it follows the
    // source's "Find", not the search.
    QTest::newRow("heading") << "# Finding things\n\nBody" << "find" << "Find" << true;
    QTest::newRow("strong text") << "Some **bold find** here" << "find" << "find" << true;
    QTest::newRow("table header") << "| find | b |\n|---|---|\n| x | y |\n" << "find" << "find" << true;
    QTest::newRow("plain text") << "Say Hello to the world" << "hello" << "Hello" << false;
    // The target contains the search text too, so a match applied to the raw source would alter
    // the link.
    QTest::newRow("link text, target untouched") << "See [the find](https://example.com/find) now" << "find"
                                                 << "find" << false;
    // The match lies inside the tag itself, so this row passes only if the tag is rendered as
    // visible text.
    QTest::newRow("raw HTML") << "An <span class=\"find\">x</span> tag" << "find" << "find" << false;
    QTest::newRow("across a soft break") << "one find\nfind two" << "find" << "find" << false;
}
// clang-format on

// The text rendered with a search is the text rendered without one, character for character,
// links keep their targets, and a match shows whatever it falls in.
void MarkdownEmphasisTest::matchesLeaveTheRenderedTextAlone() {
    QFETCH(QString, source);
    QFETCH(QString, search);
    QFETCH(QString, match);
    QFETCH(bool, marked);
    const MarkdownRendering plain = renderMarkdown(source, MarkdownTheme::light());
    const MarkdownRendering searched = renderWithSearch(source, search);
    QCOMPARE(searched.document->toPlainText(), plain.document->toPlainText());
    // Plain text shows a line break within a block and a block boundary alike as a newline, so
    // only the count reveals a block that was split or merged.
    QCOMPARE(searched.document->blockCount(), plain.document->blockCount());

    bool found = false;
    for (QTextBlock block = searched.document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of characters with one format. A match left unformatted in
            // running text merges with its neighbours and never equals the bare match.
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Checked before the text filter, so that the unmatched part of a link is covered as
            // well.
            if (format.isAnchor())
                QCOMPARE(format.anchorHref(), QStringLiteral("https://example.com/find"));
            if (fragment.text() != match)
                continue;
            found = true;
            if (marked) {
                QCOMPARE(format.background().color(), QColor(0xFF, 0xCC, 0x00));
            } else {
                QCOMPARE(format.fontWeight(), int(QFont::DemiBold));
                // Asks for the property itself because background() returns a brush even when none
                // was set.
                QVERIFY(!format.hasProperty(QTextFormat::BackgroundBrush));
            }
        }
    }
    QVERIFY2(found, "no fragment holds just the match");
}

// Adds what the table test does not check: the words next to a match keep normal weight.
void MarkdownEmphasisTest::matchInTextRendersStrong() {
    const MarkdownRendering rendering = renderWithSearch("Say Hello to the world", "hello");
    QCOMPARE(rendering.document->toPlainText().trimmed(), QStringLiteral("Say Hello to the world"));
    QCOMPARE(formatOf(*rendering.document, "Hello").fontWeight(), int(QFont::DemiBold));
    QCOMPARE(formatOf(*rendering.document, "Say").fontWeight(), int(QFont::Normal));
}

// The class is declared in a source file, so the moc output has to be included here for its
// meta-object to be defined.
QTEST_MAIN(MarkdownEmphasisTest)
#include "markdown_emphasis_test.moc"
