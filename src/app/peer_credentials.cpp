/*
 * Compares the user id the kernel holds for a socket's peer with geteuid(), through whichever call
 * the platform offers; a failed lookup counts as a different user.
 */
#include "app/peer_credentials.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvantel {

bool peerIsSameUser(qintptr socketDescriptor) {
    if (socketDescriptor < 0)
        return false;
#if defined(SO_PEERCRED)
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return false;
    return credentials.uid == geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    // The group id is fetched only because the call requires it.
    if (getpeereid(static_cast<int>(socketDescriptor), &uid, &gid) != 0)
        return false;
    return uid == geteuid();
#endif
}

} // namespace orvantel
