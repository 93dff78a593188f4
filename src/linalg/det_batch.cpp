// det64s over a batch of interleaved matrices of one order: column by column
// in every lane at once, with the topmost non-zero pivot of each lane, its
// own row exchanges and sign, and one inversion per step for all the lanes'
// pivots (Montgomery's simultaneous inversion). A lane without a pivot in
// its column stops there and is not touched again. Every value is an exact
// residue, so each lane's determinant and end state are those of det64s.
// With neither vector unit, orders past 32 go lane by lane through det64s's
// own elimination instead, which is faster there; the AVX2 batch is faster
// at every order measured (to 128; bench/linalg/det_batch_bench, AMD EPYC
// Zen 3: 1.7 against 2.5 ns per update at order 64 and p near 2^63, 1.1 for
// p below 2^50).
#include "linalg/det_batch.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "arith/fatal.hpp"
#include "linalg/gemm_kernels.hpp"
#include "linalg/lane_inverse.hpp"
#include "moddet.h"

namespace moddet::detail {
namespace {

// out[l] = x[l] where live[l] is 1, else 0; branch-free, so that it vectorises.
void masked_copy(u64 *__restrict out, const u64 *__restrict x, const u64 *__restrict live,
                 std::size_t k) noexcept {
  for (std::size_t l = 0; l < k; ++l) out[l] = x[l] & (0 - live[l]);
}

// Position (i, j), j <= i, of every lane after the elimination: 0 below the
// diagonal and 1 on it in the columns the lane eliminated (j < stop[l]).
void finish_position(u64 *__restrict x, const u64 *__restrict stop, std::size_t i, std::size_t j,
                     std::size_t k) noexcept {
  if (j < i) {
    for (std::size_t l = 0; l < k; ++l) x[l] &= static_cast<u64>(j < stop[l]) - 1;
  } else {
    for (std::size_t l = 0; l < k; ++l) x[l] = i < stop[l] ? 1 : x[l];
  }
}

struct ScalarForm {
  RECIP rc;
  u64 p;
  void scale_factor(const BatchFactors &s, std::size_t l, u64 x) const noexcept {
    s.mu[l] = x;
    s.shoup[l] = make_shoup(x, rc).wq;
  }
  // Row r of the multipliers: x[l] for the live lanes, 0 for the rest.
  void factors(const BatchFactors &f, std::size_t r, const u64 *x, const u64 *live, std::size_t k,
               std::size_t W) const noexcept {
    for (std::size_t l = 0; l < W; ++l) {
      const u64 m = l < k && live[l] != 0 ? x[l] : 0;
      f.mu[r * W + l] = m;
      f.shoup[r * W + l] = make_shoup(m, rc).wq;
    }
  }
  void finish(const BatchFactors &, std::size_t) const noexcept {}
  void scale(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s) const noexcept {
    batch_scale_scalar(row, cols, k, s, p);
  }
  void rank1(u64 *A, std::size_t n, std::size_t k, std::size_t c, std::size_t i0, std::size_t rows,
             std::size_t W, const BatchFactors &f, InvSteps *tick) const noexcept {
    batch_rank1_scalar(A, n, k, c, i0, rows, c + 1, W, f, p, tick);
  }
};

// The scalar form's factors (without the Shoup quotients where the
// floating-point reduction, which does not read them, runs), the AVX2 updates.
struct Avx2Form : ScalarForm {
  void factors(const BatchFactors &f, std::size_t r, const u64 *x, const u64 *live, std::size_t k,
               std::size_t W) const noexcept {
    if (!fma_reduces(p)) return ScalarForm::factors(f, r, x, live, k, W);
    masked_copy(f.mu + r * W, x, live, k);
    for (std::size_t l = k; l < W; ++l) f.mu[r * W + l] = 0;
  }
  // The vector scale computes 0 - x (p - s); x != 0.
  void scale_factor(const BatchFactors &s, std::size_t l, u64 x) const noexcept {
    ScalarForm::scale_factor(s, l, p - x);
  }
  void scale(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s) const noexcept {
    batch_scale_avx2_rows(row, cols, k, s, p);
  }
  void rank1(u64 *A, std::size_t n, std::size_t k, std::size_t c, std::size_t i0, std::size_t rows,
             std::size_t W, const BatchFactors &f, InvSteps *tick) const noexcept {
    batch_rank1_avx2(A, n, k, c, i0, rows, c + 1, W, f, p, tick);
  }
};

struct VectorForm {
  RECIP rc;
  u64 p;
  ScaleConsts sc;
  VectorForm(RECIP r, u64 q) noexcept : rc(r), p(q), sc(make_scale_consts(q)) {}
  // The vector scale computes 0 - x (p - s); x != 0.
  void scale_factor(const BatchFactors &s, std::size_t l, u64 x) const noexcept { s.mu[l] = p - x; }
  void factors(const BatchFactors &f, std::size_t r, const u64 *x, const u64 *live, std::size_t k,
               std::size_t W) const noexcept {
    masked_copy(f.mu + r * W, x, live, k);
    for (std::size_t l = k; l < W; ++l) f.mu[r * W + l] = 0;
  }
  void finish(const BatchFactors &f, std::size_t len) const noexcept { batch_scale_ifma(f, len, sc, p); }
  void scale(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s) const noexcept {
    batch_scale_ifma_rows(row, cols, k, s, p);
  }
  void rank1(u64 *A, std::size_t n, std::size_t k, std::size_t c, std::size_t i0, std::size_t rows,
             std::size_t W, const BatchFactors &f, InvSteps *tick) const noexcept {
    batch_rank1_ifma(A, n, k, c, i0, rows, c + 1, W, f, p, tick);
  }
};

// d[l] <- det64s(lane l) for the k lanes of the n x n batch A, leaving each
// lane as det64s does. Requires n, k >= 1.
template <class Form>
void eliminate(u64 *A, std::size_t n, std::size_t k, u64 *d, const Form &form) {
  const u64 p = form.p;
  const RECIP &rc = form.rc;
  const std::size_t W = batch_stride(k), rows_max = n - 1;
  u64 *const work = alloc_words(3 * rows_max * W + 9 * W);
  // One step's multipliers, a row of W per eliminated row; shoup and q0
  // share their words, each form fills only its own.
  const BatchFactors f{work, work + rows_max * W, work + rows_max * W, work + 2 * rows_max * W};
  u64 *const lanes = work + 3 * rows_max * W;
  u64 *const piv = lanes, *const inv = lanes + W, *const before = lanes + 2 * W;
  u64 *const live = lanes + 3 * W;  // 1 while the lane has found every pivot
  u64 *const stop = lanes + 4 * W;  // the column where the lane stopped, n if none
  u64 *const det = lanes + 5 * W;
  const BatchFactors s{lanes + 6 * W, lanes + 7 * W, lanes + 7 * W, lanes + 8 * W};
  for (std::size_t l = 0; l < W; ++l) {
    live[l] = l < k;
    stop[l] = n;
    det[l] = 1;
  }
  auto at = [&](std::size_t i, std::size_t j) { return A + (i * n + j) * k; };

  std::size_t alive = k;
  // ahead: step c's pivots are already in piv (row c of every live lane),
  // and the inversion of their product ran beside the last updates.
  bool ahead = false;
  LaneInverse li{};
  InvSteps next(1, p);
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t l = 0; l < k && !ahead; ++l) {
      if (live[l] == 0) continue;
      std::size_t r = c;
      while (r < n && at(r, c)[l] == 0) ++r;
      if (r == n) {
        live[l] = 0;
        stop[l] = c;
        det[l] = 0;
        --alive;
        continue;
      }
      if (r != c) {
        for (std::size_t j = c; j < n; ++j) std::swap(at(r, j)[l], at(c, j)[l]);
        det[l] = neg_mod(det[l], p);
      }
      piv[l] = at(c, c)[l];
    }
    if (alive == 0) break;
    for (std::size_t l = 0; l < k; ++l)
      if (live[l] != 0) det[l] = mulrec(det[l], piv[l], rc);
    if (c + 1 == n) break;  // the last pivot needs no inverse
    if (ahead)
      li.finish(next.result(p), piv, live, before, inv, W, rc);
    else
      invert_live(piv, live, inv, before, W, rc, p);

