// Opens every .kryp file of tests/data, the hostile corpus included, and compares the outcome
// with its row in tests/data/fixtures.tsv.

#include "codec/document_codec.h"
#include "fixture_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace orvantel::codec {
namespace {

namespace fs = std::filesystem;

using FixtureRow = orvantel::test::FixtureCase;

// Parsed once, on the first call; the suite instantiation and the listing test then share the same
// rows.
const std::vector<FixtureRow>& rows() {
    static const std::vector<FixtureRow> all = orvantel::test::readFixtureTable(
        (test::testDataDir() / "fixtures.tsv").string());
    return all;
}

class Fixture : public testing::TestWithParam<FixtureRow> {};

TEST_P(Fixture, OpensAsTheTableSays) {
    const FixtureRow& row = GetParam();
    SCOPED_TRACE("fixtures.tsv line " + std::to_string(row.line) + ": " + row.file);
    const Bytes file = test::readFile(test::testDataDir() / row.file);

    const auto container = decodeEncryptedFile(file);
    // A containerBytes of "-" marks a file that must fail before any decryption. Otherwise the
    // column holds the decoded container's size in decimal, compared as text.
    ASSERT_EQ(container.ok(), row.containerBytes != "-");
    if (container.ok()) {
        EXPECT_EQ(std::to_string(container.value().size()), row.containerBytes);
    }

    // A decoding error is carried over as the outcome of opening, so the one expected column
    // covers failures of both steps.
    const Result<SecureBytes> opened = container.ok() ? decryptDocument(container.value(), row.password)
                                                      : Result<SecureBytes>(container.error());
    // The expected column has two forms: "text:" and the path, below the data folder, of the
    // plaintext, or "error:domain:code". substr(5) drops the five characters of "text:".
    if (row.expected.starts_with("text:")) {
        ASSERT_TRUE(opened.ok()) << opened.error().domain << " " << opened.error().code << " "
                                 << opened.error().description;
        const Bytes text = test::readFile(test::testDataDir() / row.expected.substr(5));
        // With both end iterators given, std::equal also compares the lengths, so a plaintext cut
        // short does not pass.
        EXPECT_TRUE(std::equal(text.begin(), text.end(), opened.value().begin(), opened.value().end()));
    } else {
        ASSERT_FALSE(opened.ok());
        const std::string actual = "error:" + opened.error().domain + ":" + std::to_string(opened.error().code);
        EXPECT_EQ(actual, row.expected) << opened.error().description;
    }
}

// The streamed decryption kryp uses reaches the same verdict on every file.
TEST_P(Fixture, OpensStreamedAsTheTableSays) {
    const FixtureRow& row = GetParam();
    SCOPED_TRACE("fixtures.tsv line " + std::to_string(row.line) + ": " + row.file);
    const Bytes file = test::readFile(test::testDataDir() / row.file);
    Bytes text;
    // Pieces are joined in the order they arrive. Their sum is compared only when the call reports
    // no error; whatever came before a failure is not looked at.
    const auto error = decryptEncryptedFileTo(file, row.password, [&text](std::span<const std::uint8_t> piece) {
        text.insert(text.end(), piece.begin(), piece.end());
        return true;
    });
    if (row.expected.starts_with("text:")) {
        // nullopt means success. The streamed message is evaluated only when the assertion fails,
        // which is just when error holds a value to dereference.
        ASSERT_EQ(error, std::nullopt) << error->description;
        EXPECT_EQ(text, test::readFile(test::testDataDir() / row.expected.substr(5)));
    } else {
        ASSERT_NE(error, std::nullopt);
        EXPECT_EQ("error:" + error->domain + ":" + std::to_string(error->code), row.expected) << error->description;
    }
}

std::string rowName(const testing::TestParamInfo<FixtureRow>& info) {
    std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_line" + std::to_string(info.param.line);
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    const auto notAlphanumeric = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
    std::replace_if(name.begin(), name.end(), notAlphanumeric, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Fixture, testing::ValuesIn(rows()), rowName);

// Checks both directions: a file on disk without a row would go untested, and a row without a file
// is stale.
TEST(FixtureTable, ListsEveryKrypFile) {
    std::set<std::string> listed;
    for (const auto& row : rows())
        listed.insert(row.file);
    for (const auto& entry : fs::recursive_directory_iterator(test::testDataDir())) {
        if (entry.path().extension() == ".kryp") {
            // Made relative to the data folder, so that a file in a subfolder compares in the form
            // the table uses.
            const std::string name = entry.path().lexically_relative(test::testDataDir()).string();
            EXPECT_TRUE(listed.count(name)) << name << " has no row";
        }
    }
    for (const auto& name : listed)
        EXPECT_TRUE(fs::exists(test::testDataDir() / name)) << name << " is listed but missing";
}

} // namespace
} // namespace orvantel::codec

namespace orvantel::test {

// Keeps the failure messages short.
void PrintTo(const FixtureCase& row, std::ostream* out) { *out << row.file << " (line " << row.line << ")"; }

} // namespace orvantel::test
