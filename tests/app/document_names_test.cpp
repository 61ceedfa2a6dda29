// Names that are not UTF-8 on their way into the running editor: dropped as a percent-encoded URI
// and handed over from a second launch, they must still name the file by its bytes.
#include "app/document_drop_filter.h"
#include "app/handover_message.h"
#include "document/local_path.h"

#include <QMimeData>
#include <QtTest>

using namespace orvantel;

class DocumentNamesTest : public QObject {
    Q_OBJECT

private slots:
    void namesRoundTripAsBytes_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("readable");
        QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xC3\xA9.kryp") << QStringLiteral("/tmp/caf\u00E9.kryp");
        QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xE9.kryp") << QStringLiteral("/tmp/caf\uFFFD.kryp");
        QTest::newRow("cut sequence") << QByteArray("/tmp/\xE2\x82 x.kryp")
                                      << QStringLiteral("/tmp/\uFFFD\uFFFD x.kryp");
        QTest::newRow("encoded surrogate")
            << QByteArray("/tmp/\xED\xA0\x80.kryp") << QStringLiteral("/tmp/\uFFFD\uFFFD\uFFFD.kryp");
        QTest::newRow("emoji and a stray byte")
            << QByteArray("/tmp/\xF0\x9F\x98\x80\xFF.kryp") << QStringLiteral("/tmp/\U0001F600\uFFFD.kryp");
        QTest::newRow("folders") << QByteArray("/tmp/d\xE9j\xE0/\xFF/notes.kryp")
                                 << QStringLiteral("/tmp/d\uFFFDj\uFFFD/\uFFFD/notes.kryp");
    }

    void namesRoundTripAsBytes() {
        QFETCH(QByteArray, path);
        QFETCH(QString, readable);
        const QString local = localPathFromBytes(path);
        QCOMPARE(localPathBytes(local), path);
        QCOMPARE(readableName(local), readable);
        QCOMPARE(localPathBytes(QUrl::fromLocalFile(local).toLocalFile()), path);

        // Dropped: a text/uri-list names the bytes percent-encoded.
        QMimeData drop;
        drop.setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
        const QList<QUrl> urls = DocumentDropFilter::documentUrls(&drop);
        QCOMPARE(urls.size(), 1);
        QCOMPARE(localPathBytes(urls.first().toLocalFile()), path);

        // Handed over: the JSON of the frame carries the path whole.
        HandoverReader reader;
        QCOMPARE(reader.feed(encodeHandover({local})), HandoverReader::State::complete);
        QCOMPARE(reader.paths().size(), 1);
        QCOMPARE(localPathBytes(reader.paths().first()), path);
    }
};

QTEST_GUILESS_MAIN(DocumentNamesTest)
#include "document_names_test.moc"
