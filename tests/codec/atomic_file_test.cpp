/*
 * Runs AtomicFile against a real directory and looks at the result from outside, through the
 * folder's listing, the bytes of the files and their modes. The fixture gives each test a new
 * temporary folder and removes it with its contents afterwards. A test opens a target, writes
 * pieces, then commits or discards, and comparing the whole listing also exposes any staging file
 * left behind.
 */
#include "codec/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace orvantel::codec {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters in place, so the pattern has to
        // be a modifiable string, and it holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // directory_iterator gives entries in no fixed order, without the dot and dot-dot entries; a
    // set makes the comparison independent of that order.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    static std::string content(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the text is in the file before the next call.
    static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static int write(AtomicFile& file, const std::string& text) {
        return file.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    fs::path folder_;
};

TEST_F(AtomicFileTest, NothingHasANameBeforeCommitAndAbandoningLeavesNothing) {
    put(path("doc"), "old");
    // The discard round comes first because it leaves "old" in place for the commit round. In the
    // other order the second round would start from the committed text and its checks for "old"
    // would fail.
    for (const bool commit : {false, true}) {
        AtomicFile file;
        ASSERT_EQ(file.open(path("doc")), 0);
        for (const char* piece : {"first ", "second ", "third"}) {
            ASSERT_EQ(write(file, piece), 0);
            EXPECT_EQ(entries(), std::set<std::string>{"doc"});
            EXPECT_EQ(content(path("doc")), "old");
        }
        if (commit)
            ASSERT_EQ(file.commit(), 0);
        else
            file.discard();
        EXPECT_EQ(entries(), std::set<std::string>{"doc"});
        EXPECT_EQ(content(path("doc")), commit ? "first second third" : "old");
    }
}

TEST_F(AtomicFileTest, NewFilesGetTheAccessAskedFor) {
    // With mask 022 a request for 0666 ends as 0644, while 0600 loses nothing. The mask belongs to
    // the whole process, so the previous value is kept to be put back after the loop.
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        AtomicFile::NewFileAccess access;
        mode_t mode;
    };
    for (const Case& c : {Case{"encrypted", AtomicFile::NewFileAccess::followUmask, 0644},
                          Case{"plain", AtomicFile::NewFileAccess::ownerOnly, 0600}}) {
        AtomicFile file;
        ASSERT_EQ(file.open(path(c.name), c.access), 0);
        ASSERT_EQ(write(file, "x"), 0);
        ASSERT_EQ(file.commit(), 0);
        struct stat info = {};
        ASSERT_EQ(::stat(path(c.name).c_str(), &info), 0);
        // st_mode also holds the file type bits; 07777 keeps just the permission, set-ID and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    }
    ::umask(mask);
}

TEST_F(AtomicFileTest, ReplacesFilesWithTheLongestNames) {
    // On Linux NAME_MAX is 255, so these names leave room for eight, seven and no further
    // characters. A staging name made by simply lengthening the target's name would not fit in
    // every case.
    for (const std::size_t length : {std::size_t{247}, std::size_t{248}, std::size_t{NAME_MAX}}) {
        // Two names that differ only at their end must not share a staging name.
        const std::string first(length, 'a');
        const std::string second = first.substr(0, length - 1) + "b";
        for (const std::string& name : {first, second}) {
            put(path(name), "old");
            AtomicFile file;
            ASSERT_EQ(file.open(path(name)), 0) << length;
            ASSERT_EQ(write(file, name), 0);
            ASSERT_EQ(file.commit(), 0) << length;
            EXPECT_EQ(content(path(name)), name);
        }
        EXPECT_EQ(entries(), (std::set<std::string>{first, second}));
        // Both files go, so that the listing for the next length starts from an empty folder.
        fs::remove(path(first));
        fs::remove(path(second));
    }
}

TEST_F(AtomicFileTest, NeverReplacesWhatIsNotARegularFile) {
    // Renaming over a FIFO or a device node destroys it; a link that leads there changes nothing.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    for (const std::string node : {"pipe", "null"}) {
        if (node == "null" && !root)
            continue; // only root may make a device node
        // The link holds the bare name, which is resolved against the link's own folder and not
        // the working directory.
        fs::create_symlink(node, path(node + "-link"));
        for (const std::string& target : {node, node + "-link"}) {
            AtomicFile file;
            EXPECT_EQ(file.open(path(target)), EPERM) << target;
            struct stat info = {};
            // lstat looks at the node itself even when the open went through the link, so a node
            // replaced by a regular file or a link would be noticed.
            ASSERT_EQ(::lstat(path(node).c_str(), &info), 0);
            EXPECT_TRUE(node == "pipe" ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode)) << target;
        }
    }
}

} // namespace
} // namespace orvantel::codec
