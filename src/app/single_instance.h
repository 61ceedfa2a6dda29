#pragma once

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

// One editor process per user. The first launch listens on a local socket that only its user can
// reach; a later launch hands its files (or a plain reopen) to it and ends. A socket left behind
// by a crashed process is taken over; a connection from another user, or a message that is
// malformed, too large or too slow, is dropped without effect.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // listening; the handovers of later launches arrive as signals
        handedOver, // a running process took the files; this launch should end
        standalone, // neither could be arranged; this launch runs on its own
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's runtime folder, named after the user id.
    static QString defaultSocketPath();

    // Hands `paths` (absolute) to a running process, or else becomes the one that listens.
    Role start(const QStringList& paths);

    const QString& socketPath() const { return socketPath_; }

    static constexpr std::chrono::milliseconds messageTimeout{2000};
    static constexpr qsizetype maxOpenConnections = 8;

signals:
    void filesReceived(const QList<QUrl>& urls);
    void reopenRequested();

private:
    bool listen();
    void acceptConnections();

    QString socketPath_;
    UniqueFd listener_;
    std::unique_ptr<QSocketNotifier> listenerNotifier_;
    qsizetype openConnections_ = 0;
    friend class HandoverConnection;
};

enum class HandoverResult {
    delivered, // a process of this user acknowledged the message
    noServer,  // nothing listens there (no socket, or one left by a crash)
    failed,    // something listens but is not of this user, or did not acknowledge in time
};

// Sends one handover to the process listening at `socketPath` and waits for its acknowledgement.
// Blocking; usable from any thread.
HandoverResult sendHandover(const QString& socketPath, const QStringList& paths);

} // namespace orvantel
