#pragma once

namespace orvantel {

// Keeps the open document out of reach of other processes of the user and out of core files:
// the process becomes non-dumpable (no ptrace attach, no /proc/<pid>/mem for the user) and
// writes no core dump. Returns false when either step failed.
bool hardenProcess();

} // namespace orvantel
