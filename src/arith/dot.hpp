// Exact dot products of residues of p < 2^63, summed in three words, for the
// portable kernels (the polynomial products, the blocked elimination): four
// products below 2^126 add in 128 bits, the carries out of them are counted.
#pragma once

#include <cstddef>

#include "arith/word.hpp"

namespace moddet::detail {

constexpr u128 kMaxResidueProduct = static_cast<u128>((u64{1} << 63) - 1) * ((u64{1} << 63) - 1);
static_assert(kMaxResidueProduct <= ~u128{0} / 4, "four residue products overflow 128 bits");

struct Acc {
  u128 s = 0;
  u64 c = 0;
  void add(u128 t) noexcept {
    s += t;
    c += static_cast<u64>(s < t);
  }
};

// sum_{i < len} a[i] * b[i], exact.
inline Acc dot(const u64 *a, const u64 *b, std::size_t len) noexcept {
  Acc x, y;
  std::size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    x.add(static_cast<u128>(a[i]) * b[i] + static_cast<u128>(a[i + 1]) * b[i + 1] +
          static_cast<u128>(a[i + 2]) * b[i + 2] + static_cast<u128>(a[i + 3]) * b[i + 3]);
    y.add(static_cast<u128>(a[i + 4]) * b[i + 4] + static_cast<u128>(a[i + 5]) * b[i + 5] +
          static_cast<u128>(a[i + 6]) * b[i + 6] + static_cast<u128>(a[i + 7]) * b[i + 7]);
  }
  for (; i < len; ++i) x.add(static_cast<u128>(a[i]) * b[i]);
  x.add(y.s);
  x.c += y.c;
  return x;
}

// The sum modulo p.
inline u64 reduce(const Acc &x, const RECIP &R) noexcept {
  return rem_3words(x.c, hi_word(x.s), lo_word(x.s), R);
}

}  // namespace moddet::detail
