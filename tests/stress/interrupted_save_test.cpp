// Saves a large document over the same file again and again and kills the saving process with
// SIGKILL at random moments: the editor's save flow (through a driver executable) and
// `kryp encrypt -o`. After every kill the file must open to the old or the new text and nothing
// else; after the next save that completes, no temporary file of an earlier kill may be left.
#include "child_process.h"
#include "stress_files.h"
#include "versioned_text.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <thread>

using namespace orvantel::stress;
using namespace std::chrono_literals;

namespace {

const std::string password = "soak password \xC3\xA9"; // non-ASCII on purpose

// Only an unset or empty variable gives the fallback. A value that does not parse as a number
// reads as 0, because toUInt returns 0 on failure, and 0 kills means the kill loops do not run at
// all.
unsigned environmentNumber(const char* name, unsigned fallback) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : value.toUInt();
}

// Takes the set by value, so the erase works on a copy. A name that is not in the set changes
// nothing.
std::set<std::string> without(std::set<std::string> names, const std::string& name) {
    names.erase(name);
    return names;
}

// set_intersection needs both ranges sorted the same way, which std::set guarantees.
std::set<std::string> common(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.begin()));
    return both;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Gives the number after the six characters of "saved ", so "saved 12" yields 12. Other lines,
// "saving 12" among them, give nullopt. A "saved " line without a number makes stoul throw.
std::optional<unsigned> savedVersion(const std::string& line) {
    if (!line.starts_with("saved "))
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(line.substr(6)));
}

// What a soak keeps between kills.
class Soak {
public:
    Soak()
        : kills_(environmentNumber("ORVANTEL_SOAK_KILLS", 200)),
          textBytes_(std::size_t{environmentNumber("ORVANTEL_SOAK_MIB", 24)} << 20),
          seed_(environmentNumber("ORVANTEL_SOAK_SEED", ORVANTEL_SOAK_DEFAULT_SEED)), random_(seed_) {
        // The file ends in a newline while versionOnDisk opens the document with the bare
        // password, so the programs that read this file must not count the newline as part of it.
        writeBytes(inputs_.file("password"), password + "\n");
        qInfo("%u kills, %zu MiB of text, seed %u (ORVANTEL_SOAK_SEED=N draws other delays)", kills_, textBytes_ >> 20,
              seed_);
    }

    unsigned kills() const { return kills_; }
    std::size_t textBytes() const { return textBytes_; }
    std::string document() const { return folder_.file("document.kryp"); }
    std::string passwordFile() const { return inputs_.file("password"); }
    std::string input(const std::string& name) const { return inputs_.file(name); }

    // Both ends are included, so a delay of zero can be drawn. `upTo` must not be negative, or the
    // distribution's range is invalid.
    std::chrono::microseconds randomDelay(std::chrono::microseconds upTo) {
        return std::chrono::microseconds(std::uniform_int_distribution<long>(0, upTo.count())(random_));
    }
    bool coin() { return random_() & 1; }

    // The file holds version `expected` or `alternative`, exactly; returns the one it holds.
    std::optional<unsigned> versionOnDisk(unsigned expected, unsigned alternative, std::string& why) const {
        const Opened opened = openWithCodec(document(), password);
        if (!opened.ok()) {
            why = "the file does not open: " + opened.failure();
            return std::nullopt;
        }
        const std::optional<unsigned> version = announcedVersion(opened.text());
        if (!version || (*version != expected && *version != alternative)) {
            why = "the file holds neither version " + std::to_string(expected) + " nor " + std::to_string(alternative);
            return std::nullopt;
        }
        // The announced number alone would not reveal a file mixed from two saves or cut short, so
        // the whole text is generated again and compared. This needs the writer to have used the
        // same textBytes_.
        if (opened.text() != versionedText(*version, textBytes_)) {
            why = "the file announces version " + std::to_string(*version) + " but holds other text";
            return std::nullopt;
        }
        return version;
    }

    // Temporary files left by the last kill; those of the kill before must be gone once a save
    // has completed since.
    bool leftoversCleared(bool saveCompleted, std::string& why) {
        // Whatever lies beside the document counts as a temporary file, which is why nothing else
        // may ever be written to folder_.
        const std::set<std::string> left = without(folderEntries(folder_.path()), "document.kryp");
        // Files are matched by name alone. Say kill 5 left {a} and the folder now holds {a, b}: a
        // is stale and b is new. Without a completed save that is allowed and everLeft_ grows by
        // 1; with one, a makes the check fail.
        const std::set<std::string> stale = common(left, leftovers_);
        const bool ok = !saveCompleted || stale.empty();
        if (!ok)
            why = "temporary files survived a completed save: " + joined(stale);
        // Adds just the names not present after the previous kill, so a file that outlasts several
        // kills is counted once.
        everLeft_ += left.size() - stale.size();
        // Remembered even if no save completed, so files pile up here until a completed save has
        // to clear them all.
        leftovers_ = left;
        return ok;
    }

