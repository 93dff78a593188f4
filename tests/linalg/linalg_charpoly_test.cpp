// charpoly64s: against the definition det(xI - A) (det64s at n+1 points and
// Newton interpolation), against the exact characteristic polynomial over Z
// for the small primes, and against gp's charpoly for orders 1 to 100.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/exact_linear.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/words.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::Rng;
using moddet_test::show;
using Mat = std::vector<std::uint64_t>;
using Poly = std::vector<std::uint64_t>;

Poly charpoly(Mat A, int n, std::uint64_t p) {
  Poly c(static_cast<size_t>(n) + 1, 0xdead);
  charpoly64s(A.data(), n, p, c.data());
  return c;
}

// det(xI - A) at x = 0..n by det64s, then the library's Newton interpolation.
// Requires p > n.
Poly charpoly_by_definition(const Mat &A, int n, std::uint64_t p) {
  const size_t N = static_cast<size_t>(n);
  std::vector<std::uint64_t> x(N + 1), y(N + 1), q(N + 1), c(N + 1, 0);
  for (size_t k = 0; k <= N; ++k) {
    x[k] = k;
    Mat M(N * N);
    for (size_t i = 0; i < N * N; ++i) M[i] = moddet_test::subm(i % (N + 1) == 0 ? k : 0, A[i], p);
    y[k] = det64s(M.data(), n, p);
  }
  NewtonInverses(x.data(), static_cast<int64_t>(N + 1), q.data(), p);
  NewtonInterp4(x.data(), y.data(), q.data(), static_cast<int64_t>(N + 1), c.data(), p);
  return c;
}

// The exact characteristic polynomial over Z of A's residues, reduced mod p.
Poly charpoly_over_z(const Mat &A, int n, std::uint64_t p) {
  moddet_test::exact::ZMat Z(A.size());
  for (size_t i = 0; i < A.size(); ++i) Z[i] = static_cast<unsigned long>(A[i]);
  const auto c = moddet_test::exact::charpoly_by_interpolation(Z, n);
  Poly r(c.size());
  const mpz_class pm(static_cast<unsigned long>(p));
  for (size_t i = 0; i < c.size(); ++i) {
    mpz_class t;
    mpz_fdiv_r(t.get_mpz_t(), c[i].get_mpz_t(), pm.get_mpz_t());
    r[i] = t.get_ui();
  }
  return r;
}

// Entries of several kinds: uniform, edge words, mostly zero (whole columns
// already reduced, zero subdiagonals), or a few small values.
Mat random_matrix(Rng &rng, int n, std::uint64_t p, int kind) {
  Mat A(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (auto &a : A) {
    switch (kind) {
      case 0: a = rng.below(p); break;
      case 1: a = rng.edgy(p); break;
      case 2: a = rng.below(5) == 0 ? rng.below(p) : 0; break;
      default: a = rng.below(3) % p; break;
    }
  }
  return A;
}

// N = L U L^{-1}, U strictly upper triangular, L unit lower triangular: a
// nilpotent matrix with no zero pattern left; its polynomial is x^n.
Mat nilpotent(Rng &rng, int n, std::uint64_t p) {
  using moddet_test::mulm;
  using moddet_test::subm;
  const size_t N = static_cast<size_t>(n);
  Mat L(N * N, 0), Li(N * N, 0), U(N * N, 0), T(N * N, 0), R(N * N, 0);
  for (size_t i = 0; i < N; ++i) {
    L[i * N + i] = 1;
    for (size_t j = 0; j < i; ++j) L[i * N + j] = rng.below(p);
    for (size_t j = i + 1; j < N; ++j) U[i * N + j] = rng.below(p);
  }
  // Li = L^{-1} by forward substitution, column by column.
  for (size_t c = 0; c < N; ++c)
    for (size_t i = c; i < N; ++i) {
      std::uint64_t s = i == c ? 1 : 0;
      for (size_t j = c; j < i; ++j) s = subm(s, mulm(L[i * N + j], Li[j * N + c], p), p);
      Li[i * N + c] = s;
    }
  auto mul = [&](const Mat &X, const Mat &Y, Mat &Z) {
    for (size_t i = 0; i < N; ++i)
      for (size_t j = 0; j < N; ++j) {
        std::uint64_t s = 0;
        for (size_t k = 0; k < N; ++k) s = moddet_test::addm(s, mulm(X[i * N + k], Y[k * N + j], p), p);
        Z[i * N + j] = s;
      }
  };
  mul(L, U, T);
  mul(T, Li, R);
  return R;
}

Poly x_power(int n) {
  Poly c(static_cast<size_t>(n) + 1, 0);
  c.back() = 1;
  return c;
}

// Primes with p > n for the definition's points, small to near 2^63.
constexpr std::uint64_t kLargePrimes[] = {101, 65521, 4294967291u, 1152921504606846883u, kP63};

TEST(Charpoly64s, MatchesTheDefinition) {
  const std::uint64_t seed = moddet_test::test_seed(0xc4a27);
  Rng rng(seed);
  for (std::uint64_t p : kLargePrimes)
    for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 40})
      for (int kind = 0; kind < 4; ++kind) {
        const Mat A = random_matrix(rng, n, p, kind);
        EXPECT_EQ(charpoly(A, n, p), charpoly_by_definition(A, n, p))
            << "seed " << seed << " p " << p << " n " << n << " A " << show(A);
      }
}

