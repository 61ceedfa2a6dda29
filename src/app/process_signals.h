#pragma once

namespace orvantel {

// A write that fails must come back as an error the editor can report, not end the process with
// the unsaved text: a file past the size limit (SIGXFSZ) or standard output on a closed pipe
// (SIGPIPE) then fail with EFBIG or EPIPE instead. True when both are ignored.
bool ignoreWriteFailureSignals();

} // namespace orvantel
