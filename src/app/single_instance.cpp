#include "app/single_instance.h"

#include "app/handover_message.h"
#include "app/local_socket.h"
#include "app/peer_credentials.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvantel {

namespace {

constexpr char acknowledgement = '\x06';
constexpr std::chrono::milliseconds retryInterval{20};

localSocket::Deadline deadlineIn(std::chrono::milliseconds duration) {
    return std::chrono::steady_clock::now() + duration;
}

// An exclusive advisory lock, taken at once or not at all. The kernel drops it when the process
// ends in any way, so a crash leaves no stale lock behind.
bool tryLock(const codec::UniqueFd& file) {
    int result;
    do {
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The graphical session a window of this launch would appear in: one instance serves one display,
// whatever other displays the user has open. ":1.0" and ":1" are the same display.
QString graphicalSession() {
    if (const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY"); !wayland.isEmpty())
        return QStringLiteral("wayland ") + wayland;
    QString display = qEnvironmentVariable("DISPLAY");
    static const QRegularExpression screen(QStringLiteral("^(.*:[0-9]+)\\.[0-9]+$"));
    display.replace(screen, QStringLiteral("\\1"));
    return QStringLiteral("x11 ") + display;
}

// A folder of this user's own in the temporary folder, for a session without a runtime folder:
// used only when it is a real folder that this user owns and nobody else may enter.
QString privateFolder() {
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("orvantel-%1").arg(geteuid()));
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()
        || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return path;
}

} // namespace

// One incoming connection: one frame within the time limit, then the answer, then the end.
class HandoverConnection : public QObject {
public:
    HandoverConnection(codec::UniqueFd socket, SingleInstance& owner)
        : QObject(&owner), socket_(std::move(socket)), owner_(owner), notifier_(socket_.get(), QSocketNotifier::Read) {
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
        if (count <= 0
            || reader_.feed(QByteArray(buffer, static_cast<qsizetype>(count))) == HandoverReader::State::invalid) {
            end();
            return;
        }
        if (reader_.state() != HandoverReader::State::complete)
            return;
        // Answer before acting, so the second launch ends while the window comes forward.
        localSocket::writeAll(socket_.get(), QByteArray(1, acknowledgement),
                              deadlineIn(std::chrono::milliseconds(100)));
        const QStringList paths = reader_.paths();
        const HandoverActivation activation = reader_.activation();
        SingleInstance& owner = owner_;
        end();
        if (paths.isEmpty()) {
            emit owner.reopenRequested(activation);
            return;
        }
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        emit owner.filesReceived(urls, activation);
    }

    codec::UniqueFd socket_;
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
    const QString folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                               ? privateFolder()
                               : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return {};
    // Hashed: a display name may be long or hold any character, and socket paths are short.
    const QByteArray session =
        QCryptographicHash::hash(graphicalSession().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("orvantel-%1-%2.socket").arg(geteuid()).arg(QString::fromLatin1(session));
    return QDir(folder).filePath(name);
}

HandoverResult sendHandover(const QString& socketPath, const QStringList& paths, const HandoverActivation& activation) {
    codec::UniqueFd socket;
    switch (localSocket::connectTo(socketPath, socket)) {
    case localSocket::ConnectResult::noServer:
        return HandoverResult::noServer;
    case localSocket::ConnectResult::busy:
        return HandoverResult::refused;
    case localSocket::ConnectResult::failed:
        return HandoverResult::failed;
    case localSocket::ConnectResult::connected:
        break;
    }
    // The paths of the documents go only to a process of the same user.
    if (!peerIsSameUser(socket.get()))
        return HandoverResult::failed;
    const auto deadline = deadlineIn(SingleInstance::messageTimeout);
    if (!localSocket::writeAll(socket.get(), encodeHandover(paths, activation), deadline))
        return HandoverResult::failed;
    char answer = 0;
    switch (localSocket::readByte(socket.get(), answer, deadline)) {
    case localSocket::ReadResult::read:
        return answer == acknowledgement ? HandoverResult::delivered : HandoverResult::failed;
    case localSocket::ReadResult::closed:
        return HandoverResult::refused;
    case localSocket::ReadResult::timedOut:
        break;
    }
    // Not yet accepted or not yet read: the message waits in the socket until that process runs again.
    return HandoverResult::unanswered;
}

SingleInstance::Role SingleInstance::start(const QStringList& paths) {
    if (socketPath_.isEmpty())
        return Role::standalone;
    codec::UniqueFd lock(::open(QFile::encodeName(socketPath_ + QStringLiteral(".lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return Role::standalone;
    // The lock, not the speed of an answer, tells whether a process is running: it holds the lock
    // from before it listens until after it has stopped listening.
    const auto deadline = deadlineIn(listenTimeout);
    for (;;) {
        if (tryLock(lock)) {
            localSocket::remove(socketPath_); // left by a process that has ended, if anything
            if (!listen())
                return Role::standalone; // closing `lock` releases it for a later launch
            lock_ = std::move(lock);
            return Role::primary;
        }
        switch (sendHandover(socketPath_, paths, activationFromEnvironment())) {
        case HandoverResult::delivered:
            return Role::handedOver;
        case HandoverResult::unanswered:
            return Role::queued;
        case HandoverResult::failed:
            return Role::unreachable;
        case HandoverResult::noServer: // it holds the lock and is about to listen, or has just stopped
        case HandoverResult::refused:
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return Role::unreachable;
        std::this_thread::sleep_for(retryInterval);
    }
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
    for (codec::UniqueFd socket = localSocket::accept(listener_.get()); socket.valid();
         socket = localSocket::accept(listener_.get())) {
        if (openConnections_ >= maxOpenConnections || !peerIsSameUser(socket.get()))
            continue;                                     // dropping the descriptor closes the connection
        new HandoverConnection(std::move(socket), *this); // owned by this
    }
}

} // namespace orvantel
