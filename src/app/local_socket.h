#pragma once

#include "codec/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <utility>

namespace orvantel {

// Unix-domain stream sockets named by a path, kept to what the handover between launches needs.
// (Qt's QLocalSocket would bring in the network library and with it Kerberos and proxy
// libraries, whose loading alone costs a noticeable share of the editor's start-up.)
namespace localSocket {

using Deadline = std::chrono::steady_clock::time_point;

enum class ConnectResult { connected, noServer, busy, failed };

// Connects to `path` without waiting: noServer when nothing listens there (no socket file, or one
// left behind), busy when the listener's queue of connections is full. The socket is non-blocking.
ConnectResult connectTo(const QString& path, codec::UniqueFd& socket);

// A listening, non-blocking socket at `path` that only this user can open: it is bound inside a
// fresh private folder, closed to others and only then moved into place. Invalid on failure,
// also when something already exists at `path`.
codec::UniqueFd listenAt(const QString& path);

// Removes the socket file at `path`, if that is what is there.
void remove(const QString& path);

// A connection accepted from `listener`, non-blocking; invalid when none is waiting.
codec::UniqueFd accept(int listener);

// Blocking writes and reads that give up at the deadline.
bool writeAll(int socket, const QByteArray& bytes, Deadline deadline);
enum class ReadResult { read, closed, timedOut };
ReadResult readByte(int socket, char& byte, Deadline deadline);

} // namespace localSocket

} // namespace orvantel
