#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orvantel::codec {

// What every codec failure reports: the area it arose in ("Decryption", or empty), a code within
// that area, and the sentence shown to the user.
struct CodecError {
    std::string domain;
    int code = 0;
    std::string description;

    friend bool operator==(const CodecError&, const CodecError&) = default;
};

// Either the whole result of an operation or the error that stopped it; never a partial result.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(CodecError error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }

    const CodecError& error() const { return std::get<CodecError>(state_); }

private:
    std::variant<T, CodecError> state_;
};

} // namespace orvantel::codec
