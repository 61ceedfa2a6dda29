#include "document/opened_text.h"

#include "codec/large_buffer.h"
#include "codec/secure_buffer.h"

#include <QStringDecoder>

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace orvantel {

namespace {

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Gives back the whole pages inside [begin, end): they read as zero afterwards.
void givePagesBack(std::uint8_t* begin, std::uint8_t* end) noexcept {
    const std::uintptr_t page = pageSize();
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED); // a hint: failure is harmless
}

// The codec has checked the text, so the decoder never meets a sequence it cannot read, and every
// piece begins on a character. A leading U+FEFF is text like any other (QString::fromUtf8 would drop it).
QChar* convert(std::span<const std::uint8_t> utf8, QChar* out) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.appendToBuffer(
        out, QByteArrayView(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size())));
}

} // namespace

OpenedText::OpenedText(std::size_t bufferSize, bool populate) {
    if (bufferSize == 0)
        return;
    void* mapped = ::mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    buffer_ = static_cast<std::uint8_t*>(mapped);
    bufferSize_ = bufferSize;
    if (populate) // cheaper than faulting the pages in one by one
        codec::populatePages(buffer_, bufferSize_);
}

OpenedText::OpenedText(OpenedText&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), bufferSize_(std::exchange(other.bufferSize_, 0)),
      textAt_(std::exchange(other.textAt_, 0)), textSize_(std::exchange(other.textSize_, 0)),
      released_(std::exchange(other.released_, 0)), surroundingsHeld_(std::exchange(other.surroundingsHeld_, false)) {}

OpenedText& OpenedText::operator=(OpenedText&& other) noexcept {
    if (this != &other) {
        unmap();
        buffer_ = std::exchange(other.buffer_, nullptr);
        bufferSize_ = std::exchange(other.bufferSize_, 0);
        textAt_ = std::exchange(other.textAt_, 0);
        textSize_ = std::exchange(other.textSize_, 0);
        released_ = std::exchange(other.released_, 0);
        surroundingsHeld_ = std::exchange(other.surroundingsHeld_, false);
    }
    return *this;
}

OpenedText::~OpenedText() { unmap(); }

void OpenedText::unmap() noexcept {
    if (!buffer_)
        return;
    // Only the text is secret; whatever else the buffer held was the file and the container.
    codec::wipe(buffer_ + textAt_ + released_, textSize_ - std::size_t(released_));
    ::munmap(buffer_, bufferSize_);
    buffer_ = nullptr;
    bufferSize_ = textAt_ = textSize_ = 0;
    released_ = 0;
}

void OpenedText::setText(std::span<const std::uint8_t> bytes) {
    textAt_ = std::size_t(bytes.data() - buffer_);
    textSize_ = bytes.size();
    released_ = 0;
    surroundingsHeld_ = true;
}

qsizetype OpenedText::characterStart(qsizetype at) const {
    at = std::clamp<qsizetype>(at, 0, size());
    const std::uint8_t* const text = buffer_ + textAt_;
    while (at > 0 && at < size() && (text[at] & 0xC0) == 0x80) // a continuation byte
        --at;
    return at;
}

QString OpenedText::toString(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, size());
    to = std::clamp<qsizetype>(to, from, size());
    if (from == to)
        return QString();
    // UTF-8 never needs more UTF-16 units than it has bytes.
    QString text(to - from, Qt::Uninitialized);
    const QChar* const end = convert(bytes().subspan(std::size_t(from), std::size_t(to - from)), text.data());
    const qsizetype length = end - text.constData();
    if (text.size() - length <= length / 4 + 4096) {
        text.truncate(length);
        return text;
    }
    // Much room to spare (text of two- and three-byte characters): a buffer of its own size, the
    // larger one wiped before it goes (squeeze() would free it unwiped).
    QString fitted(text.constData(), length);
    codec::wipe(text.data(), std::size_t(length) * sizeof(QChar));
    return fitted;
}

void OpenedText::forEachPiece(qsizetype from, const std::function<bool(QStringView)>& piece) const {
    constexpr qsizetype pieceBytes = 64 * 1024;
    from = characterStart(from);
    if (from >= size())
        return;
    QString units(pieceBytes, Qt::Uninitialized);
    while (from < size()) {
        qsizetype to = characterStart(std::min(size(), from + pieceBytes));
        if (to == from) // cannot happen: a character is at most four bytes
            to = std::min(size(), from + pieceBytes);
        const QChar* const end = convert(bytes().subspan(std::size_t(from), std::size_t(to - from)), units.data());
        from = to;
        if (!piece(QStringView(units.constData(), end)))
            break;
    }
    codec::wipe(units.data(), std::size_t(units.size()) * sizeof(QChar));
}

void OpenedText::releaseBefore(qsizetype end) {
    end = std::min(end, size());
    if (end <= released_)
        return;
    std::uint8_t* const text = buffer_ + textAt_;
    codec::wipe(text + released_, std::size_t(end - released_));
    // A page at a time would cost a call per slice; a few MiB at once are as good.
    constexpr qsizetype worthIt = qsizetype{4} << 20;
    const qsizetype givenBack = released_ / worthIt * worthIt;
    released_ = end;
    if (end - givenBack < worthIt && end != size())
        return;
    givePagesBack(text + givenBack, text + end);
    if (std::exchange(surroundingsHeld_, false)) {
        // Not at once when the text was set: a reader is done with a part only after the first
        // screen, which should not wait for this.
        givePagesBack(buffer_, text);
        givePagesBack(text + textSize_, buffer_ + bufferSize_);
    }
}

} // namespace orvantel
