#pragma once

#include <cstddef>

namespace orvantel::codec {

// Asks the kernel to map the pages of a freshly allocated range in one call. First-touch page
// faults dominate the cost of filling a new buffer of many megabytes (more than the cipher
// itself on a virtual machine); populating the range up front costs about two thirds of that.
// Does nothing for small ranges or where the kernel lacks the call.
void populatePages(void* data, std::size_t size) noexcept;

} // namespace orvantel::codec
