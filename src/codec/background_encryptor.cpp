#include "codec/background_encryptor.h"

#include "codec/document_codec_p.h"
#include "codec/file_encoder_p.h"
#include "codec/secure_buffer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvantel::codec {

// A few buffers of about a MiB go round between the caller, who fills them, and the thread, which
// encrypts and writes them: enough that neither side waits for the other but at the very end.
// Each is handed on full, in a multiple of the encoder's piece, so the encryptor seals and
// compresses the same pieces as for the whole text in one write, and the file has the same bytes.
struct BackgroundEncryptor::State {
    static constexpr std::size_t bufferCount = 4;
    static constexpr std::size_t bufferBytes = 5 * detail::FileEncoder::scratchBytes;

    explicit State(std::unique_ptr<DocumentEncryptor> encryptor) : encryptor(std::move(encryptor)) {}

    std::unique_ptr<DocumentEncryptor> encryptor; // the thread's alone while it runs
    std::array<SecureBytes, bufferCount> buffers; // each bufferBytes long
    std::array<std::size_t, bufferCount> used{};  // how much of each holds text
    std::size_t filling = 0;                      // the caller's buffer

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::size_t> full;    // in order, for the thread
    std::deque<std::size_t> empty;   // for the caller
    bool ending = false;             // no more buffers will come
    bool stopping = false;           // drop what is left
    std::optional<CodecError> error; // the thread's first
    std::exception_ptr thrown;       // and what it could not handle, for the caller to rethrow
    std::thread worker;

    void run() {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || !full.empty() || ending; });
                if (stopping || full.empty())
                    return;
                index = full.front();
                full.pop_front();
            }
            const std::span<std::uint8_t> buffer(buffers[index].data(), used[index]);
            std::optional<CodecError> failed;
            {
                std::lock_guard lock(mutex);
                failed = error;
            }
            std::exception_ptr threw;
            if (!failed) {
                try {
                    failed = encryptor->write(buffer);
                } catch (...) {
                    threw = std::current_exception();
                    failed = sinkFailedError(); // stops the rest; the caller rethrows
                }
            }
            wipe(buffer.data(), buffer.size());
            used[index] = 0;
            {
                std::lock_guard lock(mutex);
                if (failed && !error)
                    error = failed;
                if (threw && !thrown)
                    thrown = threw;
                empty.push_back(index);
            }
            changed.notify_all();
        }
    }

    // Hands the caller's buffer to the thread and waits for an empty one.
    void handOver() {
        std::unique_lock lock(mutex);
        full.push_back(filling);
        changed.notify_all();
        changed.wait(lock, [&] { return !empty.empty(); });
        filling = empty.front();
        empty.pop_front();
    }

    std::optional<CodecError> firstError() {
        std::lock_guard lock(mutex);
        if (thrown)
            std::rethrow_exception(thrown);
        return error;
    }

    void join() noexcept {
        if (worker.joinable())
            worker.join();
    }
};

BackgroundEncryptor::BackgroundEncryptor(std::string_view password, FileSink sink)
    : BackgroundEncryptor(std::make_unique<DocumentEncryptor>(password, std::move(sink))) {}

BackgroundEncryptor::BackgroundEncryptor(std::unique_ptr<DocumentEncryptor> encryptor)
    : state_(std::make_unique<State>(std::move(encryptor))) {
    start();
}

std::unique_ptr<BackgroundEncryptor> detail::ChosenRandomness::backgroundEncryptor(std::string_view password,
                                                                                   FileSink sink) const {
    return std::unique_ptr<BackgroundEncryptor>(new BackgroundEncryptor(encryptor(password, std::move(sink))));
}

void BackgroundEncryptor::start() {
    State& s = *state_;
    for (std::size_t index = 0; index < State::bufferCount; ++index) {
        s.buffers[index].resize(State::bufferBytes);
        if (index != s.filling)
            s.empty.push_back(index);
    }
    try {
        s.worker = std::thread([&s] { s.run(); });
    } catch (const std::system_error&) {
        // No thread: write() and finish() do the work themselves.
    }
}

BackgroundEncryptor::~BackgroundEncryptor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->join();
    // What the thread dropped unwritten; the allocator wipes each buffer again as it frees it.
    for (std::size_t index = 0; index < State::bufferCount; ++index)
        wipe(state_->buffers[index].data(), state_->used[index]);
}

std::optional<CodecError> BackgroundEncryptor::write(std::span<const std::uint8_t> text) {
    State& s = *state_;
    if (!s.worker.joinable()) {
        if (!s.error)
            s.error = s.encryptor->write(text);
        return s.error;
    }
    while (!text.empty()) {
        if (auto failed = s.firstError())
            return failed;
        std::size_t& used = s.used[s.filling];
        const std::size_t taken = std::min(text.size(), State::bufferBytes - used);
        std::memcpy(s.buffers[s.filling].data() + used, text.data(), taken);
        used += taken;
        text = text.subspan(taken);
        if (used == State::bufferBytes)
            s.handOver();
    }
    return s.firstError();
}

std::optional<CodecError> BackgroundEncryptor::finish() {
    State& s = *state_;
    if (s.worker.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            if (s.used[s.filling] != 0)
                s.full.push_back(s.filling);
            s.ending = true;
        }
        s.changed.notify_all();
        s.join();
        if (auto failed = s.firstError())
            return failed;
    }
    if (s.error)
        return s.error;
    return s.error = s.encryptor->finish();
}

} // namespace orvantel::codec
