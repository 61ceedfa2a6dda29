#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace orvantel {

// What a second launch sends to the running process: the absolute paths of the files it was
// given, or none for a plain reopen, and the launcher's permission to bring a window forward. On
// the wire: "ORVH", a 32-bit big-endian payload length, then a JSON object of at most
// maxHandoverPayload bytes, either
//   {"files": [path, ...]}                                          (version 1), or
//   {"version": 2, "files": [...], "activation": {"token": t, "startupId": s}}
// where either member of "activation" may be absent. Each version admits exactly its own keys.
// A launch without an activation sends version 1, which editors of every version read.
inline constexpr qsizetype maxHandoverPayload = 64 * 1024;
inline constexpr qsizetype handoverHeaderSize = 8;
inline constexpr qsizetype maxActivationIdLength = 1024;

// A launcher's permission for the running window to come forward: the Wayland activation token
// (XDG_ACTIVATION_TOKEN) and the X11 startup notification id (DESKTOP_STARTUP_ID).
struct HandoverActivation {
    QString token;
    QString startupId;

    bool isEmpty() const { return token.isEmpty() && startupId.isEmpty(); }
    friend bool operator==(const HandoverActivation&, const HandoverActivation&) = default;
};

// What this process was launched with; ids that could not travel (too long, control characters)
// are left out.
HandoverActivation activationFromEnvironment();

// The frame for `paths` and `activation`. Paths that would take the payload past its bound are
// left out; the receiver uses only the first file anyway.
QByteArray encodeHandover(const QStringList& paths, const HandoverActivation& activation = {});

// Reads one frame as it arrives in pieces.
class HandoverReader {
public:
    enum class State { incomplete, complete, invalid };

    // Takes the next bytes; anything after a complete frame makes the message invalid.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }

    // The paths and activation of a complete, valid frame.
    const QStringList& paths() const { return paths_; }
    const HandoverActivation& activation() const { return activation_; }

private:
    State fail();

    QByteArray buffer_;
    State state_ = State::incomplete;
    QStringList paths_;
    HandoverActivation activation_;
};

struct HandoverPayload {
    QStringList paths;
    HandoverActivation activation;
};

// The contents of a payload, or nothing when it is not a well-formed message of a known version.
std::optional<HandoverPayload> decodeHandoverPayload(const QByteArray& payload);

} // namespace orvantel
