/*
 * Sets two process-wide signal dispositions, which all threads share.
 */
#include "app/process_signals.h"

#include <csignal>

namespace orvantel {

bool ignoreWriteFailureSignals() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool fileSize = ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
    // Runs even if the first call failed, as the results are combined afterwards.
    const bool pipe = ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
    return fileSize && pipe;
}

} // namespace orvantel
