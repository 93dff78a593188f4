// The p-adic solver against exact elimination over Z and Q (GMP): the
// solution itself, its common denominator d (d | det A, and d is the largest
// invariant factor for most b), the proven bounds behind the number of
// lifting steps, singular matrices; and the characteristic polynomial's
// coefficient bound against the exact polynomial.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solve/families/dense_bound.hpp"
#include "solve/families/dixon.hpp"
#include "support/exact_linear.hpp"
#include "support/rng.hpp"

namespace {

using moddet::solve::DixonSolution;
using moddet::solve::DixonStatus;
using moddet_test::Rng;
using moddet_test::exact::ZMat;
using Vec = std::vector<mpz_class>;

constexpr std::uint64_t kP = 4611686018427387847u;  // 2^62 - 57

// Uniform in [-2^bits, 2^bits].
mpz_class random_int(Rng &rng, int bits) {
  mpz_class v = 0;
  for (int got = 0; got < bits + 1; got += 32) v = (v << 32) + static_cast<unsigned long>(rng.word() >> 32);
  const mpz_class range = (mpz_class(1) << (bits + 1)) + 1;
  v %= range;
  return v - (mpz_class(1) << bits);
}

ZMat random_matrix(Rng &rng, int n, int bits) {
  ZMat A(static_cast<size_t>(n * n));
  for (auto &a : A) a = random_int(rng, bits);
  return A;
}

ZMat multiply(const ZMat &X, const ZMat &Y, int n) {
  const size_t N = static_cast<size_t>(n);
  ZMat Z(N * N, 0);
  for (size_t i = 0; i < N; ++i)
    for (size_t k = 0; k < N; ++k)
      if (X[i * N + k] != 0)
        for (size_t j = 0; j < N; ++j) Z[i * N + j] += X[i * N + k] * Y[k * N + j];
  return Z;
}

// A unimodular matrix: unit lower times unit upper, entries in -1..1.
ZMat unimodular(Rng &rng, int n) {
  const size_t N = static_cast<size_t>(n);
  ZMat L(N * N, 0), U(N * N, 0);
  for (size_t i = 0; i < N; ++i) {
    L[i * N + i] = U[i * N + i] = 1;
    for (size_t j = 0; j < i; ++j) L[i * N + j] = static_cast<long>(rng.below(3)) - 1;
    for (size_t j = i + 1; j < N; ++j) U[i * N + j] = static_cast<long>(rng.below(3)) - 1;
  }
  return multiply(L, U, n);
}

// U diag(s) V with U, V unimodular: the invariant factors are s when each
// divides the next.
ZMat with_invariant_factors(Rng &rng, const Vec &s) {
  const int n = static_cast<int>(s.size());
  ZMat S(s.size() * s.size(), 0);
  for (size_t i = 0; i < s.size(); ++i) S[i * s.size() + i] = s[i];
  return multiply(multiply(unimodular(rng, n), S, n), unimodular(rng, n), n);
}

std::string show(const ZMat &A, int n) {
  std::string s = "[";
  for (size_t i = 0; i < A.size(); ++i) s += (i ? (i % static_cast<size_t>(n) ? ", " : "; ") : "") + A[i].get_str();
  return s + "]";
}

// The solution against the exact one: every x_i = numerator_i / d, d the lcm
// of the exact denominators, d | det A. Returns d (0 for a singular A).
mpz_class expect_exact(const ZMat &A, const Vec &b, int n, const std::string &what, std::uint64_t p = kP) {
  const DixonSolution got = moddet::solve::dixon_solve(A, b, n, p);
  const auto x = moddet_test::exact::solve_rational(A, b, n);
  if (x.empty()) {
    EXPECT_EQ(got.status, DixonStatus::SingularModP) << what;
    return 0;
  }
  const mpz_class det = moddet_test::exact::bareiss_det(A, n);
  if (det % p == 0) {
    EXPECT_EQ(got.status, DixonStatus::SingularModP) << what;
    return 0;
  }
  EXPECT_EQ(got.status, DixonStatus::Solved) << what;
  if (got.status != DixonStatus::Solved) return 0;
  EXPECT_EQ(mpz_class(static_cast<unsigned long>(got.det_residue)), mpz_class(det % p + p) % p) << what;
  mpz_class lcm = 1;
  for (const auto &xi : x) mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), xi.get_den_mpz_t());
  EXPECT_EQ(got.denominator, lcm) << what;
  EXPECT_TRUE(mpz_divisible_p(det.get_mpz_t(), got.denominator.get_mpz_t())) << what << " det " << det;
  EXPECT_EQ(got.numerators.size(), x.size()) << what;
  for (size_t i = 0; i < x.size() && i < got.numerators.size(); ++i) {
    mpq_class xi(got.numerators[i], got.denominator);
    xi.canonicalize();
    EXPECT_EQ(xi, x[i]) << what << " component " << i;
  }
  return got.denominator;
}

