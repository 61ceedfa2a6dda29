/*
 * Opens, accepts and uses Unix-domain stream sockets with direct system calls. connectTo and
 * listenAt both turn a path into an address with addressOf and start from a non-blocking socket.
 * writeAll and readByte try the transfer first and go through waitFor only when it cannot proceed
 * at once, so the caller's deadline bounds the blocking. Nothing is kept between calls:
 * descriptors and deadlines come from the caller.
 */
#include "app/local_socket.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvantel {

namespace localSocket {

namespace {

// The zeroed structure supplies the null after the copied bytes, so the path must be shorter than
// sun_path: with Linux's 108 bytes, 107 pass and 108 are refused. An empty path is refused because
// a leading null means an abstract address there.
bool addressOf(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

codec::UniqueFd newSocket(int flags) {
    return codec::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
}

// Waits until `socket` is ready for `events`, or the deadline passes.
bool waitFor(int socket, short events, Deadline deadline) {
    for (;;) {
        // Worked out anew each round, so interrupting signals cannot stretch the wait. The cast
        // drops fractions: 0.9 ms left counts as 0 and ends it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

ConnectResult connectTo(const QString& path, codec::UniqueFd& socket) {
    sockaddr_un address;
    if (!addressOf(QFile::encodeName(path), address))
        return ConnectResult::failed;
    codec::UniqueFd candidate = newSocket(SOCK_NONBLOCK);
    if (!candidate.valid())
        return ConnectResult::failed;
    int result;
    do {
        result = ::connect(candidate.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // A non-blocking connect reports a full queue as EAGAIN instead of waiting for a place in
        // it.
        if (errno == EAGAIN)
            return ConnectResult::busy;
        return (errno == ENOENT || errno == ECONNREFUSED) ? ConnectResult::noServer : ConnectResult::failed;
    }
    // The caller's socket is touched only on success.
    socket = std::move(candidate);
    return ConnectResult::connected;
}

codec::UniqueFd listenAt(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    sockaddr_un address;
    if (!addressOf(target, address))
        return {};
    // The socket takes its final permissions in a folder nobody else can enter.
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.orvantel-XXXXXX";
    // mkdtemp() writes the real name over the X's in place, so `folder` is usable below. The
    // folder sits beside the target because link() cannot cross file systems. "/s" included, the
    // temporary path is 19 bytes longer than the parent folder's and must fit sun_path too.
    if (!::mkdtemp(folder.data()))
        return {};
    const QByteArray temporary = folder + "/s";
    codec::UniqueFd listener = newSocket(SOCK_NONBLOCK);
    sockaddr_un temporaryAddress;
    bool ready = listener.valid() && addressOf(temporary, temporaryAddress)
                 && ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&temporaryAddress),
                           sizeof temporaryAddress)
                        == 0
                 && ::chmod(temporary.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(listener.get(), 8) == 0;
    // link() rather than rename(): it never replaces what another launch put there meanwhile.
    ready = ready && ::link(temporary.constData(), target.constData()) == 0;
    ::unlink(temporary.constData());
    ::rmdir(folder.constData());
    // The temporary names have been cleared up either way; after a successful link the socket file
    // lives on under the target name.
    if (!ready)
        return {};
    return listener;
}

void remove(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // lstat() looks at a symbolic link itself, so a link to a socket stays, as does an ordinary
    // file.
    struct stat status = {};
    if (::lstat(name.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        ::unlink(name.constData());
}

codec::UniqueFd accept(int listener) {
    int socket;
    do {
        socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (socket < 0 && errno == EINTR);
    return codec::UniqueFd(socket);
}

bool writeAll(int socket, const QByteArray& bytes, Deadline deadline) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        // One send may take only part: if 60 of 100 bytes go, the next starts at offset 60 with 40
        // left. MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        const ssize_t result = ::send(socket, bytes.constData() + written, static_cast<size_t>(bytes.size() - written),
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            written += result;
        } else if (result < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(socket, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

ReadResult readByte(int socket, char& byte, Deadline deadline) {
    for (;;) {
        const ssize_t result = ::recv(socket, &byte, 1, MSG_DONTWAIT);
        if (result == 1)
            return ReadResult::read;
        // Zero means the peer finished sending; errors other than EAGAIN and EINTR are reported as
        // closed as well.
        if (result == 0 || (errno != EAGAIN && errno != EINTR))
            return ReadResult::closed;
        if (!waitFor(socket, POLLIN, deadline))
            return ReadResult::timedOut;
    }
}

} // namespace localSocket

} // namespace orvantel