    // The pivot row divided by its pivot; a stopped lane's row is kept.
    for (std::size_t l = 0; l < W; ++l) form.scale_factor(s, l, live[l] != 0 ? inv[l] : 1);
    form.finish(s, W);
    form.scale(at(c, c + 1), n - c - 1, k, s);
    // Each row below by its entry in column c; a stopped lane by 0.
    const std::size_t rows = n - c - 1;
    for (std::size_t r = 0; r < rows; ++r) form.factors(f, r, at(c + 1 + r, c), live, k, W);
    form.finish(f, rows * W);
    // Row c+1 first: when it holds the next pivot of every live lane (no
    // exchange, no stop) and that pivot needs an inverse, the inversion runs
    // beside the other rows' updates.
    form.rank1(A, n, k, c, c + 1, 1, W, f, nullptr);
    ahead = false;
    if (c + 2 < n) {
      const u64 *x = at(c + 1, c + 1);
      ahead = true;
      for (std::size_t l = 0; l < k && ahead; ++l) ahead = live[l] == 0 || x[l] != 0;
      if (ahead) {
        for (std::size_t l = 0; l < k; ++l) piv[l] = x[l];
        next = InvSteps(li.product(piv, live, before, W, rc), p);
      }
    }
    const BatchFactors below{f.mu + W, f.shoup + W, f.q0 + W, f.q1 + W};
    form.rank1(A, n, k, c, c + 2, rows - 1, W, below, ahead ? &next : nullptr);
  }

