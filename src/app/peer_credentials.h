#pragma once

#include <QtGlobal>

namespace orvantel {

// Whether the process at the other end of a connected local socket runs under this process's
// effective user id, as the kernel reports it (SO_PEERCRED). False when it cannot be told.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace orvantel
