// An opened document's text kept in UTF-8 as it was decrypted: any range of it converts to the
// characters it holds, in pieces that never cut a character; what a reader gave back is wiped; and
// the document state hands it over unread, converting it only for whoever reads it.
#include "document_fixtures.h"

#include "document/encrypted_document_file.h"
#include "document/opened_text.h"

#include <QtTest>

#include <algorithm>

using namespace orvantel;
using namespace orvantel::test;

namespace {

OpenedText openedFrom(const QByteArray& utf8) {
    OpenedText text(std::size_t(utf8.size()) + 100, false);
    std::copy(utf8.begin(), utf8.end(), text.buffer().begin() + 37); // not at the buffer's start
    text.setText(text.buffer().subspan(37, std::size_t(utf8.size())));
    return text;
}

// One- to four-byte characters, a leading U+FEFF, lines of every length: longer than a piece.
QString mixedText() {
    QString text = QStringLiteral("\uFEFF");
    for (int line = 0; text.size() < 300'000; ++line)
        text += QStringLiteral("%1 caf\u00E9 \u65E5\u672C \U0001F600 ").arg(line).repeated(1 + line % 7) + u'\n';
    return text;
}

} // namespace

class OpenedTextTest : public QObject {
    Q_OBJECT

private slots:
    void anyRangeConvertsToItsCharacters() {
        const QString original = mixedText();
        const QByteArray utf8 = original.toUtf8();
        const OpenedText text = openedFrom(utf8);
        QCOMPARE(text.size(), utf8.size());
        QVERIFY(text.toString() == original); // the leading U+FEFF kept
        for (const qsizetype from : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(65'535), utf8.size() / 3,
                                     utf8.size() - 1, utf8.size()}) {
            const qsizetype start = text.characterStart(from);
            QVERIFY(start <= from && from - start < 4);
            QVERIFY(start == utf8.size() || (utf8[start] & 0xC0) != 0x80);
            const QString expected = QString::fromUtf8(utf8.mid(start));
            QString pieces;
            int count = 0;
            text.forEachPiece(from, [&](QStringView piece) {
                pieces += piece;
                ++count;
                return true;
            });
            QVERIFY2(pieces == expected || (start == 0 && pieces == original), qPrintable(QString::number(from)));
            QVERIFY(count >= utf8.mid(start).size() / (64 * 1024));
            QVERIFY(text.toString(start, utf8.size()) == pieces);
        }
        // A reader that stops early is given no more.
        int pieces = 0;
        text.forEachPiece(0, [&](QStringView) { return ++pieces < 2; });
        QCOMPARE(pieces, 2);
    }

    void whatIsGivenBackIsWipedAndTheRestStillReads() {
        const QString original = mixedText();
        const QByteArray utf8 = original.toUtf8();
        OpenedText text = openedFrom(utf8);
        const qsizetype half = text.characterStart(utf8.size() / 2);
        text.releaseBefore(half);
        QCOMPARE(text.released(), half);
        const auto bytes = text.bytes();
        QVERIFY(std::all_of(bytes.begin(), bytes.begin() + half, [](std::uint8_t b) { return b == 0; }));
        QVERIFY(text.toString(half, text.size()) == QString::fromUtf8(utf8.mid(half)));
        text.releaseBefore(text.size());
        QVERIFY(std::all_of(text.bytes().begin(), text.bytes().end(), [](std::uint8_t b) { return b == 0; }));
    }

    void theStateHandsAnOpenedTextOverUnread() {
        // No observer reads the text as it is published, as in the window.
        ScriptedFilePanels panels;
        RecordingWindowList windows;
        AppState state(panels, windows);
        QTemporaryDir dir;
        const QString original = mixedText();
        const QString path = dir.filePath(QStringLiteral("opened.kryp"));
        writeFile(path, encryptedFileBytes(original, QStringLiteral("pw")));
        state.requestOpen(QUrl::fromLocalFile(path));
        state.confirmPassword(QStringLiteral("pw"));
        QTRY_VERIFY(state.currentFileURL().has_value());
        const quint64 revision = state.textRevision();
        const std::shared_ptr<OpenedText> opened = state.openedText(revision);
        QVERIFY(opened);
        QVERIFY(!state.openedText(revision - 1));
        QVERIFY(!state.isModified());

        // A save before anyone read it writes its bytes as they were.
        const QString copy = dir.filePath(QStringLiteral("copy.kryp"));
        state.writeEncryptedFile(QUrl::fromLocalFile(copy), QStringLiteral("pw"));
        QVERIFY(state.passwordErrorMessage().isEmpty());
        QVERIFY(readEncryptedDocument(QUrl::fromLocalFile(copy), QStringLiteral("pw")) == original);
        QVERIFY(state.openedText(state.textRevision()));

        // Read, it is the state's own text from then on: nothing is handed over any more.
        QVERIFY(state.text() == original);
        QVERIFY(!state.openedText(state.textRevision()));
        QVERIFY(opened->toString() == original);
    }
};

QTEST_GUILESS_MAIN(OpenedTextTest)
#include "opened_text_test.moc"
