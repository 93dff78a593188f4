// Every leading minor of a symmetric Toeplitz matrix: the pivots of the
// Bareiss-type recurrence are D(k+1)/D(k), so their running products are the
// minors while none vanishes. After a vanishing minor the recurrence cannot go
// on; each later order m is then computed alone by the Euclidean method until
// D(m) != 0, and that same run yields the state to restart from.
//
// The restart. With e_k[s] = sum_{j<=k} a_j t[|s-j|] for the prediction
// polynomial a of order k (a_0 = 1, T_{k+1} a = sigma e_1), the recurrence's
// row before step k+1 is e_k (position n+s holds e_k[s]) and its pivot is
// e_k[0] = sigma = D(k+1)/D(k). a exists exactly when D(k) != 0: then
// (a_1..a_k) solves T_k y = -(t_1..t_k), and since T_k J is the Hankel matrix
// of g_j = t[|j-(k-1)|] (j = 0..2k-1), a_j = c_{k-j} for the monic connection
// polynomial c of g that hankel_euclid gives along with D(k).
#include <cstddef>
#include <initializer_list>

#include "arith/fatal.hpp"
#include "linalg/bareiss_kernels.hpp"
#include "linalg/euclid_kernels.hpp"
#include "linalg/hankel_euclid.hpp"
#include "moddet.h"

using namespace moddet::detail;

namespace {

// The work arrays of one call: the recurrence's A, B, Q, and for the restarts
// the Euclidean run's a, b, cof, prev and t reversed, made only when a minor
// vanishes.
struct Work {
  std::size_t N;  // highest index of t
  u64 *A, *B, *Q;
  HankelWork euclid{nullptr, nullptr, nullptr, nullptr};
  u64 *rev = nullptr;  // rev[k] = t[N - k]

  explicit Work(std::size_t n) : N(n), A(alloc_words(n + 2)), B(alloc_words(n + 2)), Q(alloc_words(n + 1)) {}
  ~Work() {
    for (u64 *w : {A, B, Q, euclid.a, euclid.b, euclid.cof, euclid.prev, rev}) free_words(w);
  }
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;

  void make_restart(const u64 *t) {
    if (euclid.a != nullptr) return;
    // Orders up to N+1 with L = 2m - 1, orders up to N with L = 2m.
    euclid =
        HankelWork{alloc_words(2 * N + 2), alloc_words(2 * N + 2), alloc_words(N + 1), alloc_words(N + 1)};
    rev = alloc_words(N + 1);
    for (std::size_t k = 0; k <= N; ++k) rev[k] = t[N - k];
  }
};

// D(m) of the order-m block by the Euclidean method; when m <= N and D(m) !=
// 0, also the restart, returning true: the pivot sigma = D(m+1)/D(m) and,
// when m < N, the row of step m+1 in A and B.
bool order_alone(const u64 *t, std::size_t m, u64 p, Work &w, Kernel kernel, u64 *Dm, u64 *sigma) {
  w.make_restart(t);
  const HankelWork &h = w.euclid;
  const bool restart = m <= w.N;  // t[m] exists
  auto tau = [t](std::ptrdiff_t s) { return t[s < 0 ? -s : s]; };
  *Dm = toeplitz_block(h, tau, m, restart, p, kernel);
  if (!restart || *Dm == 0) return false;

  const std::size_t N = w.N;
  const u64 *c = h.cof;  // a_j = c[m - j]
  if (m == N) {
    // No step left: sigma = e_N[0] = sum_j a_j t[j].
    const RECIP rc = make_recip1(p);
    u64 acc = 0;
    for (std::size_t j = 0; j <= m; ++j) acc = add_mod(acc, mulrec(c[m - j], t[j], rc), p);
    *sigma = acc;
    return true;
  }
  // e_m[s] = sum_j a_j t[|s - j|] at the positions of step m+1, A[i] = e(i -
  // N) = sum_j a_j rev[i - j] and B[i] = e(N + m + 1 - i) = sum_j a_j
  // rev[i + j - m - 1] for i = m+1..N: one update per j and array.
  const EuclidKernel kern(kernel, p);
  const std::size_t len = N - m;
  for (std::size_t i = m + 1; i <= N; ++i) w.A[i] = w.B[i] = 0;
  for (std::size_t j = 0; j <= m; ++j) {
    const EuclidFactor f = kern.factor(neg_mod(c[m - j], p));
    kern.update(w.A + m + 1, w.rev + (m + 1 - j), len, f);
    kern.update(w.B + m + 1, w.rev + j, len, f);
  }
  *sigma = w.A[N];
  return true;
}

template <class Step>
void run(const u64 *t, std::size_t order, u64 p, const Step &kernel, Kernel kind, u64 *d) {
  const RECIP rc = make_recip1(p);
  d[0] = t[0];
  if (order == 1) return;
  const std::size_t N = order - 1;
  Work w(N);
  u64 *const A = w.A;
  u64 *const B = w.B;
  u64 *const Q = w.Q;

  // The loop's state: the row before step k, h = D(k), Q[k-1] = 1/d_{k-1};
  // or, with k = 0, the next order m to be computed alone.
  std::size_t k = 0, m = 2;
  u64 h = t[0];
  if (t[0] != 0) {
    for (std::size_t i = 1; i <= N; ++i) {
      A[i] = t[N - i];
      B[i] = t[N + 1 - i];
    }
    Q[0] = inv_mod(t[0], p);
    k = 1;
  }
  for (;;) {
    if (k == 0) {
      if (m > order) return;
      u64 Dm, sigma;
      const bool restart = order_alone(t, m, p, w, kind, &Dm, &sigma);
      d[m - 1] = Dm;
      if (!restart) {
        ++m;
        continue;
      }
      d[m] = mulrec(Dm, sigma, rc);
      if (m == N) return;
      if (sigma == 0) {
        m += 2;
        continue;
      }
      Q[m] = inv_mod(sigma, p);
      h = d[m];
      k = m + 1;
    }
    for (; k < N; ++k) {
      const auto mu = kernel.step(mulrec(B[N], Q[k - 1], rc));
      const u64 dk = kernel.update(A, B, N, k, mu, &Q[k]);
      if (dk == 0) break;
      h = mulrec(h, dk, rc);
      d[k] = h;
    }
    if (k == N) {
      const u64 last = sub_mod(A[N], mulrec(mulrec(B[N], Q[N - 1], rc), B[N], rc), p);
      d[N] = mulrec(last, h, rc);
      return;
    }
    d[k] = 0;  // D(k+1)
    m = k + 2;
    k = 0;
  }
}

}  // namespace

void moddet::detail::minors_toeplitz_with(const u64 *t, int n, u64 p, Kernel kernel, u64 *d) {
  if (n <= 0) return;
  const std::size_t order = static_cast<std::size_t>(n);
  const Kernel form = resolve(kernel);
  if (form == Kernel::Vector) return run(t, order, p, IfmaStep{make_recip1(p), p}, form, d);
  if (form == Kernel::Avx2) return run(t, order, p, Avx2Step{make_recip1(p), p}, form, d);
  run(t, order, p, ScalarStep{make_recip1(p), p}, form, d);
}

// Requires t[0..n-1] residues, p prime < 2^63, d of n words not overlapping t.
extern "C" void minorsSymmetricToeplitz(const UINT64 *t, int n, UINT64 p, UINT64 *d) {
  minors_toeplitz_with(t, n, p, Kernel::Auto, d);
}
