#pragma once

#include "cli/command_line.h"

namespace orvantel::cli {

// Each runs one command to completion or throws CliFailure.
void runEncrypt(const CommandLine& commandLine);
void runDecrypt(const CommandLine& commandLine);
void runCheck(const CommandLine& commandLine);

} // namespace orvantel::cli
