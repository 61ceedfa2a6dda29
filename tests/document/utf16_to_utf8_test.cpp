// The codec's UTF-16 to UTF-8 conversion gives the bytes of QString::toUtf8(), through each of its
// kernels: one character of every kind at every place within and across the vector widths.
#include "codec/utf16_to_utf8.h"
#include "codec/utf16_to_utf8_p.h"

#include <QtTest>

#include <random>
#include <vector>

using namespace orvantel;

namespace {

using Kernel = std::size_t (*)(const char16_t*, std::size_t, std::uint8_t*) noexcept;

struct NamedKernel {
    const char* name;
    Kernel convert;
};

std::vector<NamedKernel> kernels() {
    std::vector<NamedKernel> all{{"scalar", codec::detail::utf16ToUtf8Scalar},
                                 {"sse2", codec::detail::utf16ToUtf8Sse2},
                                 {"dispatched", [](const char16_t* text, std::size_t size, std::uint8_t* out) noexcept {
                                      return codec::utf16ToUtf8(std::span(text, size), out);
                                  }}};
    if (codec::detail::haveAvx2())
        all.push_back({"avx2", codec::detail::utf16ToUtf8Avx2});
    return all;
}

// Empty when every kernel gives toUtf8()'s bytes, else what differed.
QString mismatch(const QString& text) {
    const QByteArray expected = text.toUtf8();
    for (const NamedKernel& kernel : kernels()) {
        // Filled so that a byte the kernel should have written but did not shows.
        std::vector<std::uint8_t> out(codec::utf8Capacity(std::size_t(text.size())) + 1, 0xA5);
        const std::size_t size = kernel.convert(reinterpret_cast<const char16_t*>(text.utf16()),
                                                std::size_t(text.size()), out.data());
        const QByteArray got(reinterpret_cast<const char*>(out.data()), qsizetype(size));
        if (got != expected)
            return QStringLiteral("%1: %2 instead of %3")
                .arg(kernel.name, QString::fromLatin1(got.toHex()), QString::fromLatin1(expected.toHex()));
        if (out.back() != 0xA5)
            return QStringLiteral("%1: wrote past its room").arg(kernel.name);
    }
    return {};
}

QString units(std::initializer_list<char16_t> list) {
    return QString(reinterpret_cast<const QChar*>(std::data(list)), qsizetype(list.size()));
}

// ASCII text of `length` units, cycling through letters, digits and control characters.
QString ascii(qsizetype length) {
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(char16_t(i % 3 == 2 ? (i * 7) % 128 : 'a' + i % 26));
    return text;
}

} // namespace

class Utf16ToUtf8Test : public QObject {
    Q_OBJECT

private slots:
    void asciiOfEveryLengthAroundTheVectorWidths() {
        for (qsizetype length = 0; length <= 200; ++length) {
            const QString problem = mismatch(ascii(length));
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 ASCII units: %2").arg(length).arg(problem)));
        }
        QCOMPARE(mismatch(units({0, 0, 'a', 0x7F, 0})), QString());
    }

    void characterAtEveryOffset_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("two bytes, lowest") << units({0x80});
        QTest::newRow("two bytes, latin") << units({0xE9});
        QTest::newRow("two bytes, 0xFF (packs to a high byte)") << units({0xFF});
        QTest::newRow("two bytes, 0x100 (saturates)") << units({0x100});
        QTest::newRow("two bytes, cyrillic") << units({0x0442});
        QTest::newRow("two bytes, highest") << units({0x7FF});
        QTest::newRow("three bytes, lowest") << units({0x800});
        QTest::newRow("three bytes, CJK") << units({0x65E5});
        QTest::newRow("three bytes, 0x7FFF (saturates)") << units({0x7FFF});
        QTest::newRow("three bytes, 0x8000 (packs to zero)") << units({0x8000});
        QTest::newRow("three bytes, last before surrogates") << units({0xD7FF});
        QTest::newRow("three bytes, first after surrogates") << units({0xE000});
        QTest::newRow("three bytes, nbsp-like U+2028") << units({0x2028});
        QTest::newRow("three bytes, noncharacter U+FFFE") << units({0xFFFE});
        QTest::newRow("three bytes, highest") << units({0xFFFF});
        QTest::newRow("four bytes, lowest") << units({0xD800, 0xDC00});
        QTest::newRow("four bytes, emoji") << units({0xD83D, 0xDE00});
        QTest::newRow("four bytes, highest") << units({0xDBFF, 0xDFFF});
        QTest::newRow("lone high") << units({0xD800});
        QTest::newRow("lone high, highest") << units({0xDBFF});
        QTest::newRow("lone low") << units({0xDC00});
        QTest::newRow("lone low, highest") << units({0xDFFF});
        QTest::newRow("low then high") << units({0xDC00, 0xD800});
        QTest::newRow("two highs then a low") << units({0xD800, 0xD801, 0xDC01});
        QTest::newRow("high then three bytes") << units({0xD800, 0x65E5});
        QTest::newRow("pair then a lone low") << units({0xD83D, 0xDE00, 0xDE00});
        QTest::newRow("mixed run") << units({0xE9, 0x65E5, 0xD83D, 0xDE00, 0x0442, 0xDC00});
    }

    // The character alone, at the start, the end and every place in between of ASCII runs that
    // span one, two and three vectors of either width, so every lane and a pair cut between two
    // vectors are covered; lone surrogates at the very end included.
    void characterAtEveryOffset() {
        QFETCH(QString, character);
        for (qsizetype length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 96, 97}) {
            for (qsizetype at = 0; at <= length; ++at) {
                QString text = ascii(length);
                text.insert(at, character);
                const QString problem = mismatch(text);
                if (!problem.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("at %1 of %2: %3").arg(at).arg(length).arg(problem)));
            }
        }
    }

    // Dense and sparse mixes of every kind, including runs of non-ASCII across vector boundaries.
    void randomMixes() {
        const char16_t pool[] = {'a',   ' ',    '\n',   0,      0x7F,   0x80,   0xE9,   0xFF,   0x100,  0x442,  0x7FF,
                                 0x800, 0x65E5, 0x7FFF, 0x8000, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
        std::mt19937 random(13);
        for (int round = 0; round < 3000; ++round) {
            const int asciiShare = round % 10; // out of 10
            QString text(qsizetype(random() % 150), Qt::Uninitialized);
            for (QChar& unit : text)
                unit = QChar(int(random() % 10) < asciiShare ? char16_t('a' + random() % 26)
                                                             : pool[random() % std::size(pool)]);
            const QString problem = mismatch(text);
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
        }
    }
};

QTEST_GUILESS_MAIN(Utf16ToUtf8Test)
#include "utf16_to_utf8_test.moc"
