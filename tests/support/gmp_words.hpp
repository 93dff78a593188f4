// Multi-word numbers (least significant word first, as the library stores
// them) and 128-bit values to and from exact integers (GMP), and their
// printing for failures.
#pragma once

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <sstream>
#include <string>

#include "moddet.h"
#include "support/rng.hpp"
#include "support/words.hpp"

namespace moddet_test::gmp_words {

using W2 = std::array<UINT64, 2>;
using W4 = std::array<UINT64, 4>;
inline constexpr UINT64 kAll = ~UINT64{0};
inline constexpr UINT64 kTop = UINT64{1} << 63;

inline mpz_class value(const UINT64 *w, std::size_t n) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), n, -1, sizeof(UINT64), 0, 0, w);
  return z;
}
template <std::size_t N>
mpz_class value(const std::array<UINT64, N> &w) {
  return value(w.data(), N);
}

// The N words of z modulo 2^(64 N); z may be negative.
template <std::size_t N>
std::array<UINT64, N> words_mod(const mpz_class &z) {
  mpz_class m;
  mpz_fdiv_r_2exp(m.get_mpz_t(), z.get_mpz_t(), 64 * N);
  std::array<UINT64, N> w{};
  std::size_t count = 0;
  mpz_export(w.data(), &count, -1, sizeof(UINT64), 0, 0, m.get_mpz_t());
  return w;
}

// The N words of z, which must satisfy 0 <= z < 2^(64 N): a value out of
// range is a fault of the test's own arithmetic and fails the test.
template <std::size_t N>
std::array<UINT64, N> words(const mpz_class &z) {
  if (sgn(z) < 0 || mpz_sizeinbase(z.get_mpz_t(), 2) > 64 * N)
    ADD_FAILURE() << z.get_str(16) << " does not fit in " << N << " words";
  return words_mod<N>(z);
}

// A double word in the compiler's 128-bit type, both ways.
inline mpz_class value(u128 x) {
  const UINT64 w[2] = {static_cast<UINT64>(x), static_cast<UINT64>(x >> 64)};
  return value(w, 2);
}
inline u128 to_u128(const mpz_class &z) {
  const auto w = words<2>(z);
  return (static_cast<u128>(w[1]) << 64) | w[0];
}

template <std::size_t N>
std::string hex(const std::array<UINT64, N> &w) {
  std::ostringstream s;
  s << std::hex << "(";
  for (std::size_t i = 0; i < N; ++i) s << (i ? ", " : "") << "0x" << w[i];
  s << ")";
  return s.str();
}

inline std::string hex(const mpz_class &z) { return "0x" + z.get_str(16); }

inline mpz_class pow2(unsigned k) {
  mpz_class z = 1;
  return z << k;
}

// Uniform below 2^bits, bits <= 128, with the top bit set when bits > 0.
inline mpz_class with_bits(Rng &g, unsigned bits) {
  if (bits == 0) return 0;
  W2 w = {g.word(), g.word()};
  mpz_class z = value(w) & (pow2(bits) - 1);
  return z | pow2(bits - 1);
}

// Uniform in [0, n), 0 < n <= 2^128 (n much below 2^128 gives a slight bias).
inline mpz_class below(Rng &g, const mpz_class &n) {
  const W2 w = {g.word(), g.word()};
  return value(w) % n;
}

// Uniform in [0, n), 0 < n <= 2^256 (n much below 2^256 gives a slight bias).
inline mpz_class below_wide(Rng &g, const mpz_class &n) {
  const W4 w = {g.word(), g.word(), g.word(), g.word()};
  return value(w) % n;
}

}  // namespace moddet_test::gmp_words
