#include "cli/terminal_output.h"

#include "codec/write_all.h"

#include <unistd.h>

#include <cstdint>

namespace orvantel::cli {

void endLineOnTerminal(int fd) noexcept {
    static constexpr std::uint8_t lineBreak[] = {'\n'};
    // Cosmetic: the result itself has been written in full, so a failure here changes nothing.
    if (::isatty(fd) == 1)
        static_cast<void>(codec::writeAll(fd, lineBreak));
}

} // namespace orvantel::cli