TEST(Charpoly64s, SmallPrimesMatchTheExactPolynomialOverZ) {
  const std::uint64_t seed = moddet_test::test_seed(0x5a11);
  Rng rng(seed);
  for (std::uint64_t p : {2u, 3u, 5u})
    for (int n = 1; n <= 12; ++n)
      for (int kind = 0; kind < 4; ++kind) {
        const Mat A = random_matrix(rng, n, p, kind);
        EXPECT_EQ(charpoly(A, n, p), charpoly_over_z(A, n, p))
            << "seed " << seed << " p " << p << " n " << n << " A " << show(A);
      }
}

TEST(Charpoly64s, ZeroAndNilpotentMatricesGiveAPowerOfX) {
  const std::uint64_t seed = moddet_test::test_seed(0x1117);
  Rng rng(seed);
  for (std::uint64_t p : {2u, 3u, 65521u, 4294967291u})
    for (int n : {1, 2, 3, 6, 17, 50}) {
      EXPECT_EQ(charpoly(Mat(static_cast<size_t>(n * n), 0), n, p), x_power(n)) << "zero, p " << p << " n " << n;
      const Mat N = nilpotent(rng, n, p);
      EXPECT_EQ(charpoly(N, n, p), x_power(n)) << "seed " << seed << " p " << p << " n " << n << " N " << show(N);
    }
  const Mat N = nilpotent(rng, 30, kP63);
  EXPECT_EQ(charpoly(N, 30, kP63), x_power(30)) << "seed " << seed;
}

// The documented ends: c[0] = 1 alone for n <= 0; A left upper Hessenberg
// and similar to A (the same polynomial).
TEST(Charpoly64s, EmptyOrderAndTheMatrixLeftBehind) {
  for (int n : {0, -3}) {
    Poly c{0xdead, 0xbeef};
    charpoly64s(nullptr, n, 7, c.data());
    EXPECT_EQ(c, (Poly{1, 0xbeef})) << "n " << n;
  }
  Rng rng(moddet_test::test_seed(0x4e55));
  for (std::uint64_t p : {3u, 65521u, static_cast<unsigned>(0)}) {
    if (p == 0) p = kP63;
    const int n = 20;
    Mat A = random_matrix(rng, n, p, 0), H = A;
    Poly c(n + 1);
    charpoly64s(H.data(), n, p, c.data());
    for (int i = 0; i < n; ++i)
      for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(H[static_cast<size_t>(i * n + j)], 0u) << i << ' ' << j;
    EXPECT_EQ(charpoly(H, n, p), c) << "p " << p;
  }
}

// gp's charpoly of Mod(A, p) for every order 1..100, for p = 2, 3 and near
// 2^63, one script for all.
TEST(Charpoly64s, MatchesGpForOrdersOneToHundred) {
  using moddet_test::shell;
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(0x9b);
  Rng rng(seed);
  std::ostringstream script, want;
  for (std::uint64_t p : {2u, 3u, 0u}) {
    if (p == 0) p = kP63;
    for (int n = 1; n <= 100; ++n) {
      const Mat A = random_matrix(rng, n, p, n % 4);
      script << "V = [";
      for (size_t i = 0; i < A.size(); ++i) script << (i ? "," : "") << A[i];
      script << "];\nA = Mod(matrix(" << n << ", " << n << ", i, j, V[(i - 1) * " << n << " + j]), " << p << ");\n";
      script << "print(apply(lift, Vecrev(charpoly(A))));\n";
      const Poly c = charpoly(A, n, p);
      want << '[';
      for (size_t i = 0; i < c.size(); ++i) want << (i ? ", " : "") << c[i];
      want << "]\n";
    }
  }
  const std::string path = moddet_test::temp_path("charpoly_gp");
  std::ofstream(path) << script.str();
  const std::string got = shell("gp -q -s 256000000 -f " + path + " < /dev/null 2>&1");
  const auto g = moddet_test::lines(got), w = moddet_test::lines(want.str());
  size_t bad = 0;
  while (bad < g.size() && bad < w.size() && g[bad] == w[bad]) ++bad;
  EXPECT_EQ(g.size(), w.size()) << "seed " << seed << ", script " << path;
  if (bad < g.size() && bad < w.size())
    ADD_FAILURE() << "line " << bad + 1 << ": gp " << g[bad] << "\nours " << w[bad] << "\nseed " << seed
                  << ", script " << path;
  if (got == want.str()) std::remove(path.c_str());
}

}  // namespace
