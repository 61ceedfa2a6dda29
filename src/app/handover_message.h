#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace orvantel {

// What a second launch sends to the running process: the absolute paths of the files it was
// given, or none for a plain reopen. On the wire: "ORVH", a 32-bit big-endian payload length,
// then a JSON object {"files": [path, ...]} of at most maxHandoverPayload bytes.
inline constexpr qsizetype maxHandoverPayload = 64 * 1024;
inline constexpr qsizetype handoverHeaderSize = 8;

// The frame for `paths`. Paths that would take the payload past its bound are left out; the
// receiver uses only the first file anyway.
QByteArray encodeHandover(const QStringList& paths);

// Reads one frame as it arrives in pieces.
class HandoverReader {
public:
    enum class State { incomplete, complete, invalid };

    // Takes the next bytes; anything after a complete frame makes the message invalid.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }

    // The paths of a complete, valid frame.
    const QStringList& paths() const { return paths_; }

private:
    State fail();

    QByteArray buffer_;
    State state_ = State::incomplete;
    QStringList paths_;
};

// The paths of a payload, or nothing when it is not a well-formed list of absolute paths.
std::optional<QStringList> decodeHandoverPayload(const QByteArray& payload);

} // namespace orvantel
