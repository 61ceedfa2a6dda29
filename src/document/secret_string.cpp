#include "document/secret_string.h"

#include "codec/secure_buffer.h"

namespace orvantel {

void overwriteCharacters(QString& text) noexcept {
    if (text.isEmpty())
        return;
    QChar* characters = text.data(); // detaches when shared
    codec::wipe(characters, static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

void wipeString(QString& text) noexcept {
    overwriteCharacters(text);
    text = QString();
}

SecretString& SecretString::operator=(const SecretString& other) {
    if (this != &other)
        assign(other.value_);
    return *this;
}

void SecretString::assign(const std::optional<QString>& value) {
    if (!value) {
        clear();
        return;
    }
    // Copy before wiping: `value` may refer to this very buffer.
    QString copy(value->constData(), value->size()); // a deep copy: a buffer owned here alone
    clear();
    value_.emplace(std::move(copy));
    // Kept out of swap where the limit allows; the pages stay locked till they are freed.
    codec::lockInMemory(value_->constData(), static_cast<std::size_t>(value_->size()) * sizeof(QChar));
}

SecretUtf8::~SecretUtf8() {
    if (!bytes_.isEmpty())
        codec::wipe(bytes_.data(), static_cast<std::size_t>(bytes_.size())); // never shared: no copy is handed out
}

void SecretString::clear() noexcept {
    if (value_)
        wipeString(*value_);
    value_.reset();
}

} // namespace orvantel
