#pragma once

#include "app/handover_message.h"
#include "app/local_socket.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace orvantel {

class HandoverConnection;

// One editor process per user and graphical session. The first launch holds a lock for as long as
// it lives and listens on a local socket that only its user can reach; a later launch that finds
// the lock held hands its files (or a plain reopen) to it and ends, also when the running process
// is too busy to answer at once: it reads the handover when it runs again, and a second window on
// the same files would let two editors overwrite each other. A socket whose lock nobody holds was
// left by a process that ended and is taken over; a connection from another user, or a message
// that is malformed, too large or too slow, is dropped without effect.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,     // listening; the handovers of later launches arrive as signals
        handedOver,  // a running process took the files; this launch should end
        queued,      // the running process has the files but is busy; this launch should end
        unreachable, // a process runs but could not be given the files; this launch should end
        standalone,  // no instance could be arranged at all; this launch runs on its own
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder, named after the user id and the display. Without
    // a runtime folder, one of this user's own in the temporary folder; empty when none is safe.
    static QString defaultSocketPath();

    // Hands `paths` (absolute) to a running process, or else becomes the one that listens.
    Role start(const QStringList& paths);

    const QString& socketPath() const { return socketPath_; }

    static constexpr std::chrono::milliseconds messageTimeout{2000};
    // How long a launch waits for a process that holds the lock to start listening.
    static constexpr std::chrono::milliseconds listenTimeout{5000};
    static constexpr qsizetype maxOpenConnections = 8;

signals:
    // `activation` is the later launch's permission to bring the window forward, if it had one.
    void filesReceived(const QList<QUrl>& urls, const orvantel::HandoverActivation& activation);
    void reopenRequested(const orvantel::HandoverActivation& activation);

private:
    bool listen();
    void acceptConnections();

    QString socketPath_;
    codec::UniqueFd lock_; // held while this process is the one that listens
    codec::UniqueFd listener_;
    std::unique_ptr<QSocketNotifier> listenerNotifier_;
    qsizetype openConnections_ = 0;
    friend class HandoverConnection;
};

enum class HandoverResult {
    delivered,  // a process of this user acknowledged the message
    unanswered, // the whole message is in its socket, but it did not acknowledge in time
    noServer,   // nothing listens there (no socket, or one left by a crash)
    refused,    // it closed the connection without taking the message, or has no room for it now
    failed,     // something listens but is not of this user, or the message could not be sent
};

// Sends one handover to the process listening at `socketPath` and waits for its acknowledgement
// until messageTimeout has passed. Blocking; usable from any thread.
HandoverResult sendHandover(const QString& socketPath, const QStringList& paths,
                            const HandoverActivation& activation = {});

} // namespace orvantel
