// Dixon's p-adic solution of A x = b for an integer matrix A: one
// elimination modulo a prime p, then p-adic lifting by matrix-vector
// products and rational reconstruction. A word prime p takes det64s and
// scalar products; a digit prime below 2^26 the inverse mod p and vector
// products (dixon_kernels.hpp), the faster. The lcm d of the
// solution's denominators divides det A, and for a random b it is usually
// the largest invariant factor of A: a large divisor of the determinant,
// found in O(n^3 + n^2 k) word operations for k lifting steps.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

namespace moddet::solve {

enum class DixonStatus {
  Solved,
  SingularModP,      // det A = 0 mod p: singular, or p divides det A
  NoReconstruction,  // no fraction within the bounds (never for a correct bound)
  TooWide,           // a small digit prime with entries or b too wide for its residuals
};

struct DixonSolution {
  DixonStatus status = DixonStatus::SingularModP;
  mpz_class denominator = 1;          // d > 0, the lcm of the denominators of x
  std::vector<mpz_class> numerators;  // x = numerators / d
  int steps = 0;                      // p-adic digits lifted
  std::uint64_t det_residue = 0;      // det A mod p, from the elimination
};

// Bounds from Hadamard's inequality and Cramer's rule, x_i = det A_i / det A
// (A_i: column i replaced by b): |det A| <= det_bound, and in lowest terms
// every |numerator| <= numerator_bound and every denominator <= det_bound.
struct SolutionBounds {
  mpz_class det_bound, numerator_bound;
};
SolutionBounds solution_bounds(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n);

// The least k with p^k > 2 N D: then a fraction n/d with |n| <= N and
// 0 < d <= D is the only one congruent to x mod p^k, so k digits prove it.
int lifting_steps(const SolutionBounds &bounds, std::uint64_t p);

// The widest digit prime of the vector lifting at order n: p < 2^this
// keeps p^2 n below 2^64 (the digit's sums) and p^2 below 2^53 (the
// inverse in doubles); 26 up to order 4096.
int dixon_digit_bits(int n);

// Solves A x = b, A row-major n*n, n >= 1, exactly. Requires p prime and
// either 2^32 < p < 2^63 (the scalar lifting: a digit of at least 32 bits
// keeps the residuals small) or 2 < p < 2^dixon_digit_bits(n) (the vector
// lifting: A^{-1} mod p, digit by mat-vec products, entries below 2^88).
DixonSolution dixon_solve(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n,
                          std::uint64_t p);

// Only the denominator d of u = sum c_i x_i for random c_i in [1, 2^16)
// from the seed (numerators left empty): d divides det A, and is the lcm
// of x's denominators but for small factors lost with chance about 1/q
// each. One reconstruction instead of n, for 16 + log2(n) more bits.
// Requires what dixon_solve does.
DixonSolution dixon_divisor(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n,
                            std::uint64_t p, std::uint64_t seed);

// A random prime in [2^b - 2^(b-6), 2^b), b = dixon_digit_bits(n), from the seed.
std::uint64_t dixon_digit_prime(int n, std::uint64_t seed);

// n entries uniform in [0, 2^bits), from the seed.
std::vector<mpz_class> random_rhs(int n, int bits, std::uint64_t seed);

}  // namespace moddet::solve
