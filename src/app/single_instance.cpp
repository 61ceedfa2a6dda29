#include "app/single_instance.h"

#include "app/handover_message.h"
#include "app/local_socket.h"
#include "app/peer_credentials.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvantel {

namespace {

constexpr char acknowledgement = '\x06';
constexpr std::chrono::milliseconds lockTimeout{5000};

localSocket::Deadline deadlineIn(std::chrono::milliseconds duration) {
    return std::chrono::steady_clock::now() + duration;
}

// An exclusive advisory lock on a file, held while the object lives. The kernel drops it when the
// process ends in any way, so a crash leaves no stale lock behind.
class FileLock {
public:
    explicit FileLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}

    bool tryLock(std::chrono::milliseconds timeout) {
        if (!fd_.valid())
            return false;
        const auto deadline = deadlineIn(timeout);
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    UniqueFd fd_; // closing it releases the lock
};

} // namespace

// One incoming connection: one frame within the time limit, then the answer, then the end.
class HandoverConnection : public QObject {
public:
    HandoverConnection(UniqueFd socket, SingleInstance& owner)
        : QObject(&owner), socket_(std::move(socket)), owner_(owner),
          notifier_(socket_.get(), QSocketNotifier::Read) {
        ++owner_.openConnections_;
        connect(&notifier_, &QSocketNotifier::activated, this, &HandoverConnection::read);
        QTimer::singleShot(SingleInstance::messageTimeout, this, &HandoverConnection::end);
    }

    ~HandoverConnection() override { --owner_.openConnections_; }

private:
    void end() {
        notifier_.setEnabled(false);
        socket_.reset();
        deleteLater();
    }

    void read() {
        char buffer[4096];
        const ssize_t count = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // A peer that stops before a whole frame, or sends anything malformed, is cut off.
        if (count <= 0 || reader_.feed(QByteArray(buffer, static_cast<qsizetype>(count))) == HandoverReader::State::invalid) {
            end();
            return;
        }
        if (reader_.state() != HandoverReader::State::complete)
            return;
        // Answer before acting, so the second launch ends while the window comes forward.
        localSocket::writeAll(socket_.get(), QByteArray(1, acknowledgement), deadlineIn(std::chrono::milliseconds(100)));
        const QStringList paths = reader_.paths();
        SingleInstance& owner = owner_;
        end();
        if (paths.isEmpty()) {
            emit owner.reopenRequested();
            return;
        }
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        emit owner.filesReceived(urls);
    }

    UniqueFd socket_;
    SingleInstance& owner_;
    QSocketNotifier notifier_;
    HandoverReader reader_;
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (listener_.valid()) {
        listener_.reset();
        localSocket::remove(socketPath_);
    }
}

QString SingleInstance::defaultSocketPath() {
    // Qt checks that the runtime folder belongs to this user and is closed to others.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("orvantel-%1.socket").arg(geteuid());
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

HandoverResult sendHandover(const QString& socketPath, const QStringList& paths) {
    UniqueFd socket;
    switch (localSocket::connectTo(socketPath, socket)) {
    case localSocket::ConnectResult::noServer:
        return HandoverResult::noServer;
    case localSocket::ConnectResult::failed:
        return HandoverResult::failed;
    case localSocket::ConnectResult::connected:
        break;
    }
    // The paths of the documents go only to a process of the same user.
    if (!peerIsSameUser(socket.get()))
        return HandoverResult::failed;
    const auto deadline = deadlineIn(SingleInstance::messageTimeout);
    char answer = 0;
    if (!localSocket::writeAll(socket.get(), encodeHandover(paths), deadline) ||
        !localSocket::readByte(socket.get(), answer, deadline))
        return HandoverResult::failed;
    return answer == acknowledgement ? HandoverResult::delivered : HandoverResult::failed;
}

SingleInstance::Role SingleInstance::start(const QStringList& paths) {
    if (socketPath_.isEmpty())
        return Role::standalone;
    // Serialises launches that start together, so only one of them takes over a stale socket.
    FileLock lock(socketPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeout))
        return Role::standalone;

    switch (sendHandover(socketPath_, paths)) {
    case HandoverResult::delivered:
        return Role::handedOver;
    case HandoverResult::failed:
        return Role::standalone;
    case HandoverResult::noServer:
        break;
    }
    localSocket::remove(socketPath_); // left by a process that crashed, if anything
    return listen() ? Role::primary : Role::standalone;
}

bool SingleInstance::listen() {
    listener_ = localSocket::listenAt(socketPath_);
    if (!listener_.valid())
        return false;
    listenerNotifier_ = std::make_unique<QSocketNotifier>(listener_.get(), QSocketNotifier::Read);
    connect(listenerNotifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    for (UniqueFd socket = localSocket::accept(listener_.get()); socket.valid();
         socket = localSocket::accept(listener_.get())) {
        if (openConnections_ >= maxOpenConnections || !peerIsSameUser(socket.get()))
            continue; // dropping the descriptor closes the connection
        new HandoverConnection(std::move(socket), *this); // owned by this
    }
}

} // namespace orvantel