// Entries of 3 bits, 10 digits (34 bits), 60 and 100 bits (the residuals in
// GMP integers), b of 31 and 130 bits; orders 1 to 60.
TEST(Dixon, RandomMatricesMatchExactElimination) {
  const std::uint64_t seed = moddet_test::test_seed(0xd1c0);
  Rng rng(seed);
  struct Kind {
    int abits, bbits;
  };
  constexpr Kind kKinds[] = {{3, 31}, {34, 31}, {60, 31}, {100, 31}, {34, 130}};
  for (int n = 1; n <= 60; ++n) {
    const Kind k = kKinds[static_cast<size_t>(n) % 5];
    const ZMat A = random_matrix(rng, n, k.abits);
    const Vec b = moddet::solve::random_rhs(n, k.bbits, rng.word());
    expect_exact(A, b, n, "seed " + std::to_string(seed) + " n " + std::to_string(n) + " A " + show(A, n));
  }
}

// The vector lifting (a digit prime below 2^26): the same exact solutions
// for entries of 1 to 86 bits (one to four limbs, the balanced limbs' edge
// at +-2^(w-1) among them), and TooWide past its 128-bit residuals.
TEST(Dixon, VectorLiftingMatchesExactElimination) {
  const std::uint64_t seed = moddet_test::test_seed(0xd1c1);
  Rng rng(seed);
  struct Kind {
    int abits, bbits;
  };
  constexpr Kind kKinds[] = {{1, 31}, {28, 31}, {34, 31}, {60, 31}, {63, 31}, {86, 31}, {34, 124}};
  for (int n = 1; n <= 60; ++n) {
    const Kind k = kKinds[static_cast<size_t>(n) % 7];
    const std::uint64_t p = moddet::solve::dixon_digit_prime(n, rng.word());
    ASSERT_LT(p, std::uint64_t{1} << moddet::solve::dixon_digit_bits(n));
    ZMat A = random_matrix(rng, n, k.abits);
    // Entries at a limb's edges: +-2^28, +-2^29 and the widest.
    const long edges[] = {1l << 28, -(1l << 28), 1l << 29, -(1l << 29), (1l << 29) - 1};
    for (size_t e = 0; e < 5 && e < A.size(); e += 2) A[e] = edges[(static_cast<size_t>(n) + e) % 5];
    const Vec b = moddet::solve::random_rhs(n, k.bbits, rng.word());
    expect_exact(A, b, n, "seed " + std::to_string(seed) + " n " + std::to_string(n) + " p " + std::to_string(p), p);
  }
  // The smallest digit primes too.
  for (std::uint64_t p : {3u, 5u, 65521u}) {
    const ZMat A = random_matrix(rng, 7, 40);
    expect_exact(A, moddet::solve::random_rhs(7, 31, rng.word()), 7, "p " + std::to_string(p), p);
  }
  const std::uint64_t p = moddet::solve::dixon_digit_prime(4, 1);
  EXPECT_EQ(moddet::solve::dixon_solve(random_matrix(rng, 4, 100), moddet::solve::random_rhs(4, 31, 2), 4, p).status,
            DixonStatus::TooWide);
  EXPECT_EQ(moddet::solve::dixon_solve(random_matrix(rng, 4, 10), moddet::solve::random_rhs(4, 130, 2), 4, p).status,
            DixonStatus::TooWide);
}

// The denominator of a random combination of x: it divides the lcm of x's
// denominators (so det A) with every prime factor above 2^16 kept, by the
// vector and the scalar lifting; a large invariant factor found whole.
TEST(Dixon, DivisorOfACombinationDividesTheLcm) {
  const std::uint64_t seed = moddet_test::test_seed(0xd1c2);
  Rng rng(seed);
  for (int n = 1; n <= 40; ++n) {
    const std::string what = "seed " + std::to_string(seed) + " n " + std::to_string(n);
    const ZMat A = n % 3 ? random_matrix(rng, n, n % 2 ? 34 : 64) : [&] {
      Vec s(static_cast<size_t>(n), 1);
      mpz_class big = abs(random_int(rng, 50)) + 2;  // the entries stay within the vector lifting's 88 bits
      mpz_nextprime(big.get_mpz_t(), big.get_mpz_t());
      s.back() = big;
      if (n > 3) s[s.size() - 2] = 6;  // 6 | big fails: 6 and big only together
      return with_invariant_factors(rng, s);
    }();
    const Vec b = moddet::solve::random_rhs(n, 31, rng.word());
    const auto x = moddet_test::exact::solve_rational(A, b, n);
    ASSERT_FALSE(x.empty()) << what;
    mpz_class lcm = 1;
    for (const auto &xi : x) mpz_lcm(lcm.get_mpz_t(), lcm.get_mpz_t(), xi.get_den_mpz_t());
    for (const std::uint64_t p : {moddet::solve::dixon_digit_prime(n, rng.word()), kP}) {
      const DixonSolution got = moddet::solve::dixon_divisor(A, b, n, p, rng.word());
      ASSERT_EQ(got.status, DixonStatus::Solved) << what << " p " << p;
      EXPECT_TRUE(got.numerators.empty());
      ASSERT_TRUE(mpz_divisible_p(lcm.get_mpz_t(), got.denominator.get_mpz_t())) << what << " p " << p;
      // What is lost has only prime factors below 2^16 (a factor q is lost
      // with chance about 1/q).
      mpz_class lost = lcm / got.denominator;
      for (unsigned long q = 2; q < (1u << 16) && lost > 1; ++q)
        while (mpz_divisible_ui_p(lost.get_mpz_t(), q)) lost /= q;
      EXPECT_EQ(lost, 1) << what << " p " << p;
    }
  }
}

