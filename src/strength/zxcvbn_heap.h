#pragma once

#include <cstddef>

namespace orvantel::strength {

// zxcvbn's heap blocks hold what it found in the password (where each word, walk or date starts
// and ends, the class of every character) and it frees them unwiped. This sends the loaded
// zxcvbn's calls of malloc, calloc and free (its only allocator calls) to ours, which wipe every
// block as it is freed; no other code's allocations and no setting of the C library's heap
// change. Done once per process, before zxcvbn first runs; true when its calls go through ours.
bool wipeZxcvbnHeap();

// How many of zxcvbn's blocks have been wiped and freed so far.
std::size_t zxcvbnBlocksWiped();

} // namespace orvantel::strength
