// Word reciprocal against division: recip1, mulrec64 and rec128 against
// mul64s, div128 and the compiler's 128-bit arithmetic, for every
// normalisation shift of the divisor; inv64s against its defining identity.
#include <cstdint>
#include <numeric>

#include "fuzz_input.hpp"
#include "moddet.h"

using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::u128;

namespace {

// The a and b slots hold whatever the failing check wants shown: check_record passes R.shift and
// R.v, the inverse checks pass x and inv.
void report(const char *what, std::uint64_t d, std::uint64_t a, std::uint64_t b) {
  std::fprintf(stderr, "d = %llu, a = %llu, b = %llu\n", static_cast<unsigned long long>(d),
               static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  mismatch(what);
}

// Rebuilds each field of the record from d by plain division. d must be non-zero, since
// __builtin_clzll(0) is undefined.
void check_record(std::uint64_t d, const RECIP &R) {
  unsigned s = static_cast<unsigned>(__builtin_clzll(d));
  std::uint64_t dn = d << s;
  u128 all = ~static_cast<u128>(0);
  // dn has its top bit set, so the quotient lies in 2^64..2^65-1 and the cast drops exactly the
  // 2^64: dn = 2^63 gives v = 2^64-1, dn = 2^64-1 gives v = 1.
  std::uint64_t v = static_cast<std::uint64_t>(all / dn);  // floor((2^128-1)/dn) - 2^64, mod 2^64
  if (R.shift != s || R.d0 != dn || R.d1 != dn || R.v != v) report("recip1 record", d, R.shift, R.v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  unsigned s = in.byte() & 63;
  std::uint64_t d = in.with_shift(s);
  RECIP R = recip1(d);
  check_record(d, R);

  while (!in.empty()) {
    std::uint64_t a = in.edgy(~std::uint64_t{0});
    // b < d keeps a * b below d * 2^64, as the products require, and lets b serve below as a high
    // word whose quotient fits one word.
    std::uint64_t b = in.edgy(d);
    std::uint64_t want = static_cast<std::uint64_t>(static_cast<u128>(a) * b % d);
    if (mulrec64(a, b, R) != want) report("mulrec64 vs u128", d, a, b);
    if (mul64s(a, b, d) != want) report("mul64s vs u128", d, a, b);
    if (mulmod64(a, b, d) != want) report("mulmod64 vs u128", d, a, b);

    // A double word with high word below d: here b is the high word.
    std::uint64_t w1[2] = {a, b}, w2[2] = {a, b};
    u128 W = (static_cast<u128>(b) << 64) | a;
    rec128(w1, R);
    div128(w2, d);
    if (w1[0] != static_cast<std::uint64_t>(W / d) || w1[1] != static_cast<std::uint64_t>(W % d))
      report("rec128 vs u128", d, a, b);
    if (w1[0] != w2[0] || w1[1] != w2[1]) report("rec128 vs div128", d, a, b);

    // Residue operations need a modulus below 2^63.
    if (d < (std::uint64_t{1} << 63) && d > 1) {
      std::uint64_t x = a % d;
      std::uint64_t inv = inv64s(x, d);
      if (std::gcd(x, d) == 1) {
        // The range test is needed because inv + d would pass the product test too.
        if (inv >= d || static_cast<std::uint64_t>(static_cast<u128>(x) * inv % d) != 1 % d)
          report("inv64s not an inverse", d, x, inv);
      } else if (inv != 0) {
        // d need not be prime: x = 4, d = 6 has no inverse and must give 0, as must x = 0, whose
        // gcd with d is d.
        report("inv64s of a non-unit", d, x, inv);
      }
      std::uint64_t sum = static_cast<std::uint64_t>((static_cast<u128>(x) + b) % d);
      if (add64s(x, b, d) != sum) report("add64s", d, x, b);
      // Branching avoids unsigned wraparound: x = 2, b = 5, d = 7 gives 7 - 3 = 4.
      std::uint64_t diff = x >= b ? x - b : d - (b - x);
      if (sub64s(x, b, d) != diff) report("sub64s", d, x, b);
      if (neg64s(x, d) != (x == 0 ? 0 : d - x)) report("neg64s", d, x, 0);
    }
  }
  return 0;
}
