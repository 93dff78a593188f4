// Every leading minor of a general Toeplitz matrix T[i][j] = tau(i - j)
// (tau(s) = c[s] for s >= 0, r[-s] for s < 0), by the two-sided Levinson
// recurrence on residual sequences, restarted from the Euclidean method after
// a vanishing minor as in toeplitz_minors.cpp.
//
// The recurrence. For the forward polynomial a (a_0 = 1) and the backward one
// b (b_k = 1) of order k, e(s) = sum_j tau(s - j) a_j vanishes for s = 1..k
// and f(s) = sum_j tau(s - j) b_j for s = 0..k-1; e(0) = f(k) = sigma =
// D(k+1)/D(k). With alpha = e(k+1)/sigma and beta = f(-1)/sigma, a' = a -
// alpha x b and b' = x b - beta a are those of order k+1:
//   e'(s) = e(s) - alpha f(s-1),   f'(s) = f(s-1) - beta e(s),
// and sigma' = e'(0). The last minor needs e(k+1) and f(-1) of every order, so
// order k keeps e on [-(N-2-k), 0] and [k+1, N-1], f one place further left.
// Restart at order m with D(m) != 0: a from the Euclidean run on tau, b from
// the one on tau(-s) (hankel_euclid.hpp), and e and f summed out in O(N m).
// The updates run on the pair kernel of bareiss_kernels.hpp with two
// multipliers, scalar or AVX-512 IFMA as resolve() chooses.
#include <cstddef>
#include <initializer_list>

#include "arith/fatal.hpp"
#include "linalg/bareiss_kernels.hpp"
#include "linalg/euclid_kernels.hpp"
#include "linalg/hankel_euclid.hpp"
#include "moddet.h"

using namespace moddet::detail;

namespace {

using sz = std::ptrdiff_t;

struct General {
  const u64 *c, *r;
  std::size_t N;  // order
  u64 p;
  RECIP rc;
  u64 *E, *F;  // e(s), f(s) at index s + N - 1
  HankelWork fwd{nullptr, nullptr, nullptr, nullptr};
  HankelWork bwd{nullptr, nullptr, nullptr, nullptr};
  u64 *taus = nullptr;  // taus[s + N - 1] = tau(s), for the restarts
  Kernel kernel;

  General(const u64 *c_, const u64 *r_, std::size_t n, u64 p_, Kernel k)
      : c(c_),
        r(r_),
        N(n),
        p(p_),
        rc(make_recip1(p_)),
        E(alloc_words(2 * n)),
        F(alloc_words(2 * n)),
        kernel(resolve(k)) {}
  ~General() {
    for (u64 *w : {E, F, fwd.a, fwd.b, fwd.cof, fwd.prev, bwd.cof, bwd.prev, taus}) free_words(w);
  }
  General(const General &) = delete;
  General &operator=(const General &) = delete;

  u64 tau(sz s) const { return s > 0 ? c[s] : r[-s]; }
  u64 &e(sz s) { return E[s + static_cast<sz>(N) - 1]; }
  u64 &f(sz s) { return F[s + static_cast<sz>(N) - 1]; }
  u64 *e_at(sz s) { return &e(s); }
  u64 *f_at(sz s) { return &f(s); }

  // The Euclidean runs' arrays, made on the first vanishing minor; the
  // backward run reuses a and b.
  void make_euclid() {
    if (fwd.a != nullptr) return;
    fwd = HankelWork{alloc_words(2 * N + 1), alloc_words(2 * N + 1), alloc_words(N + 1), alloc_words(N + 1)};
    bwd = HankelWork{fwd.a, fwd.b, alloc_words(N + 1), alloc_words(N + 1)};
    taus = alloc_words(2 * N - 1);
    for (sz s = -(static_cast<sz>(N) - 1); s < static_cast<sz>(N); ++s)
      taus[s + static_cast<sz>(N) - 1] = tau(s);
  }

