// The AVX, AVX2 and FMA intrinsics that the AVX2 kernels call, in portable
// C++ from their definitions in the processor manuals. Test builds only; see
// intrinsics.hpp. Registers are GCC vector types of 4 lanes, lane 0 at the
// lowest address. Doubles follow IEEE 754 in round-to-nearest: each
// operation rounds once, the fused ones too (std::fma), so the emulated
// kernels produce the same bits as the real ones. A "mask" lane is on when
// its sign bit is set.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

typedef long long __m256i __attribute__((vector_size(32), may_alias));
typedef double __m256d __attribute__((vector_size(32), may_alias));

// The rounding control of _mm256_round_pd.
#define _MM_FROUND_TO_NEAREST_INT 0x00
#define _MM_FROUND_TO_NEG_INF 0x01
#define _MM_FROUND_TO_POS_INF 0x02
#define _MM_FROUND_TO_ZERO 0x03
#define _MM_FROUND_CUR_DIRECTION 0x04
#define _MM_FROUND_NO_EXC 0x08

namespace moddet_emul {

typedef std::uint64_t U4 __attribute__((vector_size(32)));

inline U4 u4(__m256i v) noexcept { return reinterpret_cast<U4>(v); }
inline __m256i m256(U4 v) noexcept { return reinterpret_cast<__m256i>(v); }
inline U4 bits4(__m256d v) noexcept { return reinterpret_cast<U4>(v); }
inline __m256d pd4(U4 v) noexcept { return reinterpret_cast<__m256d>(v); }
inline bool sign_on(std::uint64_t w) noexcept { return w >> 63; }

// x rounded to an integer, ties to even, in the default rounding mode (the
// library never changes it). Doubles of magnitude 2^52 or more, infinities
// and NaN are integers already (a NaN comes back quiet, as from the
// instruction). Below 2^52, |x| + 2^52 rounds to an integer in the unit of
// its last place, and taking 2^52 off again is exact; the sign of x, zero's
// too, is put back.
inline double round_even(double x) noexcept {
  constexpr double k2pow52 = 4503599627370496.0;
  const double m = std::fabs(x);
  if (!(m < k2pow52)) return x + 0.0 == x ? x : x + x;
  return std::copysign((m + k2pow52) - k2pow52, x);
}

}  // namespace moddet_emul

inline __m256i _mm256_setzero_si256() noexcept { return __m256i{}; }
inline __m256d _mm256_setzero_pd() noexcept { return __m256d{}; }
inline __m256i _mm256_set1_epi64x(long long a) noexcept { return __m256i{a, a, a, a}; }
inline __m256d _mm256_set1_pd(double a) noexcept { return __m256d{a, a, a, a}; }
// Lane 0 first.
inline __m256i _mm256_setr_epi64x(long long a, long long b, long long c, long long d) noexcept {
  return __m256i{a, b, c, d};
}

// Reinterpretations: the same 256 bits.
inline __m256d _mm256_castsi256_pd(__m256i a) noexcept { return reinterpret_cast<__m256d>(a); }
inline __m256i _mm256_castpd_si256(__m256d a) noexcept { return reinterpret_cast<__m256i>(a); }

// Loads and stores. The unaligned ones take any address; the aligned ones
// fault (here: trap) unless the address is a multiple of 32. The masked
// forms touch only the lanes whose mask word has its sign bit set; the load
// zeroes the rest.
inline __m256i _mm256_loadu_si256(__m256i const *mem) noexcept {
  __m256i r;
  std::memcpy(&r, mem, sizeof r);
  return r;
}

inline void _mm256_storeu_si256(__m256i *mem, __m256i a) noexcept { std::memcpy(mem, &a, sizeof a); }

inline __m256i _mm256_load_si256(__m256i const *mem) noexcept {
  if (reinterpret_cast<std::uintptr_t>(mem) % 32 != 0) __builtin_trap();
  return _mm256_loadu_si256(mem);
}

inline void _mm256_store_si256(__m256i *mem, __m256i a) noexcept {
  if (reinterpret_cast<std::uintptr_t>(mem) % 32 != 0) __builtin_trap();
  _mm256_storeu_si256(mem, a);
}

inline __m256i _mm256_maskload_epi64(long long const *mem, __m256i mask) noexcept {
  const moddet_emul::U4 k = moddet_emul::u4(mask);
  const unsigned char *m = reinterpret_cast<const unsigned char *>(mem);
  __m256i r{};
  for (int i = 0; i < 4; ++i)
    if (moddet_emul::sign_on(k[i])) {
      long long x;
      std::memcpy(&x, m + 8 * i, 8);
      r[i] = x;
    }
  return r;
}