    std::set<std::string> folderNow() const { return folderEntries(folder_.path()); }
    std::size_t leftoversSeen() const { return everLeft_; }

private:
    unsigned kills_;
    std::size_t textBytes_;
    // Must stay declared before random_, which is seeded from it: members are initialized in the
    // order of their declaration.
    unsigned seed_;
    std::mt19937 random_;
    ScratchFolder folder_; // holds the document alone
    // The password and the plain text live apart from the document, so that leftoversCleared and
    // folderNow do not take them for temporary files.
    ScratchFolder inputs_;
    std::set<std::string> leftovers_;
    std::size_t everLeft_ = 0;
};

// What the driver's lines say: the last version saved, and whether a save was under way.
struct DriverProgress {
    // Starts as the version already on disk, since a kill can come before the driver has saved
    // anything.
    unsigned lastSaved;
    unsigned savesCompleted = 0;
    bool saving = false;

    // Lines must be fed in the order they were printed. "saving" opens a save and the next "saved"
    // closes it, so `saving` still being true after the last line means the kill came before that
    // save was reported done. Other lines, such as "ready", change nothing.
    void take(const std::string& line) {
        if (line.starts_with("saving ")) {
            saving = true;
        } else if (const std::optional<unsigned> version = savedVersion(line)) {
            lastSaved = *version;
            ++savesCompleted;
            saving = false;
        }
    }
};

std::string saveDriver() { return executableFolder() + "/stress_save_driver"; }

// The driver saves `count` versions numbered upwards from `first`: 0 and 2 give versions 0 and 1.
std::vector<std::string> driverArguments(const Soak& soak, unsigned first, unsigned count) {
    return {saveDriver(),
            soak.document(),
            soak.passwordFile(),
            std::to_string(first),
            std::to_string(soak.textBytes()),
            std::to_string(count)};
}

std::vector<std::string> krypArguments(const Soak& soak, const std::string& input) {
    return {KRYP_EXECUTABLE, "encrypt", "--password-file", soak.passwordFile(), "-o", soak.document(), input};
}

} // namespace

class InterruptedSaveTest : public QObject {
    Q_OBJECT

private slots:
    void editorSaveFlowSurvivesSigkill() {
        Soak soak;

        // Two saves in one run: the first writes a new file, the second replaces it as every
        // later save does; its duration sets the window in which kills land.
        std::chrono::microseconds saveTime{};
        {
            ChildProcess driver(driverArguments(soak, 0, 2));
            for (const char* expected : {"ready", "saving 0", "saved 0", "saving 1"})
                QCOMPARE(driver.readLine(120s), std::optional<std::string>(expected));
            // The clock starts once "saving 1" has been read, so process start and the first save
            // stay out of the measured time.
            const auto start = std::chrono::steady_clock::now();
            QCOMPARE(driver.readLine(120s), std::optional<std::string>("saved 1"));
            saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            const ChildExit exit = driver.wait(120s);
            QVERIFY2(exit.exitedWith(0), (exit.describe() + ": " + driver.errorOutput()).c_str());
        }
        qInfo("one save of the document takes %lld ms", static_cast<long long>(saveTime.count() / 1000));
        QVERIFY2(soak.folderNow() == std::set<std::string>({"document.kryp"}), joined(soak.folderNow()).c_str());

        unsigned onDisk = 1;
        unsigned killsInSave = 0;
        unsigned newerKept = 0;
        for (unsigned kill = 0; kill < soak.kills(); ++kill) {
            // The count is far more than a round can use, so the driver does not run out of saves
            // before the kill. Starting at onDisk + 1 keeps the new text different from the old
            // one.
            ChildProcess driver(driverArguments(soak, onDisk + 1, 1000000));
            const std::optional<std::string> ready = driver.readLine(120s);
            QVERIFY2(ready == "ready", ("kill " + std::to_string(kill) + ": " + driver.errorOutput()).c_str());

            // The kill lands in the first save, or in the second, which replaces a file that the
            // same process wrote: at a random moment from its start to a little past its usual end.
            DriverProgress progress{onDisk};
            // The coin becomes 0 or 1 completed saves to wait for. With 0 the loop stops at the
            // first "saving" line, with 1 at the "saving" line that follows the first "saved".
            const unsigned savesBefore = soak.coin();
            while (progress.savesCompleted < savesBefore || !progress.saving) {
                const std::optional<std::string> line = driver.readLine(120s);
                QVERIFY2(line, driver.errorOutput().c_str());
                progress.take(*line);
            }
            // The draw goes up to 9/8 of a save: at 800 ms per save, the delay is between 0 and
            // 900 ms.
            std::this_thread::sleep_for(soak.randomDelay(saveTime + saveTime / 8));
            driver.kill();
            const ChildExit exit = driver.wait(120s);
            QVERIFY2(exit.signal == SIGKILL, (exit.describe() + ": " + driver.errorOutput()).c_str());
            // Lines printed between the last read and the kill are still unread. If the driver
            // saved 8 and began 9 in that time, a lastSaved left at 7 would allow only 7 or 8, and
            // a file that rightly holds 9 would fail.
            std::istringstream rest(driver.remainingOutput());
            for (std::string line; std::getline(rest, line);)
                progress.take(line);

            std::string why;
            // The new text can be in place before the driver gets to print "saved", so one version
            // past the last reported save is accepted too.
            const std::optional<unsigned> version = soak.versionOnDisk(progress.lastSaved, progress.lastSaved + 1, why);
            QVERIFY2(version, ("after kill " + std::to_string(kill) + ": " + why).c_str());
            QVERIFY2(soak.leftoversCleared(progress.savesCompleted > 0, why),
                     ("after kill " + std::to_string(kill) + ": " + why).c_str());
            killsInSave += progress.saving;
            newerKept += *version == progress.lastSaved + 1;
            // The next round builds on what the file really holds, which may be one version ahead
            // of what the driver reported.
            onDisk = *version;
        }
        qInfo(
            "%u kills: %u inside a save, of which %u found the new text already in place; %zu temporary "
            "files left by kills",
            soak.kills(), killsInSave, newerKept, soak.leftoversSeen());

        // One save left to finish undisturbed. It has to clear what the last kill left, which no
        // later round would check, and no alternative version is accepted after it.
        ChildProcess last(driverArguments(soak, onDisk + 1, 1));
        const ChildExit exit = last.wait(120s);
        QVERIFY2(exit.exitedWith(0), (exit.describe() + ": " + last.errorOutput()).c_str());
        std::string why;
        QVERIFY2(soak.versionOnDisk(onDisk + 1, onDisk + 1, why), why.c_str());
        QVERIFY2(soak.folderNow() == std::set<std::string>({"document.kryp"}), joined(soak.folderNow()).c_str());
    }

