#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace orvantel {

// The text of a document just opened, as it was decrypted: UTF-8 the codec has checked, in the
// buffer the open decrypted it in. It is converted to UTF-16 only where somebody reads it, so that
// the first screen of a large document needs the conversion of its first lines alone. The bytes
// are wiped when the text goes, and a reader that is done with a part gives it back at once
// (releaseBefore). Move-only; used on one thread at a time.
class OpenedText {
public:
    OpenedText() = default;
    // A buffer of `size` bytes from a fresh anonymous mapping, never touched yet (throws
    // std::bad_alloc when there is no room); populated in one call when `populate` says so.
    explicit OpenedText(std::size_t bufferSize, bool populate = true);
    OpenedText(OpenedText&& other) noexcept;
    OpenedText& operator=(OpenedText&& other) noexcept;
    OpenedText(const OpenedText&) = delete;
    OpenedText& operator=(const OpenedText&) = delete;
    ~OpenedText();

    // The whole buffer, for the open to work in.
    std::span<std::uint8_t> buffer() const { return {buffer_, bufferSize_}; }
    // From now on the text is `bytes`, a part of buffer(): valid UTF-8. The whole pages outside it
    // (the file and the container around the plaintext, nothing secret) are given back with the
    // first part of the text a reader gives back.
    void setText(std::span<const std::uint8_t> bytes);

    // The UTF-8 bytes; those before released() read as zero.
    std::span<const std::uint8_t> bytes() const { return {buffer_ + textAt_, textSize_}; }
    qsizetype size() const { return qsizetype(textSize_); }
    bool isEmpty() const { return textSize_ == 0; }

    // The characters of bytes [from, to), both on character boundaries; a leading U+FEFF is kept.
    QString toString(qsizetype from, qsizetype to) const;
    QString toString() const { return toString(0, size()); }
    // toString(from, size()) handed to `piece` a few ten thousand characters at a time, through
    // one buffer that is wiped at the end, until `piece` returns false.
    void forEachPiece(qsizetype from, const std::function<bool(QStringView)>& piece) const;

    // Nobody reads the bytes before `end` any more: they are wiped, and their whole pages given back.
    void releaseBefore(qsizetype end);
    qsizetype released() const { return released_; }

    // The start of the character that holds byte `at` (at most size()).
    qsizetype characterStart(qsizetype at) const;

private:
    void unmap() noexcept;

    std::uint8_t* buffer_ = nullptr;
    std::size_t bufferSize_ = 0;
    std::size_t textAt_ = 0;
    std::size_t textSize_ = 0;
    qsizetype released_ = 0; // bytes of the text wiped and given back
    bool surroundingsHeld_ = false;
};

} // namespace orvantel
