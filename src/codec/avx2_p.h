#pragma once

// The AVX2 kernels are built on x86-64 with GCC or Clang, and run where the processor has AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANTEL_HAVE_AVX2_KERNELS 1
#endif

namespace orvantel::codec::detail {

// Whether the AVX2 kernels may run here; false where none are built.
inline bool haveAvx2() noexcept {
#ifdef ORVANTEL_HAVE_AVX2_KERNELS
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

} // namespace orvantel::codec::detail
