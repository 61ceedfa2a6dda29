// Saving documents: saveDocument, the save panel, writeEncryptedFile, the save branch of
// confirmPassword and finishSave, including writes that fail in ways that hold for root too.
#include "document_fixtures.h"

#include "codec/document_codec.h"
#include "document/encrypted_document_file.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <new>

using namespace orvantel;
using namespace orvantel::test;

namespace {

const QString password = QStringLiteral("correct horse");

// Hidden files are included so that a leftover staging file, whose name starts with a dot, shows
// up in the comparisons. Folders are left out.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Each test drives a fresh session and compares its log of notifications with the exact order
// expected. What a call does at once is checked before the main queue is turned, and what it
// defers is checked after, so moving a change from one side to the other fails a test even when
// the final state is the same.
class SaveFlowTest : public QObject {
    Q_OBJECT

private slots:
    void memoryRunningOutMidSaveLeavesTheOldFile() {
        // The text is read for the save a piece at a time; an allocation that fails part way
        // (a piece converted, a buffer grown) fails the save and changes nothing on disk.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.kryp")));
        // A result that tests false means the file was written.
        QVERIFY(!writeEncryptedDocument(url, QStringLiteral("the old text"), password));
        // Throws only when the reader asks for more after the first 100,000 characters, so the
        // save is already under way when memory runs out.
        const TextPieces failing = [](const std::function<bool(QStringView)>& piece) {
            const QString start(100'000, u'x');
            if (piece(start))
                throw std::bad_alloc();
        };
        const SaveResult result = saveEncryptedDocument(url, failing, password, std::nullopt);
        QCOMPARE(result.outcome, SaveResult::Outcome::failed);
        // The expected reason is the C library's own text for ENOMEM, looked up at run time
        // because its wording depends on the platform.
        QVERIFY2(result.description.contains(QString::fromLocal8Bit(std::strerror(ENOMEM))),
                 qPrintable(result.description));
        QCOMPARE(readEncryptedDocument(url, password), std::optional<QString>(QStringLiteral("the old text")));
        // The old document alone remains, so the failed save left no staging file beside it.
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("notes.kryp")});
    }

