// encrypt+encode and decode+decrypt of a 100 MB document against one bare AES-256-GCM pass over
// the same bytes, measured in the same run (target: within 4 times). Two baselines:
//   x_warm_gcm   the cipher alone, writing into a buffer allocated once and reused;
//   x_fresh_gcm  sealPayload, the same pass writing a freshly allocated sealed box, as every
//                one-shot seal does. Each pipeline returns two such fresh buffers by its API.
// Ratios compare best times, with the baselines run between the iterations of each benchmark.
// BM_FreshBufferFill shows what first-touching 100 MB costs on this machine. The streaming
// pipelines (BM_EncryptToWarmFile, BM_DecodeIntoAndDecryptInPlace) are the ones the editor and
// kryp run; they allocate no whole-document buffer of their own.

#include "codec/document_codec.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvantel::codec;
using Clock = std::chrono::steady_clock;

constexpr std::size_t documentSize = 100'000'000;
const std::string password = "a long passphrase for the benchmark";

// Markdown-like text, mostly ASCII with some multi-byte characters, as an editor would hold it.
const std::string& document() {
    static const std::string text = [] {
        static const std::string lines[] = {
            "# Chapter heading\n",
            "Some ordinary prose that goes on for a while, with *emphasis* and `code`.\n",
            "- a list item with Gr\xC3\xBC\xC3\x9F"
            "e and \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n",
            "| table | row | \xF0\x9F\x8E\x89 |\n",
            "\n",
        };
        std::string out;
        out.reserve(documentSize + 128);
        for (std::size_t i = 0; out.size() < documentSize; ++i)
            out += lines[i % std::size(lines)];
        out.resize(documentSize); // cuts at an ASCII line end or inside ASCII: still valid UTF-8
        while (!out.empty() && static_cast<unsigned char>(out.back()) >= 0x80)
            out.pop_back();
        return out;
    }();
    return text;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};

// One AES-256-GCM encryption of the document into a buffer allocated once: the floor any
// encrypted format pays.
void bareGcmPass(const std::string& text, std::uint8_t* out, std::uint8_t* tag) {
    static const std::uint8_t key[32] = {1, 2, 3};
    static const std::uint8_t nonce[12] = {4, 5, 6};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1
        || EVP_EncryptUpdate(context.get(), out, &length, reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<int>(text.size()))
               != 1
        || EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1)
        throw std::runtime_error("bare AES-GCM pass failed");
}

template <typename Step>
double bestSeconds(int runs, Step step) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

std::span<const std::uint8_t> documentBytes() {
    return {reinterpret_cast<const std::uint8_t*>(document().data()), document().size()};
}

const Bytes benchmarkKey(keyLength, 0x42);

void warmPass(std::vector<std::uint8_t>& out) {
    std::uint8_t tag[16];
    bareGcmPass(document(), out.data(), tag);
    benchmark::DoNotOptimize(out.data());
}

void freshPass() {
    auto sealed = sealPayload(documentBytes(), benchmarkKey);
    if (!sealed)
        throw std::runtime_error("sealing failed");
    benchmark::DoNotOptimize(sealed.value().data());
}

// Runs the step and, between its iterations, both baselines, so that each ratio compares times
// taken under the same machine load. Ratios use the best time of each.
template <typename Step>
void runAgainstBaselines(benchmark::State& state, Step step) {
    std::vector<std::uint8_t> warmOut(document().size());
    double best = 1e9, warm = 1e9, fresh = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        warm = std::min(warm, bestSeconds(1, [&] { warmPass(warmOut); }));
        fresh = std::min(fresh, bestSeconds(1, freshPass));
        state.ResumeTiming();
        best = std::min(best, bestSeconds(1, step));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
    state.counters["best_ms"] = best * 1e3;
    state.counters["warm_gcm_ms"] = warm * 1e3;
    state.counters["fresh_gcm_ms"] = fresh * 1e3;
    state.counters["x_warm_gcm"] = best / warm;
    state.counters["x_fresh_gcm"] = best / fresh;
}

void BM_BareAesGcmWarmBuffer(benchmark::State& state) {
    std::vector<std::uint8_t> out(document().size());
    runAgainstBaselines(state, [&] { warmPass(out); });
}

void BM_BareAesGcmFreshBuffer(benchmark::State& state) { runAgainstBaselines(state, freshPass); }

void BM_FreshBufferFill(benchmark::State& state) {
    runAgainstBaselines(state, [] {
        std::vector<std::uint8_t> buffer(document().size());
        benchmark::DoNotOptimize(buffer.data());
    });
}

void BM_EncryptAndEncode(benchmark::State& state) {
    const std::string& text = document();
    runAgainstBaselines(state, [&] {
        auto container = encryptDocument(text, password);
        if (!container)
            throw std::runtime_error("encryption failed");
        auto file = encodeEncryptedFile(container.value());
        if (!file)
            throw std::runtime_error("encoding failed");
        benchmark::DoNotOptimize(file.value().data());
    });
}

void BM_DecodeAndDecrypt(benchmark::State& state) {
    const std::string& text = document();
    const auto container = encryptDocument(text, password);
    const auto file = encodeEncryptedFile(container.value());
    runAgainstBaselines(state, [&] {
        auto decoded = decodeEncryptedFile(file.value());
        if (!decoded)
            throw std::runtime_error("decoding failed");
        auto opened = decryptDocument(decoded.value(), password);
        if (!opened || opened.value().size() != text.size())
            throw std::runtime_error("decryption failed");
        benchmark::DoNotOptimize(opened.value().data());
    });
}

// The pipelines the editor and kryp run: the file's bytes streamed into a buffer that, like a
// file's page cache, is already there; the file decoded into one given buffer and decrypted in place.
void BM_EncryptToWarmFile(benchmark::State& state) {
    const std::string& text = document();
    std::vector<std::uint8_t> file(text.size() + text.size() / 2 + 4096);
    runAgainstBaselines(state, [&] {
        std::size_t used = 0;
        const auto error = encryptDocumentTo(text, password, [&](std::span<const std::uint8_t> piece) {
            if (piece.size() > file.size() - used)
                return false;
            std::memcpy(file.data() + used, piece.data(), piece.size());
            used += piece.size();
            return true;
        });
        if (error)
            throw std::runtime_error("encryption failed");
        benchmark::DoNotOptimize(file.data());
    });
}

void BM_DecodeIntoAndDecryptInPlace(benchmark::State& state) {
    const std::string& text = document();
    const auto container = encryptDocument(text, password);
    const auto file = encodeEncryptedFile(container.value());
    std::vector<std::uint8_t> room(container.value().size());
    runAgainstBaselines(state, [&] {
        const auto decoded = decodeEncryptedFileInto(file.value(), room);
        if (decoded.outcome != DecodeIntoResult::Outcome::decoded)
            throw std::runtime_error("decoding failed");
        auto opened = decryptDocumentInPlace(decoded.container, password);
        if (!opened || opened.value().size() != text.size())
            throw std::runtime_error("decryption failed");
        benchmark::DoNotOptimize(opened.value().data());
    });
}

BENCHMARK(BM_BareAesGcmWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BareAesGcmFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FreshBufferFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_EncryptAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DecodeAndDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_EncryptToWarmFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DecodeIntoAndDecryptInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
