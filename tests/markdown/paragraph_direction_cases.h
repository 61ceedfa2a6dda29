#pragma once
// The paragraphs whose direction follows their first strong character, shared by the editor's and
// the Markdown renderer's tests, and the check of one laid-out paragraph.
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace orvantel::test {

inline void paragraphDirectionCases() {
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("embedded"); // a run of the other direction, kept in Unicode's bidirectional order
    // clang-format off
    QTest::newRow("Arabic") << QStringLiteral(u"مرحبا بالعالم، هذا نص عربي") << true << QString();
    QTest::newRow("Hebrew") << QStringLiteral(u"שלום עולם, זה טקסט בעברית") << true << QString();
    QTest::newRow("mixed, Hebrew first") << QStringLiteral(u"שלום hello world עולם") << true << QStringLiteral("hello world");
    QTest::newRow("mixed, English first") << QStringLiteral(u"hello שלום עולם world") << false << QStringLiteral(u"שלום עולם");
    QTest::newRow("English") << QStringLiteral("hello world, plain English") << false << QString();
    // clang-format on
}

// `block` is laid out in a text area `width` wide: a right-to-left paragraph ends at its right
// edge, a left-to-right one starts at its left edge, and the embedded run reads in its own
// direction (the first character of a right-to-left run right of its last).
inline void verifyParagraphDirection(const QTextBlock& block, qreal width, bool rightToLeft, const QString& embedded) {
    QVERIFY(block.isValid());
    QCOMPARE(block.textDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    QTextLayout* layout = block.layout();
    QVERIFY(layout && layout->lineCount() == 1);
    const QTextLine line = layout->lineAt(0);
    const QRectF text = line.naturalTextRect();
    QVERIFY2(text.width() < width / 2, "the case's paragraph is too wide for this check");
    if (rightToLeft)
        QVERIFY2(text.left() > width / 2, qPrintable(QStringLiteral("starts at %1 of %2").arg(text.left()).arg(width)));
    else
        QVERIFY2(text.right() < width / 2, qPrintable(QStringLiteral("ends at %1 of %2").arg(text.right()).arg(width)));
    // The logical start lies at the paragraph's leading edge.
    const qreal start = line.cursorToX(0);
    QVERIFY(rightToLeft ? start > text.center().x() : start < text.center().x());
    if (embedded.isEmpty())
        return;
    const int from = int(block.text().indexOf(embedded));
    QVERIFY(from >= 0);
    const qreal first = line.cursorToX(from + 1);
    const qreal last = line.cursorToX(from + int(embedded.size()) - 1);
    QVERIFY2(rightToLeft ? first < last : first > last, "the embedded run lost its own direction");
}

} // namespace orvantel::test
