/*
 * Parses the tab-separated fixture table into rows and checks the reader names while loading, so a
 * misspelt reader stops the run with its line number instead of silently leaving a file untested.
 */
#include "fixture_table.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace orvantel::test {

namespace {

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        // Empty fields are kept, which an empty password relies on: n separators always give n + 1
        // fields. At the last field the count is oversized and substr clamps it.
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace

bool FixtureCase::readBy(std::string_view reader) const {
    return std::find(readers.begin(), readers.end(), reader) != readers.end();
}

std::vector<FixtureCase> readFixtureTable(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<FixtureCase> rows;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Skipped lines count as well, so the number matches what an editor shows.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + " line " + std::to_string(number);
        const auto fields = split(line, '\t');
        if (fields.size() != 5)
            throw std::runtime_error(where + ": expected 5 fields");
        FixtureCase row{fields[0], fields[1], fields[2], fields[3], {}, number};
        // A "-" leaves the list empty, whereas an empty fifth field splits into one empty name and
        // is rejected below.
        if (fields[4] != "-")
            row.readers = split(fields[4], ',');
        for (const auto& reader : row.readers) {
            if (std::find(std::begin(readerNames), std::end(readerNames), reader) == std::end(readerNames))
                throw std::runtime_error(where + ": no reader named \"" + reader + "\"");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace orvantel::test
