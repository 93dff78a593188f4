// Determinants on small orders with many zeros: det64s against the exact
// integer determinant reduced mod p, and detBareissSymmetric against tdet64s
// (zero pivots push the fast method onto its fallbacks).
#include <gmpxx.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"

using moddet_fuzz::Input;
using moddet_fuzz::kNumPrimes;
using moddet_fuzz::kPrimes;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;

namespace {

// Exact determinant over the integers by fraction-free elimination with row
// exchanges; every division is exact.
mpz_class exact_det(const std::vector<std::uint64_t> &a, int n) {
  if (n <= 0) return 1;
  std::vector<mpz_class> m(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) m[i] = mpz_class(static_cast<unsigned long>(a[i]));
  auto at = [&](int i, int j) -> mpz_class & { return m[static_cast<std::size_t>(i * n + j)]; };
  mpz_class prev = 1;
  int sign = 1;
  for (int k = 0; k < n - 1; ++k) {
    int piv = k;
    while (piv < n && at(piv, k) == 0) ++piv;
    if (piv == n) return 0;
    if (piv != k) {
      for (int j = 0; j < n; ++j) std::swap(at(piv, j), at(k, j));
      sign = -sign;
    }
    for (int i = k + 1; i < n; ++i)
      for (int j = k + 1; j < n; ++j) {
        at(i, j) = at(i, j) * at(k, k) - at(i, k) * at(k, j);
        mpz_divexact(at(i, j).get_mpz_t(), at(i, j).get_mpz_t(), prev.get_mpz_t());
      }
    prev = at(k, k);
  }
  return sign * at(n - 1, n - 1);
}

std::uint64_t reduce(const mpz_class &x, std::uint64_t p) {
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), mpz_class(static_cast<unsigned long>(p)).get_mpz_t());
  return static_cast<std::uint64_t>(r.get_ui());
}

// A residue that is zero with probability about zeros/256.
std::uint64_t entry(Input &in, std::uint64_t p, unsigned zeros) {
  if (in.byte() < zeros) return 0;
  return in.edgy(p);
}

void dense_case(Input &in, std::uint64_t p) {
  int n = static_cast<int>(in.below(9));
  unsigned zeros = in.byte();
  std::vector<std::uint64_t> a(static_cast<std::size_t>(n * n));
  for (auto &e : a) e = entry(in, p, zeros);
  // Sometimes a row copies or repeats another, so singular matrices are common.
  if (n >= 2 && (in.byte() & 3) == 0) {
    int src = static_cast<int>(in.below(static_cast<std::uint64_t>(n)));
    int dst = static_cast<int>(in.below(static_cast<std::uint64_t>(n)));
    std::memcpy(&a[static_cast<std::size_t>(dst * n)], &a[static_cast<std::size_t>(src * n)],
                sizeof(std::uint64_t) * static_cast<std::size_t>(n));
  }
  const std::uint64_t want = reduce(exact_det(a, n), p);
  std::vector<std::uint64_t> w = a;
  const std::uint64_t got = det64s(w.data(), n, p);
  if (got != want) {
    std::fprintf(stderr, "p = %llu, n = %d, got %llu, want %llu\n", static_cast<unsigned long long>(p), n,
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
    print_words("A", a.data(), a.size());
    mismatch("det64s vs exact determinant");
  }
  // A non-zero result leaves the unit upper triangular factor.
  if (got != 0)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j)
        if (w[static_cast<std::size_t>(i * n + j)] != (i == j ? 1u : 0u)) {
          print_words("A", a.data(), a.size());
          mismatch("det64s left no unit upper triangle");
        }
}

void toeplitz_case(Input &in, std::uint64_t p) {
  int n = static_cast<int>(in.below(16));  // highest index; order n + 1
  unsigned zeros = in.byte();
  std::vector<std::uint64_t> t(static_cast<std::size_t>(n + 1));
  for (auto &e : t) e = entry(in, p, zeros);
  const std::vector<std::uint64_t> t0 = t;
  std::vector<std::uint64_t> W(static_cast<std::size_t>((n + 1) * (n + 1)));
  const std::uint64_t want = tdet64s(t.data(), n + 1, p, W.data());
  const std::uint64_t got = detBareissSymmetric(t.data(), n, p);
  if (got != want || t != t0) {
    std::fprintf(stderr, "p = %llu, n = %d, got %llu, want %llu\n", static_cast<unsigned long long>(p), n,
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
    print_words("t", t0.data(), t0.size());
    mismatch(t != t0 ? "detBareissSymmetric wrote its input" : "detBareissSymmetric vs tdet64s");
  }
  // Small orders also against the exact determinant, so both sides are checked.
  if (n < 8) {
    std::vector<std::uint64_t> m(static_cast<std::size_t>((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) m[static_cast<std::size_t>(i * (n + 1) + j)] = t0[static_cast<std::size_t>(i > j ? i - j : j - i)];
    if (reduce(exact_det(m, n + 1), p) != want) {
      print_words("t", t0.data(), t0.size());
      mismatch("tdet64s vs exact determinant");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t p = kPrimes[in.below(kNumPrimes)];
  dense_case(in, p);
  toeplitz_case(in, p);
  return 0;
}