    void firstSaveOfANewDocument() {
        DocumentSession session;
        session.state.setText("draft");
        // Drops what setText() logged, so that the next take() holds only the effects of the save.
        session.log.take();
        session.panels.saveAnswers.push_back(session.url("new.kryp"));

        session.state.saveDocument();

        // The chosen file is not adopted, nor named in the title, before it has been written.
        QCOMPARE(session.panels.suggestedSaveNames, QStringList({"Orvantel.kryp"}));
        // The prompt learns that it is for a new document before it is shown; the other order
        // would let it appear in the wrong form.
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "isNewDocument: true", "will-change", "showPasswordPrompt: true"}));
        QCOMPARE(session.state.pendingSaveURL(), session.url("new.kryp"));
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::save);
        // Turning the queue shows that choosing a file has not deferred anything either: the
        // choice waits in pendingSaveURL until a password is confirmed.
        turnMainQueue();
        QCOMPARE(session.log.take(), QStringList());
        QCOMPARE(session.state.currentFileURL(), std::nullopt);
        QVERIFY(!QFile::exists(session.path("new.kryp")));
        QVERIFY(session.state.isModified());

        session.state.confirmPassword(password);

        // The prompt is gone and the file written by the time confirmPassword() returns. The new
        // file URL and the title are still to come at this point.
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "isNewDocument: false", "will-change", "showPasswordPrompt: false"}));
        QCOMPARE(decryptedFileText(session.path("new.kryp"), password), QStringLiteral("draft"));
        QCOMPARE(session.state.currentPassword(), password);
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        QCOMPARE(session.windows.firstWindowTitle, QString());

        // Two separate turns are needed to see the order. The first adopts the URL and names the
        // first window, and the change of windowTitle that follows from it arrives in the second.
        // Draining the queue in one go would hide that step.
        turnMainQueue();
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "currentFileURL: new.kryp", "first window title: new.kryp"}));
        turnMainQueue();
        QCOMPARE(session.log.take(), QStringList({"will-change", "windowTitle: \"new.kryp\""}));
    }

    void saveOfAnOpenedDocumentWritesAtOnce() {
        DocumentSession session;
        // Opening leaves the session with both a file and a password, which is what lets the save
        // go ahead without a panel or a prompt.
        session.openDocument("notes.kryp", "as opened", password);
        session.state.setText("edited");
        session.log.take();

        session.state.saveDocument();

        QCOMPARE(session.panels.suggestedSaveNames, QStringList());
        // The file is already written here although nothing has been logged: the notifications
        // come from the queue, even though the URL they announce is the one the document had
        // before.
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password), QStringLiteral("edited"));
        session.drain();
        QCOMPARE(session.log.take(),
                 QStringList({"will-change", "currentFileURL: notes.kryp", "first window title: notes.kryp",
                              "will-change", "windowTitle: \"notes.kryp\""}));
    }

    void cancelledSavePanelChangesNothing() {
        DocumentSession session;
        session.state.setText("draft");
        session.log.take();
        // No answer was queued for the panel, which counts as a cancel. The panel was still asked
        // once, as the recorded suggestion shows.
        session.state.saveDocument();
        session.drain();
        QCOMPARE(session.panels.suggestedSaveNames.size(), 1);
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(session.state.currentFileURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        QCOMPARE(filesIn(session.dir.path()), QStringList());
    }

    // A prompt cancelled after the save panel forgets the choice: the next save starts afresh,
    // with the panel and a new password, and the title never named the file.
    void cancelledPromptThenSaveAgainStartsAfresh() {
        DocumentSession session;
        session.state.setText("draft");
        session.panels.saveAnswers.push_back(session.url("chosen.kryp"));
        session.state.saveDocument();
        session.state.showPasswordPromptBinding().set(false); // the state's own flag: the prompt goes
        session.state.cancelPasswordPrompt();                 // what Escape and Cancel do
        session.drain();
        session.log.take();
        // Dropping the pending URL matters most: if it stayed, a password confirmed later for
        // something else could be taken together with this old choice.
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.currentFileURL(), std::nullopt);
        QCOMPARE(session.state.windowTitle(), AppState::initialWindowTitle);

        session.panels.saveAnswers.push_back(session.url("chosen.kryp"));
        session.state.saveDocument();

        QCOMPARE(session.panels.suggestedSaveNames.size(), 2);
        // The prompt must ask for a new password again, because the cancelled attempt left the
        // document without one.
        QCOMPARE(session.state.isNewDocument(), true);
        QCOMPARE(session.state.showPasswordPrompt(), true);
        QCOMPARE(session.state.pendingSaveURL(), session.url("chosen.kryp"));
        QVERIFY(!QFile::exists(session.path("chosen.kryp")));

        session.state.confirmPassword(password);
        session.drain();
        QCOMPARE(session.state.currentPassword(), password);
        QCOMPARE(decryptedFileText(session.path("chosen.kryp"), password), QStringLiteral("draft"));
        QCOMPARE(session.state.windowTitle(), QStringLiteral("chosen.kryp"));
        // Only the completed save clears the modified state; the draft lived through the cancelled
        // attempt as an unsaved text.
        QVERIFY(!session.state.isModified());
    }

    void savedDocumentsOpenAgain_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("empty document") << QString() << false;
        // The container adds 80 bytes to the text, so 944 characters of one byte each make exactly
        // 1024, the largest size still stored uncompressed. The next row's 945 make 1025, the
        // first that is compressed.
        QTest::newRow("container of exactly 1024 bytes") << QString(1024 - 80, u'x') << false;
        QTest::newRow("container of 1025 bytes") << QString(1025 - 80, u'x') << true;
        QTest::newRow("non-ASCII text") << QStringLiteral("Grüße, 世界 🙂\r\n") << false;
        // Two marks, so that a reader which swallows a leading one is caught by the text coming
        // back shorter.
        QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFF\uFEFFtwo marks") << false;
    }

    void savedDocumentsOpenAgain() {
        QFETCH(QString, text);
        QFETCH(bool, compressed);
        DocumentSession writer;
        writer.state.setText(text);
        writer.panels.saveAnswers.push_back(writer.url("doc.kryp"));
        writer.state.saveDocument();
        writer.state.confirmPassword(password);
        writer.drain();

        const std::optional<FilePayload> payload = payloadOf(readFile(writer.path("doc.kryp")));
        QVERIFY(payload);
        // The size counts UTF-8 bytes, not characters. The non-ASCII row takes 22 bytes: 9 up to
        // the first space, 6 for the two Chinese characters, 1 for a space, 4 for the emoji and 2
        // for the line end. Its container is therefore 102 bytes.
        QCOMPARE(payload->container.size(), 80 + text.toUtf8().size());
        QCOMPARE(payload->compressed, compressed);

        // A second session opens the file, so nothing the writer remembers can help.
        DocumentSession reader;
        // Without some text to replace, the empty document's row would pass even if opening had
        // done nothing.
        reader.state.setText("before");
        reader.requestOpen(writer.url("doc.kryp"));
        reader.state.confirmPassword(password);
        reader.drain();
        QCOMPARE(reader.state.text(), text);
        QCOMPARE(reader.state.passwordErrorMessage(), QString());
    }

    void saveWritesTheTextOfTheEditorsSource() {
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        QString editorText = "typed";
        // The source reads the variable through a reference when it is called, so the save has to
        // ask for the text at the moment of saving. Text remembered from opening, or from the
        // first source, would not match.
        session.state.setTextSource([&] { return editorText; });
        editorText = "typed more";
        session.state.setTextSource([&] { return editorText; });

        session.state.saveDocument();

        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password), QStringLiteral("typed more"));
    }

    // The editor hands its text over in pieces; a save must write exactly the UTF-8 of their
    // concatenation without ever asking for the text whole.
    void saveStreamsTheSourcesPieces_data() {
        QTest::addColumn<QStringList>("pieces");
        // Builds a string from raw UTF-16 units, so that halves of surrogate pairs can be put in
        // on their own. The units are copied, so the list need not outlive the call.
        const auto units = [](std::initializer_list<char16_t> list) {
            return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
        };
        QTest::newRow("lines") << QStringList{"one", "\n", "two", "\r\n", "three"};
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("empty pieces") << QStringList{"", "", ""};
        // The two halves are U+1F600 and must come out as its four bytes, six in all with the
        // letters. Converting each piece by itself would see two lone surrogates instead, so the
        // first half has to be carried over to the next piece.
        QTest::newRow("a pair cut between two pieces") << QStringList{units({u'a', 0xD83D}), units({0xDE00, u'b'})};
        // The line break keeps the first two halves from forming a pair, and the last one ends the
        // text with nothing left to join it. A half that was carried over must still be written
        // when the pieces run out.
        QTest::newRow("lone surrogates") << QStringList{units({u'x', 0xD800}), "\n", units({0xDC00, u'y', 0xD800})};
        QTest::newRow("944 bytes") << QStringList{QString(944, u'a')};
        // 940 letters, two characters of two bytes and one more letter make 945 bytes from only
        // 943 characters. A size worked out from the character count would put this row on the
        // wrong side of the 1024-byte limit.
        QTest::newRow("945 bytes") << QStringList{QString(940, u'a'), "\u00E9\u00E9", "b"};
        // The pair sits at units 65535 and 65536, so reading in runs of 65536 units would cut it
        // in half. The 70,000 two-byte letters then carry the piece past a second such boundary,
        // and it ends on a lone half followed by a line break.
        QString longLine(65535, u'k');
        longLine += units({0xD83D, 0xDE00}) + QString(70000, u'\u0416') + units({0xD800});
        // The last three pieces put a cut pair at the same position again, this time across
        // pieces: 65535 letters, then the two halves of U+10FFFF, each a piece of its own.
        QTest::newRow("pairs where runs end")
            << QStringList{longLine, "\n", longLine.left(65535), units({0xDBFF}), units({0xDFFF})};
        QStringList lines;
        for (int i = 0; i < 20000; ++i)
            lines << QStringLiteral("line %1 with caf\u00E9 and \u65E5\u672C").arg(i) << "\n";
        // 40,000 small pieces, the shape in which an editor with many lines would hand its text
        // over.
        QTest::newRow("many lines") << lines;
    }

    void saveStreamsTheSourcesPieces() {
        QFETCH(QStringList, pieces);
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        // As in the window, where nothing reads every edit's text.
        QObject::disconnect(&session.state, &AppState::textChanged, nullptr, nullptr);
        // The counters tell the two ways of reading apart. A save that fell back on the whole text
        // would write the same bytes and could be noticed only here.
        int wholeReads = 0;
        int pieceReads = 0;
        session.state.setTextSource(
            [&] {
                ++wholeReads;
                return pieces.join(QString());
            },
            [&](const std::function<bool(QStringView)>& piece) {
                ++pieceReads;
                // A reader that returns false wants no more, so the walk ends at once.
                for (const QString& each : pieces)
                    if (!piece(each))
                        return;
            });

        session.state.saveDocument();

        QCOMPARE(session.state.passwordErrorMessage(), QString());
        QCOMPARE(wholeReads, 0);
        // One pass has to be enough: the size of the text is not known before the pieces have been
        // walked, and walking them again would show up as a second read.
        QCOMPARE(pieceReads, 1);
        const QByteArray file = readFile(session.path("notes.kryp"));
        // The file is decoded with the codec and not by opening it, because the comparison has to
        // be made on the UTF-8 bytes themselves. Turned back into a QString, differences in how
        // lone surrogates were written could be lost.
        auto container = codec::decodeEncryptedFile(
            std::span(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())));
        QVERIFY(container.ok());
        const QByteArray key = password.toUtf8();
        auto text = codec::decryptDocument(container.value(), std::string_view(key.constData(), key.size()));
        QVERIFY(text.ok());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(text.value().data()), qsizetype(text.value().size())),
                 pieces.join(QString()).toUtf8());
        // Reading the text afterwards still asks the source, once.
        QCOMPARE(session.state.text(), pieces.join(QString()));
        QCOMPARE(wholeReads, 1);
    }

    void existingFileKeepsItsPermissions() {
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        const QString path = session.path("notes.kryp");
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        // Read back and not assumed, since Qt also reports the current user's own rights among the
        // flags, beyond those that were set.
        const QFileDevice::Permissions before = QFile::permissions(path);
        QVERIFY(!(before & QFileDevice::ReadOther)); // unlike a newly created file
        session.state.setText("edited");
        session.state.saveDocument();
        QCOMPARE(decryptedFileText(path, password), QStringLiteral("edited"));
        // A save that puts a new file in the old one's place has to carry the permissions over, or
        // others could suddenly read the document.
        QCOMPARE(QFile::permissions(path), before);
    }

    // Only the one fixed staging name beside the document is ever removed: what a save killed
    // part-way left there goes with the next save, and files of the user's that look like
    // temporary files stay as they are.
    void saveClearsOnlyItsOwnStagingFile_data() {
        QTest::addColumn<QString>("leftBeside");
        QTest::addColumn<bool>("removed");
        // The staging name is the document's name with a dot before it and .saving after it. The
        // other rows come close to it, and a match by prefix or by pattern would delete them.
        QTest::newRow("staging file of a killed save") << ".notes.kryp.saving" << true;
        QTest::newRow("the user's backup") << "notes.kryp.backup" << false;
        QTest::newRow("named like a temporary copy") << "notes.kryp.Ab3dE9" << false;
        QTest::newRow("named like the staging file") << ".notes.kryp.saving.old" << false;
    }

    void saveClearsOnlyItsOwnStagingFile() {
        QFETCH(QString, leftBeside);
        QFETCH(bool, removed);
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        // Put there after the document was opened, so that it is the save which meets it.
        writeFile(session.path(leftBeside), "kept by somebody");
        session.state.setText("edited");

        session.state.saveDocument();

        QCOMPARE(session.state.passwordErrorMessage(), QString());
        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password), QStringLiteral("edited"));
        if (removed) {
            QCOMPARE(filesIn(session.dir.path()), QStringList({"notes.kryp"}));
        } else {
            QStringList expected{leftBeside, "notes.kryp"};
            // The leftover sorts before notes.kryp when it starts with a dot and after it
            // otherwise, so the expected list is put in order for either case.
            expected.sort();
            QCOMPARE(filesIn(session.dir.path()), expected);
            QCOMPARE(readFile(session.path(leftBeside)), QByteArray("kept by somebody"));
        }
    }

    void saveWritesThroughASymbolicLink() {
        DocumentSession session;
        writeFile(session.path("notes.kryp"), encryptedFileBytes("as opened", password));
        QVERIFY(QFile::link(session.path("notes.kryp"), session.path("link.kryp")));
        session.requestOpen(session.url("link.kryp"));
        session.state.confirmPassword(password);
        session.drain();
        session.state.setText("through the link");

        session.state.saveDocument();

        QCOMPARE(session.state.passwordErrorMessage(), QString());
        // Replacing the path that was opened would turn the link into a regular file and leave its
        // target with the old text. The save has to work on the file the link leads to, and the
        // listing below shows that nothing else was left beside it.
        QVERIFY(QFileInfo(session.path("link.kryp")).isSymLink());
        QCOMPARE(decryptedFileText(session.path("notes.kryp"), password), QStringLiteral("through the link"));
        QCOMPARE(filesIn(session.dir.path()), QStringList({"link.kryp", "notes.kryp"}));
    }

    // A failed write in the save branch reports the reason, still adopts the password and hides
    // the prompt, and enqueues nothing.
    void failedWriteInTheSaveBranch_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("description");
        // The folder exists while the panel is answered and is removed before the password is
        // confirmed, so the failure comes at the write and not at the choice.
        QTest::newRow("folder that no longer exists") << "vanished/doc.kryp"
                                                      << "No such file or directory";
        // The parent of the chosen path is a file, so no folder can be found there whatever rights
        // the user has.
        QTest::newRow("path under a regular file") << "regular/doc.kryp"
                                                   << "Not a directory";
    }

    void failedWriteInTheSaveBranch() {
        QFETCH(QString, target);
        QFETCH(QString, description);
        DocumentSession session;
        QVERIFY(QDir(session.dir.path()).mkdir("vanished"));
        writeFile(session.path("regular"), "not a folder");
        session.state.setText("draft");
        session.panels.saveAnswers.push_back(session.url(target));
        session.state.saveDocument();
        session.drain();
        // Both rows run the same steps; for the second one this removal makes no difference to the
        // result.
        QVERIFY(QDir(session.path("vanished")).removeRecursively());
        session.log.take();

        QByteArray output;
        {
            // The output is taken inside the block and compared after it, because QtTest writes
            // its own reports to stdout as well and a failed check would otherwise be captured.
            StdoutCapture capture;
            session.state.confirmPassword(password);
            output = capture.captured();
        }

        QCOMPARE(QString::fromUtf8(output), "Save error: " + description + "\n");
        QVERIFY(!output.contains(password.toUtf8()));
        // The message is set before the question is raised, and the prompt goes last, so whoever
        // reacts to the question finds the reason already in place.
        QCOMPARE(
            session.log.take(),
            QStringList({"will-change", "passwordErrorMessage: \"Failed to save encrypted file: " + description + "\"",
                         "will-change", "question: saveFailed", "will-change", "isNewDocument: false", "will-change",
                         "showPasswordPrompt: false"}));
        QCOMPARE(session.state.currentPassword(), password);
        // The chosen file is forgotten although the password is kept, so a later save has to ask
        // for a place again.
        QCOMPARE(session.state.pendingSaveURL(), std::nullopt);
        QCOMPARE(session.state.pendingOperation(), AppState::PendingOperation::none);
        session.drain();
        // Nothing was queued, so neither the file URL nor a title can turn up later for a file
        // that was not written.
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(session.windows.firstWindowTitle, QString());
        QCOMPARE(readFile(session.path("regular")), QByteArray("not a folder"));
        // Neither a partial document nor a staging file is left, and the regular file in the way
        // has kept its content.
        QCOMPARE(filesIn(session.dir.path()), QStringList({"regular"}));
    }

    // A failed save hides its prompt at once; its message is shown by the next prompt, and the
    // prompt after that starts without it.
    void failedSaveIsReportedByTheNextPromptOnly() {
        DocumentSession session;
        QVERIFY(QDir(session.dir.path()).mkdir("vanished"));
        session.state.setText("draft");
        session.panels.saveAnswers.push_back(session.url("vanished/doc.kryp"));
        session.state.saveDocument();
        QVERIFY(QDir(session.path("vanished")).removeRecursively());
        {
            // Captured only to keep the expected error line out of the test's own output.
            StdoutCapture capture;
            session.state.confirmPassword(password);
        }
        session.drain();
        const QString failure = AppState::saveFailedPrefix + "No such file or directory";
        QCOMPARE(session.state.passwordErrorMessage(), failure);

        // any.kryp does not exist and need not: the request is there to raise a prompt, and no
        // password is confirmed for it. The first prompt keeps the message from the failed save,
        // and once it has been dismissed the second request clears it.
        session.requestOpen(session.url("any.kryp"));
        QCOMPARE(session.state.passwordErrorMessage(), failure);
        session.state.setShowPasswordPrompt(false); // dismissed
        session.requestOpen(session.url("any.kryp"));
        QCOMPARE(session.state.passwordErrorMessage(), QString());
    }

    // A save that runs out of room part-way leaves the file that stood there as it was, raises no
    // prompt and keeps file, password and title.
    void writeStoppedPartWayKeepsTheOldFile() {
        DocumentSession session;
        session.openDocument("notes.kryp", "as opened", password);
        // Kept as raw bytes and not as decrypted text: encrypting the same text again could give a
        // different file that still reads the same.
        const QByteArray before = readFile(session.path("notes.kryp"));
        // 262,144 bytes of text are four times the limit set below. The container is already
        // encrypted when it is compressed, so the run of equal letters does not shrink and the
        // write is sure to hit the limit.
        session.state.setText(QString(256 * 1024, u'x'));
        session.log.take();

        QByteArray output;
        {
            // The limit holds for the block alone, so that opening the document before it and the
            // checks after it are not affected.
            const FileSizeLimit limit(64 * 1024);
            StdoutCapture capture;
            session.state.saveDocument();
            output = capture.captured();
        }

        QCOMPARE(QString::fromUtf8(output), QStringLiteral("Save error: File too large\n"));
        QCOMPARE(session.log.take(), QStringList({"will-change",
                                                  "passwordErrorMessage: \"Failed to save encrypted file: "
                                                  "File too large\"",
                                                  "will-change", "question: saveFailed"}));
        // The cause is carried apart from the message, so the question can be told from other
        // failed saves without reading its text.
        QCOMPARE(session.state.question()->cause, SaveResult::Cause::tooLarge);
        // The edit still counts as unsaved, so the user is not led to close a document whose
        // latest text is only in memory.
        QVERIFY(session.state.isModified());
        QCOMPARE(readFile(session.path("notes.kryp")), before);
        QCOMPARE(filesIn(session.dir.path()), QStringList({"notes.kryp"}));
        QCOMPARE(session.state.showPasswordPrompt(), false);
        session.drain();
        QCOMPARE(session.log.entries(), QStringList());
        QCOMPARE(session.state.currentFileURL(), session.url("notes.kryp"));
        QCOMPARE(session.state.currentPassword(), password);
        QCOMPARE(session.state.windowTitle(), QStringLiteral("notes.kryp"));
    }
};

// No widgets are involved, since the fixtures script the panels and record the window titles, so a
// core application with its event queue is enough.
QTEST_GUILESS_MAIN(SaveFlowTest)
#include "save_flow_test.moc"