TEST(Dixon, OneLargeInvariantFactorIsFound) {
  const std::uint64_t seed = moddet_test::test_seed(0x5111);
  Rng rng(seed);
  for (int n : {1, 2, 5, 17, 40, 60}) {
    mpz_class big = random_int(rng, 90);
    big = abs(big) + 2;
    mpz_nextprime(big.get_mpz_t(), big.get_mpz_t());
    Vec s(static_cast<size_t>(n), 1);
    s.back() = big;
    const ZMat A = with_invariant_factors(rng, s);
    const Vec b = moddet::solve::random_rhs(n, 31, rng.word());
    // d = big unless big divides the last coordinate of U^{-1} b (chance 2^-90).
    EXPECT_EQ(expect_exact(A, b, n, "seed " + std::to_string(seed) + " n " + std::to_string(n)), big) << n;
  }
}

// Many small invariant factors, the largest 12 four times: d divides 12 for
// every b, and is 12 for most.
TEST(Dixon, ManySmallInvariantFactorsGiveTheLargestForMostB) {
  const std::uint64_t seed = moddet_test::test_seed(0x3a11);
  Rng rng(seed);
  for (int n : {8, 30}) {
    Vec s(static_cast<size_t>(n), 1);
    const long tail[] = {2, 2, 6, 6, 12, 12, 12, 12};
    for (size_t i = 0; i < 8; ++i) s[s.size() - 8 + i] = tail[i];
    const ZMat A = with_invariant_factors(rng, s);
    int largest = 0;
    for (int trial = 0; trial < 10; ++trial) {
      const Vec b = moddet::solve::random_rhs(n, 31, rng.word());
      const mpz_class d = expect_exact(A, b, n, "seed " + std::to_string(seed) + " n " + std::to_string(n));
      EXPECT_TRUE(d != 0 && 12 % d == 0) << d;
      largest += d == 12;
    }
    EXPECT_GE(largest, 7) << "seed " << seed << " n " << n;
  }
}

TEST(Dixon, SingularAndNearlySingularMatrices) {
  const std::uint64_t seed = moddet_test::test_seed(0x0515);
  Rng rng(seed);
  for (int n : {2, 3, 10, 33}) {
    const std::string what = "seed " + std::to_string(seed) + " n " + std::to_string(n);
    const size_t N = static_cast<size_t>(n);
    ZMat A = random_matrix(rng, n, 20);
    // Singular over Z: the last row the sum of the first two.
    ZMat S = A;
    for (size_t j = 0; j < N; ++j) S[(N - 1) * N + j] = S[j] + (N > 2 ? S[N + j] : 0);
    const Vec b = moddet::solve::random_rhs(n, 31, rng.word());
    EXPECT_EQ(moddet::solve::dixon_solve(S, b, n, kP).status, DixonStatus::SingularModP) << what;
    const std::uint64_t q = moddet::solve::dixon_digit_prime(n, rng.word());
    EXPECT_EQ(moddet::solve::dixon_solve(S, b, n, q).status, DixonStatus::SingularModP) << what << " q " << q;
    Vec sq(N, 1);
    sq.back() = static_cast<unsigned long>(q);
    EXPECT_EQ(moddet::solve::dixon_divisor(with_invariant_factors(rng, sq), b, n, q, 1).status,
              DixonStatus::SingularModP)
        << what << " q " << q;
    // Singular mod p only: invariant factors 1, .., 1, p (and p^2).
    for (int e = 1; e <= 2; ++e) {
      Vec s(N, 1);
      mpz_ui_pow_ui(s.back().get_mpz_t(), kP, static_cast<unsigned long>(e));
      EXPECT_EQ(moddet::solve::dixon_solve(with_invariant_factors(rng, s), b, n, kP).status,
                DixonStatus::SingularModP)
          << what << " p^" << e;
    }
    // Nearly singular: the singular S plus one unit, det small; and a
    // unimodular matrix, d = 1.
    S[0] += 1;
    expect_exact(S, b, n, what + " S + e_11");
    expect_exact(S, b, n, what + " S + e_11, vector lifting", q);
    EXPECT_EQ(expect_exact(unimodular(rng, n), b, n, what + " unimodular"), 1);
  }
  // A zero b: x = 0, d = 1, nothing to lift.
  const ZMat A = random_matrix(rng, 4, 10);
  const DixonSolution zero = moddet::solve::dixon_solve(A, Vec(4, 0), 4, kP);
  ASSERT_EQ(zero.status, DixonStatus::Solved);
  EXPECT_EQ(zero.denominator, 1);
  EXPECT_EQ(zero.numerators, Vec(4, 0));
}

