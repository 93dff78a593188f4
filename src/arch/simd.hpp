// The processor's vector features and the one choice among a kernel's
// portable form, its AVX2 form and its AVX-512 IFMA form. Every vector kernel
// is compiled with MODDET_TARGET_VECTOR or MODDET_TARGET_AVX2, function by
// function, so the library stays portable, and runs only when resolve() has
// chosen Kernel::Vector or Kernel::Avx2.
#pragma once

#if defined(MODDET_EMULATED_INTRINSICS)
// A test build (tests/emul): the AVX-512 and AVX2 kernels compiled for any
// processor against the portable intrinsics of the header this names.
#define MODDET_TARGET_VECTOR
#define MODDET_HAVE_VECTOR 1
#define MODDET_TARGET_AVX2
#define MODDET_HAVE_AVX2 1
#elif defined(__x86_64__)
// Every AVX-512 feature that any vector kernel uses.
#define MODDET_TARGET_VECTOR __attribute__((target("avx512f,avx512vl,avx512dq,avx512ifma")))
#define MODDET_HAVE_VECTOR 1
#define MODDET_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define MODDET_HAVE_AVX2 1
#else
#define MODDET_TARGET_VECTOR
#define MODDET_HAVE_VECTOR 0
#define MODDET_TARGET_AVX2
#define MODDET_HAVE_AVX2 0
#endif

#include "arith/word.hpp"

namespace moddet::detail {

// True when the processor and the OS run every feature of MODDET_TARGET_VECTOR
// (AVX-512 F, VL, DQ and IFMA); checked once. False off x86-64.
bool cpu_has_ifma() noexcept;

// True when the processor and the OS run AVX2 and FMA; checked once. False
// off x86-64.
bool cpu_has_avx2() noexcept;

// Vector is the AVX-512 IFMA form. A kernel without an AVX2 form runs its
// scalar form for Avx2.
enum class Kernel { Auto, Scalar, Vector, Avx2 };

// The form that runs: Auto becomes Vector when cpu_has_ifma(), else Avx2
// when cpu_has_avx2(), else Scalar. Asking for a form whose unit is missing
// traps, as reaching its kernel would. In the emulated test build Auto is
// always Scalar.
Kernel resolve(Kernel k) noexcept;

// The AVX2 kernels reduce by double-precision fused multiply-add for primes
// below 2^kFmaPrimeBits (exact there, and about twice as fast as their
// 32-bit-limb form, which takes every prime below 2^63).
inline constexpr unsigned kFmaPrimeBits = 50;
inline constexpr bool fma_reduces(u64 p) noexcept { return p >> kFmaPrimeBits == 0; }

// The body of a vector kernel on a build without the vector unit: resolve()
// never chooses one there, so reaching it is a fault.
[[noreturn]] void no_vector_unit() noexcept;

// x * 2^104 = q * p + r, with q < 2^104 in 52-bit limbs q0 + q1 * 2^52: the
// constants by which the vector kernels reduce sums of 52-bit pieces.
// Requires x < p < 2^63.
struct Scaled104 {
  u64 q0, q1, r;
};
inline Scaled104 scale_2pow104(u64 x, u64 p) noexcept {
  MODDET_ASSERT(x < p && p >> 63 == 0);
  // x * 2^104 = (x * 2^40) * 2^64: two digits of long division by p.
  u64 d1, r1, d0, r0;
  div_2by1(x >> 24, x << 40, p, d1, r1);  // x >> 24 <= x < p
  div_2by1(r1, 0, p, d0, r0);
  constexpr u64 kMask52 = (u64{1} << 52) - 1;
  return Scaled104{d0 & kMask52, (d0 >> 52) | (d1 << 12), r0};
}

}  // namespace moddet::detail
