// Determinants on small orders with many zeros: det64s against the exact
// integer determinant reduced mod p, det64sBatch (every kernel) lane by lane
// against the column-by-column elimination, and detBareissSymmetric against
// tdet64s (zero pivots push the fast method onto its fallbacks).
#include <gmpxx.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#include "support/exact_det.hpp"
#if __has_include("linalg/gemm_kernels.hpp")
// Both update kernels of the blocked elimination, whichever the processor picks.
#include "linalg/det_batch.hpp"
#include "linalg/gemm_kernels.hpp"
#include "support/kernels.hpp"
#define DET_FUZZ_KERNELS 1
#endif

using moddet_fuzz::draw_prime;
using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using moddet_test::exact::column_elim;
using moddet_test::exact::exact_det_mod;

namespace {

// A residue that is zero with probability about zeros/256.
std::uint64_t entry(Input &in, std::uint64_t p, unsigned zeros) {
  if (in.byte() < zeros) return 0;
  return in.edgy(p);
}

std::uint64_t splitmix(std::uint64_t &s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Lanes made from the fuzzed matrix a: itself, with rows exchanged, with a
// row scaled into another's place (singular), with a column zeroed (a stop
// at that column or earlier), with entries cleared, so that the lanes exchange
// rows and stop at different columns.
std::vector<std::uint64_t> variant(const std::vector<std::uint64_t> &a, int n, std::uint64_t p, Input &in) {
  std::vector<std::uint64_t> m = a;
  if (n == 0) return m;
  const std::size_t N = static_cast<std::size_t>(n);
  const std::size_t r = in.below(N), s = in.below(N);
  switch (in.byte() % 5) {
    case 0: break;
    case 1:
      for (std::size_t j = 0; j < N; ++j) std::swap(m[r * N + j], m[s * N + j]);
      break;
    case 2: {
      const std::uint64_t w = in.edgy(p);
      for (std::size_t j = 0; j < N; ++j)
        m[r * N + j] = static_cast<std::uint64_t>(static_cast<moddet_fuzz::u128>(w) * m[s * N + j] % p);
      break;
    }
    case 3:
      for (std::size_t i = 0; i < N; ++i) m[i * N + s] = 0;
      break;
    default:
      for (auto &e : m)
        if (in.byte() < 64) e = 0;
  }
  return m;
}

// k lanes (1 to 20: both sides of a group of 8 and of the widths) with lane 0
// the fuzzed matrix; every lane's result and end state must be those of the
// column-by-column elimination.
void batch_case(const std::vector<std::uint64_t> &a, int n, std::uint64_t p, Input &in) {
  const std::size_t k = 1 + in.below(20), nn = a.size();
  std::vector<std::vector<std::uint64_t>> lanes(k), left(k);
  std::vector<std::uint64_t> want(k), A(nn * k);
  for (std::size_t l = 0; l < k; ++l) {
    lanes[l] = l == 0 ? a : variant(a, n, p, in);
    left[l] = lanes[l];
    want[l] = column_elim(left[l].data(), n, p);
    for (std::size_t e = 0; e < nn; ++e) A[e * k + l] = lanes[l][e];
  }
  auto check = [&](const std::vector<std::uint64_t> &W, const std::vector<std::uint64_t> &d,
                   const char *form) {
    for (std::size_t l = 0; l < k; ++l) {
      bool same = d[l] == want[l];
      for (std::size_t e = 0; e < nn && same; ++e) same = W[e * k + l] == left[l][e];
      if (!same) {
        std::fprintf(stderr, "p = %llu, n = %d, k = %zu, lane %zu, form %s, got %llu, want %llu\n",
                     static_cast<unsigned long long>(p), n, k, l, form, static_cast<unsigned long long>(d[l]),
                     static_cast<unsigned long long>(want[l]));
        print_words("lane", lanes[l].data(), nn);
        mismatch("det64sBatch vs the column-by-column elimination");
      }
    }
  };
  std::vector<std::uint64_t> W = A, d(k);
  det64sBatch(W.data(), n, static_cast<int>(k), p, d.data());
  check(W, d, "exported");
#ifdef DET_FUZZ_KERNELS
  using moddet::detail::Kernel;
  for (Kernel form : moddet_test::kernels()) {
    W = A;
    moddet::detail::det_batch_with(W.data(), n, static_cast<int>(k), p, d.data(), form);
    check(W, d, moddet_test::name(form));
  }
#endif
}

void dense_case(Input &in, std::uint64_t p) {
  // Mostly small orders from the input's bytes; sometimes orders that cross
  // the blocked kernel's leaf size a few times, filled from a seeded generator.
  const std::uint8_t size_sel = in.byte();
  int n;
  if (size_sel < 224)
    n = size_sel % 17;
  else
    n = 17 + static_cast<int>(in.below(24));  // two and more leaf levels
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
  const std::uint64_t want = column_elim(ref.data(), n, p);
  if (n <= 10 && exact_det_mod(a, n, p) != want) {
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
  for (Kernel k : moddet_test::kernels()) {
    if (n <= 0) continue;
    std::vector<std::uint64_t> wk = a;
    const std::uint64_t dk = moddet::detail::det_blocked_with(wk.data(), n, p, k);
    if (dk != want || wk != ref) {
      std::fprintf(stderr, "p = %llu, n = %d, kernel %s\n", static_cast<unsigned long long>(p), n,
                   moddet_test::name(k));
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
  batch_case(a, n, p, in);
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
      for (int j = 0; j <= n; ++j)
        m[static_cast<std::size_t>(i * (n + 1) + j)] = t0[static_cast<std::size_t>(i > j ? i - j : j - i)];
    if (exact_det_mod(m, n + 1, p) != want) {
      print_words("t", t0.data(), t0.size());
      mismatch("tdet64s vs exact determinant");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t p = draw_prime(in);
  dense_case(in, p);
  toeplitz_case(in, p);
  return 0;
}