// The bounds that set the number of steps hold: |det A| and every |det A_i|
// (column i replaced by b) within them, and p^steps > 2 N D.
TEST(Dixon, BoundsHoldAndStepsCoverThem) {
  const std::uint64_t seed = moddet_test::test_seed(0xb0d);
  Rng rng(seed);
  for (int n = 1; n <= 12; ++n)
    for (int bits : {1, 8, 40}) {
      const size_t N = static_cast<size_t>(n);
      const ZMat A = random_matrix(rng, n, bits);
      const Vec b = moddet::solve::random_rhs(n, bits + 1, rng.word());
      const auto B = moddet::solve::solution_bounds(A, b, n);
      EXPECT_LE(abs(moddet_test::exact::bareiss_det(A, n)), B.det_bound) << "seed " << seed << " n " << n;
      for (size_t i = 0; i < N; ++i) {
        ZMat Ai = A;
        for (size_t r = 0; r < N; ++r) Ai[r * N + i] = b[r];
        EXPECT_LE(abs(moddet_test::exact::bareiss_det(Ai, n)), B.numerator_bound) << "seed " << seed << " n " << n;
      }
      const int k = moddet::solve::lifting_steps(B, kP);
      mpz_class pk, pk1;
      mpz_ui_pow_ui(pk.get_mpz_t(), kP, static_cast<unsigned long>(k));
      mpz_ui_pow_ui(pk1.get_mpz_t(), kP, static_cast<unsigned long>(k > 0 ? k - 1 : 0));
      EXPECT_GT(pk, 2 * B.numerator_bound * B.det_bound);
      if (k > 0) {
        EXPECT_LE(pk1, 2 * B.numerator_bound * B.det_bound) << "k is the least";
      }
    }
}

TEST(CharpolyBound, CoversTheExactCoefficients) {
  const std::uint64_t seed = moddet_test::test_seed(0xc0ef);
  Rng rng(seed);
  for (int n = 1; n <= 10; ++n)
    for (int bits : {1, 5, 40}) {
      const ZMat A = random_matrix(rng, n, bits);
      const Vec c = moddet_test::exact::charpoly_by_interpolation(A, n);
      const Vec B = moddet::solve::charpoly_coefficient_bounds(A, n);
      ASSERT_EQ(B.size(), c.size());
      EXPECT_EQ(B.back(), 1);
      mpz_class top = 0;
      for (size_t k = 0; k < c.size(); ++k) {
        EXPECT_LE(abs(c[k]), B[k]) << "seed " << seed << " n " << n << " k " << k << " A " << show(A, n);
        top = std::max(top, B[k]);
      }
      EXPECT_EQ(moddet::solve::charpoly_bound(A, n), top);
    }
}

// For a diagonal matrix with entries a_i >= 0 the bound is the polynomial's
// own coefficients, e_{n-k}(a); small fixed cases beside it.
TEST(CharpolyBound, ExactOnDiagonalMatricesAndSmallCases) {
  struct Case {
    int n;
    Vec A, want;
  };
  const Case cases[] = {
      {1, {-7}, {7, 1}},
      {2, {0, 1, 1, 0}, {1, 2, 1}},            // x^2 - 1: rows of norm 1
      {2, {3, 0, 0, 5}, {15, 8, 1}},           // (x - 3)(x - 5)
      {3, {1, 0, 0, 0, 2, 0, 0, 0, 4}, {8, 14, 7, 1}},
      {2, {1, 1, 1, 1}, {4, 4, 1}},            // ceil(sqrt 2) = 2 per row
      {0, {}, {1}},
  };
  for (const auto &c : cases) EXPECT_EQ(moddet::solve::charpoly_coefficient_bounds(c.A, c.n), c.want) << c.n;
}

}  // namespace