inline void _mm256_maskstore_epi64(long long *mem, __m256i mask, __m256i a) noexcept {
  const moddet_emul::U4 k = moddet_emul::u4(mask);
  unsigned char *m = reinterpret_cast<unsigned char *>(mem);
  for (int i = 0; i < 4; ++i)
    if (moddet_emul::sign_on(k[i])) {
      const long long x = a[i];
      std::memcpy(m + 8 * i, &x, 8);
    }
}

// Lane-wise integer arithmetic on unsigned words, modulo 2^64.
inline __m256i _mm256_add_epi64(__m256i a, __m256i b) noexcept {
  return moddet_emul::m256(moddet_emul::u4(a) + moddet_emul::u4(b));
}

inline __m256i _mm256_sub_epi64(__m256i a, __m256i b) noexcept {
  return moddet_emul::m256(moddet_emul::u4(a) - moddet_emul::u4(b));
}

inline __m256i _mm256_and_si256(__m256i a, __m256i b) noexcept {
  return moddet_emul::m256(moddet_emul::u4(a) & moddet_emul::u4(b));
}

// The 64-bit product of the low 32 bits of each lane.
inline __m256i _mm256_mul_epu32(__m256i a, __m256i b) noexcept {
  const moddet_emul::U4 lo = {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};
  return moddet_emul::m256((moddet_emul::u4(a) & lo) * (moddet_emul::u4(b) & lo));
}

// Shifts by a count; a count above 63 clears the lane.
inline __m256i _mm256_slli_epi64(__m256i a, int count) noexcept {
  if (static_cast<unsigned>(count) > 63) return __m256i{};
  return moddet_emul::m256(moddet_emul::u4(a) << static_cast<std::uint64_t>(count));
}

inline __m256i _mm256_srli_epi64(__m256i a, int count) noexcept {
  if (static_cast<unsigned>(count) > 63) return __m256i{};
  return moddet_emul::m256(moddet_emul::u4(a) >> static_cast<std::uint64_t>(count));
}

// All ones where a > b as signed words, else 0.
inline __m256i _mm256_cmpgt_epi64(__m256i a, __m256i b) noexcept {
  __m256i r;
  for (int i = 0; i < 4; ++i) r[i] = a[i] > b[i] ? -1 : 0;
  return r;
}

// Bitwise on the bits of doubles.
inline __m256d _mm256_or_pd(__m256d a, __m256d b) noexcept {
  return moddet_emul::pd4(moddet_emul::bits4(a) | moddet_emul::bits4(b));
}

inline __m256d _mm256_xor_pd(__m256d a, __m256d b) noexcept {
  return moddet_emul::pd4(moddet_emul::bits4(a) ^ moddet_emul::bits4(b));
}

// b where the sign bit of mask's lane is set (-0.0 and negative NaN too),
// else a.
inline __m256d _mm256_blendv_pd(__m256d a, __m256d b, __m256d mask) noexcept {
  const moddet_emul::U4 k = moddet_emul::bits4(mask);
  __m256d r;
  for (int i = 0; i < 4; ++i) r[i] = moddet_emul::sign_on(k[i]) ? b[i] : a[i];
  return r;
}

// IEEE 754 double arithmetic, each lane rounded once.
inline __m256d _mm256_add_pd(__m256d a, __m256d b) noexcept { return a + b; }
inline __m256d _mm256_sub_pd(__m256d a, __m256d b) noexcept { return a - b; }
inline __m256d _mm256_mul_pd(__m256d a, __m256d b) noexcept { return a * b; }

// a b - c and -(a b) + c, rounded once.
inline __m256d _mm256_fmsub_pd(__m256d a, __m256d b, __m256d c) noexcept {
  __m256d r;
  for (int i = 0; i < 4; ++i) r[i] = std::fma(a[i], b[i], -c[i]);
  return r;
}

inline __m256d _mm256_fnmadd_pd(__m256d a, __m256d b, __m256d c) noexcept {
  __m256d r;
  for (int i = 0; i < 4; ++i) r[i] = std::fma(-a[i], b[i], c[i]);
  return r;
}

// Each lane rounded to an integer, as a double (the sign of zero kept), in
// the direction the low two bits of mode name, or the current one when bit 2
// is set; bit 3 only silences the inexact exception.
inline __m256d _mm256_round_pd(__m256d a, int mode) noexcept {
  __m256d r;
  for (int i = 0; i < 4; ++i) {
    const double x = a[i];
    if (mode & _MM_FROUND_CUR_DIRECTION) {
      r[i] = std::nearbyint(x);
      continue;
    }
    switch (mode & 3) {
      case _MM_FROUND_TO_NEAREST_INT: r[i] = moddet_emul::round_even(x); break;
      case _MM_FROUND_TO_NEG_INF: r[i] = std::floor(x); break;
      case _MM_FROUND_TO_POS_INF: r[i] = std::ceil(x); break;
      default: r[i] = std::trunc(x); break;
    }
  }
  return r;
}
