// Word residues by the compiler's 128-bit type and GMP, independent of the
// library: the reference that tests, fuzz targets and benchmarks check
// residue arithmetic against.
#pragma once

#include <gmpxx.h>

#include <cstdint>

namespace moddet_test {

__extension__ typedef unsigned __int128 u128;

// (a * b) mod p; any words a, b. Requires p != 0.
inline std::uint64_t mulm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % p);
}
// (a + b) mod p; any words a, b. Requires p != 0.
inline std::uint64_t addm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>((static_cast<u128>(a) + b) % p);
}
// (a - b) mod p. Requires a, b < p.
inline std::uint64_t subm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return a >= b ? a - b : a + (p - b);
}
// a^e mod p. Requires p != 0.
inline std::uint64_t powm(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1 % p;
  for (a %= p; e; e >>= 1, a = mulm(a, a, p))
    if (e & 1) r = mulm(r, a, p);
  return r;
}
// Inverse mod p, 0 when there is none (also for composite p).
inline std::uint64_t invm(std::uint64_t a, std::uint64_t p) {
  mpz_class r, x(static_cast<unsigned long>(a)), m(static_cast<unsigned long>(p));
  if (mpz_invert(r.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t()) == 0) return 0;
  return r.get_ui();
}

}  // namespace moddet_test
