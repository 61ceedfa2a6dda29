#pragma once

#include "codec/secure_buffer.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace orvantel {

// Overwrites every character of `text` with zero, keeping its length. QString shares buffers
// implicitly, so the string is detached first: the buffer wiped is the one this string owns, never
// a buffer that another copy still reads.
void overwriteCharacters(QString& text) noexcept;

// Overwrites the characters of `text`, then empties it.
void wipeString(QString& text) noexcept;

// A password held in a buffer of its own, wiped when it is replaced, cleared or destroyed.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(const std::optional<QString>& value) { assign(value); }
    SecretString(const SecretString& other) { assign(other.value_); }
    SecretString& operator=(const SecretString& other);
    ~SecretString() { clear(); }

    const std::optional<QString>& value() const { return value_; }
    void assign(const std::optional<QString>& value);
    void clear() noexcept;

private:
    std::optional<QString> value_;
};

// The UTF-8 form of a password or of a document's text, wiped when it goes out of scope.
class SecretUtf8 {
public:
    explicit SecretUtf8(QStringView text) : bytes_(text.toUtf8()) {
        if (bytes_.size() <= qsizetype(codec::lockedBlockLimit)) // a password; a whole text is not locked
            codec::lockInMemory(bytes_.constData(), std::size_t(bytes_.size()));
    }
    SecretUtf8(const SecretUtf8&) = delete;
    SecretUtf8& operator=(const SecretUtf8&) = delete;
    ~SecretUtf8();

    std::string_view view() const { return {bytes_.constData(), static_cast<std::size_t>(bytes_.size())}; }

private:
    QByteArray bytes_;
};

} // namespace orvantel
