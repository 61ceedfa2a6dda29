/*
 * Clears the dumpable flag and the core size limit, trying the second even when the first fails.
 */
#include "codec/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace orvantel {

bool hardenProcess() {
    const bool nonDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    const rlimit noCore{0, 0};
    const bool noCoreFile = setrlimit(RLIMIT_CORE, &noCore) == 0;
    return nonDumpable && noCoreFile;
}

} // namespace orvantel