    void krypEncryptSurvivesSigkill() {
        Soak soak;
        const std::string input = soak.input("text");

        std::chrono::microseconds runTime{};
        // Version 0 creates the document and version 1 replaces it. runTime keeps the second run,
        // the kind that the kills below interrupt.
        for (unsigned version = 0; version < 2; ++version) {
            writeBytes(input, versionedText(version, soak.textBytes()));
            ChildProcess kryp(krypArguments(soak, input));
            const ChildExit exit = kryp.wait(120s);
            QVERIFY2(exit.exitedWith(0), (exit.describe() + ": " + kryp.errorOutput()).c_str());
            runTime = exit.elapsed;
        }
        qInfo("one run of kryp encrypt takes %lld ms", static_cast<long long>(runTime.count() / 1000));
        QVERIFY2(soak.folderNow() == std::set<std::string>({"document.kryp"}), joined(soak.folderNow()).c_str());

        unsigned onDisk = 1;
        unsigned completed = 0;
        for (unsigned kill = 0; kill < soak.kills(); ++kill) {
            const unsigned next = onDisk + 1;
            // Safe to rewrite here because the previous run has already been waited for, so no
            // process is still reading the input.
            writeBytes(input, versionedText(next, soak.textBytes()));
            ChildProcess kryp(krypArguments(soak, input));
            // The program's progress is not followed here, so the window spans its whole run, from
            // start-up to a little past its usual end.
            std::this_thread::sleep_for(soak.randomDelay(runTime + runTime / 8));
            kryp.kill();
            const ChildExit exit = kryp.wait(120s);
            // The delay can outlast the run, so a normal exit with status 0 is as valid as death
            // by the signal. Any other end is a failure of the program itself.
            QVERIFY2(exit.signal == SIGKILL || exit.exitedWith(0),
                     (exit.describe() + ": " + kryp.errorOutput()).c_str());
            const bool finished = exit.exitedWith(0);
            completed += finished;

            std::string why;
            // A run that exited with 0 must have left the new text, so both accepted versions are
            // then `next`. With version 4 on disk, a killed run may leave 4 or 5, a finished one
            // only 5.
            const std::optional<unsigned> version = soak.versionOnDisk(finished ? next : onDisk, next, why);
            QVERIFY2(version, ("after kill " + std::to_string(kill) + ": " + why).c_str());
            QVERIFY2(soak.leftoversCleared(finished, why), ("after kill " + std::to_string(kill) + ": " + why).c_str());
            onDisk = *version;
        }
        qInfo("%u runs: %u finished before the kill, %zu temporary files left by kills", soak.kills(), completed,
              soak.leftoversSeen());

        writeBytes(input, versionedText(onDisk + 1, soak.textBytes()));
        ChildProcess last(krypArguments(soak, input));
        const ChildExit exit = last.wait(120s);
        QVERIFY2(exit.exitedWith(0), (exit.describe() + ": " + last.errorOutput()).c_str());
        std::string why;
        QVERIFY2(soak.versionOnDisk(onDisk + 1, onDisk + 1, why), why.c_str());
        QVERIFY2(soak.folderNow() == std::set<std::string>({"document.kryp"}), joined(soak.folderNow()).c_str());
    }
};

QTEST_GUILESS_MAIN(InterruptedSaveTest)
#include "interrupted_save_test.moc"
