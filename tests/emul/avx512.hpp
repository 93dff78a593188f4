// The AVX-512 F/DQ/IFMA intrinsics that the vector kernels call, in portable
// C++ from their definitions in the processor manuals. Test builds only; see
// intrinsics.hpp. Each takes and returns what the real one does. Registers
// are GCC vector types, as the kernels reinterpret_cast between such types;
// lane i is element i, lane 0 at the lowest address, a mask's bit i is lane i.
#pragma once

#include <cstdint>
#include <cstring>

typedef long long __m512i __attribute__((vector_size(64), may_alias));
typedef unsigned char __mmask8;

namespace moddet_emul {

typedef std::uint64_t U8 __attribute__((vector_size(64)));
__extension__ typedef unsigned __int128 u128;
constexpr std::uint64_t kMask52 = (std::uint64_t{1} << 52) - 1;

inline U8 u8(__m512i v) noexcept { return reinterpret_cast<U8>(v); }
inline __m512i m512(U8 v) noexcept { return reinterpret_cast<__m512i>(v); }
inline bool lane_on(__mmask8 k, int i) noexcept { return (k >> i) & 1u; }

}  // namespace moddet_emul

inline __m512i _mm512_setzero_si512() noexcept { return __m512i{}; }

inline __m512i _mm512_set1_epi64(long long a) noexcept { return __m512i{a, a, a, a, a, a, a, a}; }

// Loads and stores. The unaligned ones take any address; the aligned store
// faults (here: traps) unless the address is a multiple of 64. The masked
// forms touch only the lanes whose mask bit is set; the load zeroes the rest.
inline __m512i _mm512_loadu_si512(void const *mem) noexcept {
  __m512i r;
  std::memcpy(&r, mem, sizeof r);
  return r;
}

inline void _mm512_storeu_si512(void *mem, __m512i a) noexcept { std::memcpy(mem, &a, sizeof a); }

inline void _mm512_store_si512(void *mem, __m512i a) noexcept {
  if (reinterpret_cast<std::uintptr_t>(mem) % 64 != 0) __builtin_trap();
  std::memcpy(mem, &a, sizeof a);
}

inline __m512i _mm512_maskz_loadu_epi64(__mmask8 k, void const *mem) noexcept {
  __m512i r{};
  const unsigned char *m = static_cast<const unsigned char *>(mem);
  for (int i = 0; i < 8; ++i)
    if (moddet_emul::lane_on(k, i)) {
      long long x;
      std::memcpy(&x, m + 8 * i, 8);
      r[i] = x;
    }
  return r;
}

inline void _mm512_mask_storeu_epi64(void *mem, __mmask8 k, __m512i a) noexcept {
  unsigned char *m = static_cast<unsigned char *>(mem);
  for (int i = 0; i < 8; ++i)
    if (moddet_emul::lane_on(k, i)) {
      const long long x = a[i];
      std::memcpy(m + 8 * i, &x, 8);
    }
}

// Lane-wise arithmetic on unsigned words, modulo 2^64.
inline __m512i _mm512_add_epi64(__m512i a, __m512i b) noexcept {
  return moddet_emul::m512(moddet_emul::u8(a) + moddet_emul::u8(b));
}

inline __m512i _mm512_sub_epi64(__m512i a, __m512i b) noexcept {
  return moddet_emul::m512(moddet_emul::u8(a) - moddet_emul::u8(b));
}

inline __m512i _mm512_and_si512(__m512i a, __m512i b) noexcept {
  return moddet_emul::m512(moddet_emul::u8(a) & moddet_emul::u8(b));
}

// The low 64 bits of each 128-bit product.
inline __m512i _mm512_mullo_epi64(__m512i a, __m512i b) noexcept {
  return moddet_emul::m512(moddet_emul::u8(a) * moddet_emul::u8(b));
}

// a + bits 0..51 of b[51:0] * c[51:0]: the low 64 bits of that product hold
// them.
inline __m512i _mm512_madd52lo_epu64(__m512i a, __m512i b, __m512i c) noexcept {
  using namespace moddet_emul;
  return m512(u8(a) + (((u8(b) & kMask52) * (u8(c) & kMask52)) & kMask52));
}

// a + bits 52..103 of b[51:0] * c[51:0].
inline __m512i _mm512_madd52hi_epu64(__m512i a, __m512i b, __m512i c) noexcept {
  using namespace moddet_emul;
  const U8 x = u8(b) & kMask52, y = u8(c) & kMask52;
  U8 r = u8(a);
  for (int i = 0; i < 8; ++i) r[i] += static_cast<std::uint64_t>(static_cast<u128>(x[i]) * y[i] >> 52);
  return m512(r);
}

// Bit i set when a[i] >= b[i] as unsigned words.
inline __mmask8 _mm512_cmpge_epu64_mask(__m512i a, __m512i b) noexcept {
  const moddet_emul::U8 x = moddet_emul::u8(a), y = moddet_emul::u8(b);
  unsigned k = 0;
  for (int i = 0; i < 8; ++i)
    if (x[i] >= y[i]) k |= 1u << i;
  return static_cast<__mmask8>(k);
}

// Lanes whose mask bit is set get a - b, the others src.
inline __m512i _mm512_mask_sub_epi64(__m512i src, __mmask8 k, __m512i a, __m512i b) noexcept {
  const __m512i d = _mm512_sub_epi64(a, b);
  __m512i r = src;
  for (int i = 0; i < 8; ++i)
    if (moddet_emul::lane_on(k, i)) r[i] = d[i];
  return r;
}

// Lanes whose mask bit is set get the unsigned minimum, the others 0.
inline __m512i _mm512_maskz_min_epu64(__mmask8 k, __m512i a, __m512i b) noexcept {
  const moddet_emul::U8 x = moddet_emul::u8(a), y = moddet_emul::u8(b);
  moddet_emul::U8 r{};
  for (int i = 0; i < 8; ++i)
    if (moddet_emul::lane_on(k, i)) r[i] = x[i] < y[i] ? x[i] : y[i];
  return moddet_emul::m512(r);
}