  // The unit diagonal and the zeros below it, in the columns each lane
  // eliminated; the multipliers and pivots held there until now.
  std::size_t first_stop = n;
  for (std::size_t l = 0; l < k; ++l) first_stop = stop[l] < first_stop ? stop[l] : first_stop;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      u64 *x = at(i, j);
      if (j < first_stop)  // every lane eliminated column j
        std::fill(x, x + k, j < i ? 0 : 1);
      else
        finish_position(x, stop, i, j, k);
    }
  for (std::size_t l = 0; l < k; ++l) d[l] = det[l];
  free_words(work);
}

// Each lane alone by det64s's elimination with the given kernel, on a copy
// taken out of the batch and put back. Requires n, k >= 1.
void lane_by_lane(u64 *A, std::size_t n, std::size_t k, u64 p, u64 *d, Kernel kernel) {
  const std::size_t nn = n * n;
  u64 *const M = alloc_words(nn);
  for (std::size_t l = 0; l < k; ++l) {
    for (std::size_t e = 0; e < nn; ++e) M[e] = A[e * k + l];
    d[l] = det_blocked_with(M, static_cast<int>(n), p, kernel);
    for (std::size_t e = 0; e < nn; ++e) A[e * k + l] = M[e];
  }
  free_words(M);
}

// Above this order the scalar batch, three products per update, costs more
// than det64s's scalar kernel, which sums exact products and reduces once
// (bench/linalg/det_batch_bench, BM_*_scalar: 2.0 against 2.5 ns per update
// at order 32, 2.6 against 1.8 at 40, 2.3 against 1.9 at 64).
constexpr std::size_t kScalarBatchMaxOrder = 32;

}  // namespace

void det_batch_with(u64 *A, int n, int k, u64 p, u64 *d, Kernel kernel) {
  const RECIP rc = make_recip1(p);
  if (k <= 0) return;
  const std::size_t K = static_cast<std::size_t>(k);
  if (n <= 0) {
    for (std::size_t l = 0; l < K; ++l) d[l] = 1;
    return;
  }
  const std::size_t N = static_cast<std::size_t>(n);
  const Kernel form = resolve(kernel);
  if (form == Kernel::Vector)
    eliminate(A, N, K, d, VectorForm{rc, p});
  else if (form == Kernel::Avx2)
    eliminate(A, N, K, d, Avx2Form{{rc, p}});
  else if (N <= kScalarBatchMaxOrder)
    eliminate(A, N, K, d, ScalarForm{rc, p});
  else
    lane_by_lane(A, N, K, p, d, Kernel::Scalar);
}

}  // namespace moddet::detail

// The updates run on AVX-512 IFMA when the processor has it, else on AVX2
// when it has that, else on the scalar loop. Requires p prime < 2^63, residues in A, n*n <= 2^31, d not
// overlapping A; A untouched for n <= 0, nothing done for k <= 0.
extern "C" void det64sBatch(UINT64 *A, int n, int k, UINT64 p, UINT64 *d) {
  moddet::detail::det_batch_with(A, n, k, p, d, moddet::detail::Kernel::Auto);
}

// Measured with AVX-512 IFMA (bench/linalg/det_batch_bench, BM_batch_ifma):
// small orders want many lanes to share each inversion and the per-column
// work; from order 33 on the cost per matrix is flat in k within the noise
// while the batch, n*n*k words, should stay in the near caches. The scalar
// form is nearly flat in k.
extern "C" int det64sBatchWidth(int n) {
  if (n <= 12) return 64;
  if (n <= 32) return 32;
  if (n <= 64) return 16;
  return 8;
}
