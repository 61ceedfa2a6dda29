// Writes the seed corpus of the decode_decrypt fuzz target from the rows of tests/data/fixtures.tsv
// that name it: a "seed" row's file as it is, a "seed-payload" row's base64 payload as
// <name>.payload.bin, so that mutations also start past the base64 layer.
//
//   write_seeds DATA_DIR OUTPUT_DIR

#include "codec/base64.h"
#include "fixture_table.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_seeds DATA_DIR OUTPUT_DIR\n");
        return 2;
    }
    try {
        const fs::path data = argv[1];
        const fs::path output = argv[2];
        fs::create_directories(output);
        int written = 0;
        for (const auto& row : orvantel::test::readFixtureTable((data / "fixtures.tsv").string())) {
            const fs::path file = data / row.file;
            if (row.readBy("seed")) {
                write(output / file.filename(), contentsOf(file));
                ++written;
            }
            if (row.readBy("seed-payload")) {
                const auto payload = orvantel::codec::decodeBase64(contentsOf(file));
                if (!payload)
                    throw std::runtime_error(row.file + " is no base64, so it has no payload to seed");
                write(output / (file.stem().string() + ".payload.bin"),
                      std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
                ++written;
            }
        }
        std::printf("write_seeds: %d seeds in %s\n", written, output.string().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
