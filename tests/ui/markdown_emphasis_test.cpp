// The emphasis of search matches in the Markdown source, and how the emphasised source renders.
#include "markdown_test_support.h"

#include "document/text_search.h"
#include "markdown/search_emphasis.h"

#include <QApplication>
#include <QTest>

using namespace orvantel;
using namespace orvantel::test;

// Checks that search matches are wrapped in double asterisks in the Markdown source, and what the
// renderer then makes of them. The data-driven tests compare emphasizeSearchMatches with literal
// strings and with a result rebuilt from the matches TextSearch reports. The last two tests pass
// the emphasised source on to renderMarkdown and read the text and formats of the resulting
// document. Qt Test runs each slot by itself and pairs it with the _data slot of the same name, so
// the tests share no state.
class MarkdownEmphasisTest : public QObject {
    Q_OBJECT

private slots:
    void wrapsEveryMatch_data();
    void wrapsEveryMatch();
    void marksTheSameMatchesAsTheEditor_data();
    void marksTheSameMatchesAsTheEditor();
    void matchInFencedCodeShowsAsterisks();
    void matchInTextRendersStrong();
};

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
    QTest::newRow("pattern characters are literal") << "a+b aab [x] a|b" << "a+b" << "**a+b** aab [x] a|b";
    QTest::newRow("brackets are literal") << "[x] x" << "[x]" << "**[x]** x";
    QTest::newRow("backslash is literal") << "C:\\dir\\file" << "\\" << "C:**\\**dir**\\**file";
    // The match is itself an asterisk, so two markers on each side and the match make five in a
    // row.
    QTest::newRow("asterisks in the search") << "a*b" << "*" << "a*****b";
    QTest::newRow("empty search leaves the text unchanged") << "Some *text*" << "" << "Some *text*";
    QTest::newRow("no match leaves the text unchanged") << "Some text" << "zebra" << "Some text";
    // Matches start at 0 and 2; the closing marker of the first meets the opening marker of the
    // second, hence four asterisks in the middle.
    QTest::newRow("two letters in a run of four give two pairs") << "aaaa" << "aa" << "**aa****aa**";
    // After the match at 0 the search goes on at 2, where a single letter is left.
    QTest::newRow("matches do not overlap, odd run") << "aaa" << "aa" << "**aa**a";
    QTest::newRow("match at both ends") << "end to end" << "end" << "**end** to **end**";
    QTest::newRow("surrogate pair") << QStringLiteral("smile 😀 here 😀") << QStringLiteral("😀")
                                    << QStringLiteral("smile **😀** here **😀**");
    QTest::newRow("text around surrogate pairs") << QStringLiteral("😀ab😀") << "ab"
                                                 << QStringLiteral("😀**ab**😀");
    // Both letters take two UTF-16 units each, so ignoring case has to work on whole code points,
    // not on single QChars.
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
    const QString result = emphasizeSearchMatches(text, search);
    QCOMPARE(result, expected);
    if (expected == QLatin1String("**aa****aa**"))
        QCOMPARE(result.count(QLatin1Char('*')), 8);
}

// clang-format off
void MarkdownEmphasisTest::marksTheSameMatchesAsTheEditor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::newRow("mixed case") << "Find FIND find fInD" << "find";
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
    // Without a match the expected text would equal the input, and the comparison would prove
    // nothing.
    QVERIFY(!matches.isEmpty());
    QString expected;
    // End of the last match copied so far, in UTF-16 units. For "xxxxxxx" and "xx", matches at 0,
    // 2 and 4 move it to 2, 4 and 6, and the last x is added after the loop.
    qsizetype copied = 0;
    for (const TextMatch& match : matches) {
        expected += text.mid(copied, match.position - copied);
        expected += QLatin1String("**") + text.mid(match.position, match.length) + QLatin1String("**");
        copied = match.position + match.length;
    }
    expected += text.mid(copied);
    QCOMPARE(emphasizeSearchMatches(text, search), expected);
}

void MarkdownEmphasisTest::matchInFencedCodeShowsAsterisks() {
    // The search works on the source before it is parsed, so it also puts markers inside the
    // fence, where Markdown takes them literally.
    const QString source = emphasizeSearchMatches("Text\n\n```\nlet find = 1\n```\n", "find");
    const MarkdownRendering rendering = renderMarkdown(source, MarkdownTheme::light());
    // Looked up by the text before the match, which the markers leave as it was.
    const QTextBlock code = blockContaining(*rendering.document, "let ");
    QVERIFY(code.isValid());
    QCOMPARE(code.text(), QStringLiteral("let **find** = 1"));
    QVERIFY(code.blockFormat().nonBreakableLines());
}

void MarkdownEmphasisTest::matchInTextRendersStrong() {
    const QString source = emphasizeSearchMatches("Say Hello to the world", "hello");
    const MarkdownRendering rendering = renderMarkdown(source, MarkdownTheme::light());
    QCOMPARE(rendering.document->toPlainText().trimmed(), QStringLiteral("Say Hello to the world"));
    QCOMPARE(formatOf(*rendering.document, "Hello").fontWeight(), int(QFont::DemiBold));
    // Text outside the match keeps its normal weight, so the emphasis does not spread over the
    // paragraph.
    QCOMPARE(formatOf(*rendering.document, "Say").fontWeight(), int(QFont::Normal));
}

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it for
// the test to link.
QTEST_MAIN(MarkdownEmphasisTest)
#include "markdown_emphasis_test.moc"