  // Step k -> k+1 given sigma = e(0) != 0: the pair update with A[i] = e(s),
  // B[i] = f(s - 1) (A = E + 1, B = F at index s + N - 2), downwards over
  // each range so that f(s-1) and e(s) are read before they are written.
  void step(sz k, u64 sigma) {
    const u64 inv = inv_mod(sigma, p);
    const u64 alpha = mulrec(e(k + 1), inv, rc), beta = mulrec(f(-1), inv, rc);
    const sz top = static_cast<sz>(N) - 1;
    auto pass = [&](sz hi, sz lo) {
      const std::size_t from = static_cast<std::size_t>(lo + top - 1),
                        to = static_cast<std::size_t>(hi + top);
      if (kernel == Kernel::Vector)
        bareiss_pair2_ifma(E + 1, F, from, to, make_ifma_factor(alpha, p), make_ifma_factor(beta, p), p);
      else
        bareiss_pair2_scalar(E + 1, F, from, to, make_shoup(alpha, rc), make_shoup(beta, rc), p);
    };
    pass(top, k + 1);
    pass(0, -(top - 1 - k));
  }

  // D(m) alone; when m < N and D(m) != 0 also e and f of order m, returning
  // true.
  bool order_alone(std::size_t m, u64 *Dm) {
    make_euclid();
    const bool restart = m < N;  // tau(m) and tau(-m) exist
    *Dm = toeplitz_block(
        fwd, [this](sz s) { return tau(s); }, m, restart, p, kernel);
    if (!restart || *Dm == 0) return false;
    toeplitz_block(
        bwd, [this](sz s) { return tau(-s); }, m, true, p, kernel);
    const u64 *ca = fwd.cof;  // a_j = ca[m - j]
    const u64 *cb = bwd.cof;  // b_j = cb[j]
    // e(s) = sum_j a_j tau(s - j) over index ranges [lo, hi] of s: with
    // taus[s + N - 1] = tau(s), one update per j and range.
    const EuclidKernel kern(kernel, p);
    const sz M = static_cast<sz>(m), top = static_cast<sz>(N) - 1;
    auto sums = [&](u64 *(General::*at)(sz), sz lo, sz hi, bool forward) {
      if (lo > hi) return;
      u64 *dst = (this->*at)(lo);
      const std::size_t len = static_cast<std::size_t>(hi - lo + 1);
      for (std::size_t i = 0; i < len; ++i) dst[i] = 0;
      for (sz j = 0; j <= M; ++j) {
        const EuclidFactor fj = kern.factor(neg_mod(forward ? ca[M - j] : cb[j], p));
        kern.update(dst, taus + (lo - j + top), len, fj);
      }
    };
    sums(&General::e_at, M + 1 < top ? -(top - 1 - M) : 0, 0, true);  // e(0) = sigma always
    sums(&General::e_at, M + 1, top, true);
    sums(&General::f_at, -(top - M), -1, false);
    sums(&General::f_at, M, top - 1, false);
    return true;
  }

  void run(u64 *d) {
    for (sz s = -(static_cast<sz>(N) - 1); s < static_cast<sz>(N); ++s) e(s) = f(s) = tau(s);
    d[0] = tau(0);
    // State: e and f of order k, h = D(k+1) = d[k] != 0; or k < 0 and the next
    // order m to be computed alone.
    sz k = d[0] != 0 ? 0 : -1;
    std::size_t m = 2;
    for (;;) {
      if (k < 0) {
        if (m > N) return;
        u64 Dm;
        const bool restart = order_alone(m, &Dm);
        d[m - 1] = Dm;
        if (!restart) {
          ++m;
          continue;
        }
        const u64 sigma = e(0);
        d[m] = mulrec(Dm, sigma, rc);
        if (sigma == 0) {
          m += 2;
          continue;
        }
        k = static_cast<sz>(m);
      }
      // Order k+1 up to N.
      for (; k + 2 <= static_cast<sz>(N); ++k) {
        step(k, e(0));
        const u64 sigma = e(0);
        d[k + 1] = mulrec(d[k], sigma, rc);
        if (sigma == 0) break;
      }
      if (k + 2 > static_cast<sz>(N)) return;
      m = static_cast<std::size_t>(k) + 3;
      k = -1;
    }
  }
};

}  // namespace

// Requires c[1..n-1], r[0..n-1] residues (c[0] is not read), p prime < 2^63,
// d of n words overlapping neither.
void moddet::detail::minors_general_toeplitz_with(const u64 *c, const u64 *r, int n, u64 p, Kernel kernel,
                                                  u64 *d) {
  if (n <= 0) return;
  General g(c, r, static_cast<std::size_t>(n), p, kernel);
  g.run(d);
}

extern "C" void minorsToeplitz(const UINT64 *c, const UINT64 *r, int n, UINT64 p, UINT64 *d) {
  minors_general_toeplitz_with(c, r, n, p, Kernel::Auto, d);
}
