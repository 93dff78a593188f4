// Determinants on small orders with many zeros: det64s against the exact
// integer determinant reduced mod p, and detBareissSymmetric against tdet64s
// (zero pivots push the fast method onto its fallbacks).
#include <gmpxx.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#if __has_include("linalg/gemm_kernels.hpp")
// Both update kernels of the blocked elimination, whichever the processor picks.
#include "linalg/gemm_kernels.hpp"
#define DET_FUZZ_KERNELS 1
#endif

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

using moddet_fuzz::u128;

std::uint64_t mulm(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % p);
}

std::uint64_t powm(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  std::uint64_t r = 1 % p;
  for (; e != 0; e >>= 1, a = mulm(a, a, p))
    if (e & 1) r = mulm(r, a, p);
  return r;
}

// The column-by-column elimination the dense determinant is defined by, with
// plain % arithmetic and Fermat inverses: the determinant and the end state.
std::uint64_t reference_det(std::vector<std::uint64_t> &a, int n, std::uint64_t p) {
  const std::size_t N = static_cast<std::size_t>(n);
  std::uint64_t d = 1;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t i = k;
    while (i < N && a[i * N + k] == 0) ++i;
    if (i == N) return 0;
    if (i != k) {
      for (std::size_t j = k; j < N; ++j) std::swap(a[i * N + j], a[k * N + j]);
      d = d == 0 ? 0 : p - d;
    }
    const std::uint64_t piv = a[k * N + k];
    d = mulm(d, piv, p);
    const std::uint64_t inv = powm(piv, p - 2, p);
    a[k * N + k] = 1;
    if (k + 1 == N) return d;
    for (std::size_t j = k + 1; j < N; ++j) a[k * N + j] = mulm(a[k * N + j], inv, p);
    for (std::size_t r = k + 1; r < N; ++r) {
      const std::uint64_t w = a[r * N + k];
      for (std::size_t j = k + 1; j < N; ++j)
        a[r * N + j] = (a[r * N + j] + p - mulm(w, a[k * N + j], p)) % p;
      a[r * N + k] = 0;
    }
  }
  return d;
}

std::uint64_t splitmix(std::uint64_t &s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

void dense_case(Input &in, std::uint64_t p) {
  // Mostly small orders from the input's bytes; sometimes orders that cross
  // the blocked kernel's leaf size a few times, filled from a seeded generator.
  const std::uint8_t size_sel = in.byte();
  int n;
  if (size_sel < 224) n = size_sel % 17;
  else n = 17 + static_cast<int>(in.below(24));  // two and more leaf levels
  unsigned zeros = in.byte();
  std::vector<std::uint64_t> a(static_cast<std::size_t>(n * n));
  if (n <= 16) {
    for (auto &e : a) e = entry(in, p, zeros);
  } else {
    std::uint64_t state = in.word();
    for (auto &e : a) {
      const std::uint64_t r = splitmix(state);
      const unsigned sel = static_cast<unsigned>(r >> 56);
      e = sel < zeros ? 0 : (sel & 3) == 0 ? p - 1 : (sel & 3) == 1 ? 1 % p : r % p;
    }
  }
  // Sometimes a row copies another, so singular matrices are common.
  if (n >= 2 && (in.byte() & 3) == 0) {
    int src = static_cast<int>(in.below(static_cast<std::uint64_t>(n)));
    int dst = static_cast<int>(in.below(static_cast<std::uint64_t>(n)));
    std::memcpy(&a[static_cast<std::size_t>(dst * n)], &a[static_cast<std::size_t>(src * n)],
                sizeof(std::uint64_t) * static_cast<std::size_t>(n));
  }
  std::vector<std::uint64_t> ref = a;
  const std::uint64_t want = reference_det(ref, n, p);
  if (n <= 10 && reduce(exact_det(a, n), p) != want) {
    print_words("A", a.data(), a.size());
    mismatch("reference elimination vs exact determinant (fuzz target bug)");
  }
  std::vector<std::uint64_t> w = a;
  const std::uint64_t got = det64s(w.data(), n, p);
  if (got != want) {
    std::fprintf(stderr, "p = %llu, n = %d, got %llu, want %llu\n", static_cast<unsigned long long>(p), n,
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
    print_words("A", a.data(), a.size());
    mismatch("det64s vs exact determinant");
  }
#ifdef DET_FUZZ_KERNELS
  using moddet::detail::Kernel;
  for (Kernel k : {Kernel::Scalar, Kernel::Vector}) {
    if (k == Kernel::Vector && !moddet::detail::cpu_has_ifma()) continue;
    if (n <= 0) continue;
    std::vector<std::uint64_t> wk = a;
    const std::uint64_t dk = moddet::detail::det_blocked_with(wk.data(), n, p, k);
    if (dk != want || wk != ref) {
      std::fprintf(stderr, "p = %llu, n = %d, kernel %s\n", static_cast<unsigned long long>(p), n,
                   k == Kernel::Scalar ? "scalar" : "ifma");
      print_words("A", a.data(), a.size());
      mismatch("blocked elimination kernel vs the column-by-column reference");
    }
  }
#endif
  // The end state is that of the column-by-column elimination, on every path.
  if (w != ref) {
    std::fprintf(stderr, "p = %llu, n = %d, det %llu\n", static_cast<unsigned long long>(p), n,
                 static_cast<unsigned long long>(got));
    print_words("A", a.data(), a.size());
    print_words("left", w.data(), w.size());
    print_words("want", ref.data(), ref.size());
    mismatch("det64s end state");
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
