#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvantel::test {

// One row of tests/data/fixtures.tsv, the one table of the files in tests/data: what opening the
// file with the row's password gives, and who else reads the row.
struct FixtureCase {
    std::string file;                 // below tests/data
    std::string password;             // may be empty
    std::string expected;             // "text:<file with the exact plaintext>" or "error:<domain>:<code>"
    std::string containerBytes;       // the length decoding gives, "-" when decoding fails
    std::vector<std::string> readers; // of readerNames, besides the fixture test, which reads every row
    int line = 0;

    bool readBy(std::string_view reader) const;
};

// The readers a row may name: "seed", the file seeds the decoding fuzz target; "seed-payload", so
// does its base64 payload (mutations then start past the base64 layer); "hostile", the editor
// and kryp are shown the file and must refuse it (stress.hostile_files).
inline constexpr std::string_view readerNames[] = {"seed", "seed-payload", "hostile"};

// The rows of the table at `path`, comments and blank lines skipped. Throws std::runtime_error
// when the table cannot be read, or a row does not have its five tab-separated fields or names a
// reader not in readerNames.
std::vector<FixtureCase> readFixtureTable(const std::string& path);

} // namespace orvantel::test
