// Products of long polynomials modulo any word prime p < 2^63 by number
// theoretic transforms over three fixed primes q_i = c_i 2^32 + 1 below 2^62,
// whose product (about 2^186) exceeds every coefficient of the exact integer
// product of residues (below n p^2 < 2^152 for n < 2^26), so that the
// Chinese remainder of the three gives it, then reduced modulo p.
#pragma once

#include "arith/word.hpp"
#include "interp/poly.hpp"

namespace moddet::detail {

// Longest cyclic convolution: the roots of unity of the q_i have order 2^32;
// the coefficient bound above asks for less.
inline constexpr i64 kNttMaxLength = i64{1} << 26;

// The roots of unity for products modulo p with transforms of up to
// `length` words (rounded up to a power of two), made once for many
// products: a shorter transform reads the same words. Those of p itself when
// p < 2^62 and 2^k | p - 1 for a length up to 2^k, else those of the three
// fixed primes. One allocation, released by the destructor.
struct NttRoots {
  const u64 *w, *wq, *iw, *iwq;  // the roots, their inverses, Shoup quotients
};
class NttTables {
 public:
  NttTables(i64 length, u64 p);
  ~NttTables();
  NttTables(const NttTables &) = delete;
  NttTables &operator=(const NttTables &) = delete;
  i64 length() const { return n_; }
  u64 modulus() const { return p_; }
  int primes() const { return count_; }  // 1: p's own transform, 3: the fixed primes
  u64 prime(int i) const { return q_[i]; }
  NttRoots roots(int prime) const;

 private:
  i64 n_;
  u64 p_;
  int count_;
  u64 q_[3];
  u64 *block_;
};

// Words of scratch for ntt_mul and ntt_middle with operands of up to n
// coefficients.
inline constexpr i64 ntt_scratch_words(i64 n) noexcept { return 14 * n + 16; }

// c[0 .. na+nb-2] = a * b, with m.ntt's tables when they are long enough,
// else with tables of its own (one allocation). Requires 1 <= na, nb and
// na + nb - 1 <= kNttMaxLength; c must not overlap a, b or the scratch.
void ntt_mul(u64 *c, const u64 *a, i64 na, const u64 *b, i64 nb, u64 *scratch, const PolyMod &m);

// The middle product: out[i] = sum_{j < ny} x[i+j] y[ny-1-j] for
// i = 0 .. nx-ny, the coefficients ny-1 .. nx-1 of x * y; tables as ntt_mul.
// Requires 1 <= ny <= nx <= kNttMaxLength; out must not overlap x, y or the
// scratch.
void ntt_middle(u64 *out, const u64 *x, i64 nx, const u64 *y, i64 ny, u64 *scratch, const PolyMod &m);

}  // namespace moddet::detail
