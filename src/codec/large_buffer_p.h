#pragma once

#include "codec/large_buffer.h"

namespace orvantel::codec::detail {

// reserve() and then populatePages() over the whole capacity.
template <typename Vector>
void reservePopulated(Vector& vector, std::size_t size) {
    vector.reserve(size);
    populatePages(vector.data(), vector.capacity());
}

} // namespace orvantel::codec::detail
