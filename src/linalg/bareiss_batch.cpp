// The symmetric Toeplitz recurrence over a batch of generators: the steps of
// detBareissSymmetric for every lane at once, all of a step's pivots inverted
// with one inversion (Montgomery's simultaneous inversion). A lane with
// t[0] = 0 and t[1] != 0 starts at step 3, two steps composed (the program's
// grid with a zero first entry is all such lanes). A lane whose pivot
// vanishes leaves the batch; its determinant comes from the Euclidean method,
// which needs no non-zero pivot. A few lanes (a batch, or its last group of 8,
// too short to pay for the padding) run one at a time by detBareissSymmetric's
// recurrence instead, with the same Euclidean method for a zero pivot. Every
// result is the exact determinant, so it equals detBareissSymmetric's.
#include "linalg/bareiss_batch.hpp"

#include <cstddef>
#include <span>
#include <utility>

#include "arith/fatal.hpp"
#include "linalg/bareiss_kernels.hpp"
#include "linalg/lane_inverse.hpp"
#include "linalg/toeplitz_euclid.hpp"
#include "moddet.h"

namespace moddet::detail {
namespace {

struct ScalarForm {
  RECIP rc;
  u64 p;
  void factor(const BatchFactors &f, std::size_t l, u64 mu) const noexcept {
    f.mu[l] = mu;
    f.shoup[l] = make_shoup(mu, rc).wq;
  }
  void finish(const BatchFactors &, std::size_t) const noexcept {}
  void pairs(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride, const BatchFactors &f,
             InvSteps *tick) const noexcept {
    batch_pair_scalar(A, B, lo, hi, stride, f, p, tick);
  }
  void euclid(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
              const BatchFactors &f0, const BatchFactors &f1, InvSteps *tick) const noexcept {
    euclid_range_scalar(A, B, lo, hi, stride, f0, f1, p, tick);
  }
};

// The scalar form's factors (without the Shoup quotients where the
// floating-point reduction, which does not read them, runs), the AVX2 updates.
struct Avx2Form : ScalarForm {
  void factor(const BatchFactors &f, std::size_t l, u64 mu) const noexcept {
    if (fma_reduces(p))
      f.mu[l] = mu;
    else
      ScalarForm::factor(f, l, mu);
  }
  void pairs(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride, const BatchFactors &f,
             InvSteps *tick) const noexcept {
    batch_pair_avx2(A, B, lo, hi, stride, f, p, tick);
  }
  void euclid(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
              const BatchFactors &f0, const BatchFactors &f1, InvSteps *tick) const noexcept {
    euclid_range_avx2(A, B, lo, hi, stride, f0, f1, p, tick);
  }
};

struct VectorForm {
  RECIP rc;
  u64 p;
  ScaleConsts sc;
  VectorForm(RECIP r, u64 q) noexcept : rc(r), p(q), sc(make_scale_consts(q)) {}
  // The quotients floor(mu 2^104 / p) come from finish(), 8 lanes at a time:
  // this runs once per lane and step.
  void factor(const BatchFactors &f, std::size_t l, u64 mu) const noexcept { f.mu[l] = mu; }
  void finish(const BatchFactors &f, std::size_t lanes) const noexcept { batch_scale_ifma(f, lanes, sc, p); }
  void pairs(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride, const BatchFactors &f,
             InvSteps *tick) const noexcept {
    batch_pair_ifma(A, B, lo, hi, stride, f, p, tick);
  }
  void euclid(u64 *A, const u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
              const BatchFactors &f0, const BatchFactors &f1, InvSteps *tick) const noexcept {
    euclid_range_ifma(A, B, lo, hi, stride, f0, f1, p, tick);
  }
};

// The Euclidean method of toeplitz_euclid.cpp over W interleaved lanes (lane
// j < count is generator lane[j] of the K-lane batch T; the rest are zero),
// for lanes whose remainders all drop by one degree: then n_i = i,
// deg r_i = 2n - i, and the signs cancel, so
//   det T = prod_{i <= n} lc(r_i) lc(r_{i-1}) = lc(r_n) prod_{i < n} lc(r_i)^2.
// A lane whose expected leading coefficient is zero has a degree jump; it
// keeps done[l] = 0 and its d[l] is left for the one-lane method. Requires
// n >= 1.
template <class Form>
void euclid_lanes(const u64 *T, std::size_t K, const u64 *lane, std::size_t count, std::size_t n,
                  std::size_t W, u64 p, u64 *d, u64 *done, const Form &form) {
  const RECIP rc = form.rc;
  const std::size_t N = n + 1, rows = 2 * N;
  u64 *A = alloc_words(rows * W);  // r_{i-1}
  u64 *B = alloc_words(rows * W);  // r_i
  u64 *const lanes = alloc_words(10 * W);
  u64 *const inv = lanes;
  u64 *const before = lanes + W;
  const BatchFactors f0{lanes + 2 * W, lanes + 3 * W, lanes + 4 * W, lanes + 5 * W};
  const BatchFactors f1{lanes + 6 * W, lanes + 7 * W, lanes + 8 * W, lanes + 9 * W};
  for (std::size_t j = 0; j < rows * W; ++j) A[j] = 0;
  for (std::size_t l = 0; l < W; ++l) {
    A[(rows - 1) * W + l] = 1;
    B[(rows - 1) * W + l] = 0;
    d[l] = 1;  // the product of lc(r_i) over the steps so far
  }
  for (std::size_t j = 0; j + 1 < rows; ++j) {
    const u64 *src = T + (j > n ? j - n : n - j) * K;
    for (std::size_t l = 0; l < W; ++l) B[j * W + l] = l < count ? src[lane[l]] : 0;
  }

  // A lane whose leading coefficient vanishes leaves; the others' product is
  // inverted beside the next step's updates.
  LaneInverse li;
  auto leading = [&](const u64 *lc) {
    for (std::size_t l = 0; l < W; ++l)
      if (lc[l] == 0) done[l] = 0;
    return li.product(lc, done, before, W, rc);
  };
  std::size_t D = 2 * N - 2;  // the degree of r_i
  u64 r = inv_mod(leading(B + D * W), p);
  for (std::size_t i = 0;; ++i, --D) {
    const u64 *lc = B + D * W;
    if (i + 1 == N) {
      for (std::size_t l = 0; l < W; ++l)
        if (done[l] != 0) d[l] = mulrec(mulrec(d[l], d[l], rc), lc[l], rc);
      break;
    }
    li.finish(r, lc, done, before, inv, W, rc);
    // A <- A mod B: quotient q1 x + q0, then the degrees i+1 .. D-1 that
    // later steps read, the top one first: the next inversion needs it.
    const u64 *a1 = A + (D + 1) * W;
    const u64 *a0 = A + D * W;
    const u64 *b1 = B + (D - 1) * W;
    for (std::size_t l = 0; l < W; ++l) {
      u64 q1 = 0, q0 = 0;
      if (done[l] != 0) {
        q1 = mulrec(a1[l], inv[l], rc);
        q0 = mulrec(sub_mod(a0[l], mulrec(b1[l], q1, rc), p), inv[l], rc);
        d[l] = mulrec(d[l], lc[l], rc);
      }
      form.factor(f1, l, q1);
      form.factor(f0, l, q0);
    }
    form.finish(f1, W);
    form.finish(f0, W);
    form.euclid(A, B, D - 1, D, W, f0, f1, nullptr);
    InvSteps next(leading(A + (D - 1) * W), p);
    form.euclid(A, B, i + 1, D - 1, W, f0, f1, &next);
    r = next.result(p);
    std::swap(A, B);
  }
  free_words(A);
  free_words(B);
  free_words(lanes);
}

// d[lane[j]] for the lanes lane[0 .. count-1] of the k-lane batch T, whose
// recurrence met a zero pivot: all together by the lane-batched Euclidean
// method, and one at a time by the general one where its degrees jump.
template <class Form>
void finish_dead(const u64 *T, std::size_t n, std::size_t K, const u64 *lane, std::size_t count, u64 p,
                 u64 *d, const Form &form) {
  const std::size_t W = batch_stride(count);
  u64 *const out = alloc_words(2 * W);
  u64 *const done = out + W;
  for (std::size_t j = 0; j < W; ++j) done[j] = j < count;
  euclid_lanes(T, K, lane, count, n, W, p, out, done, form);
  u64 *t = nullptr;
  for (std::size_t j = 0; j < count; ++j) {
    if (done[j] != 0) {
      d[lane[j]] = out[j];
      continue;
    }
    if (t == nullptr) t = alloc_words(n + 1);
    for (std::size_t i = 0; i <= n; ++i) t[i] = T[i * K + lane[j]];
    d[lane[j]] = det_toeplitz_euclid(t, static_cast<int>(n), p);
  }
  free_words(t);
  free_words(out);
}

// Two steps at once for the lanes with t[0] = 0 and t[1] != 0, whose first
// pivot vanishes but whose leading minor of order 2, -t[1]^2, does not. With
// R the row of step 1, step 3's row is the two steps composed,
//   R3[m] = R[m] - mu R[2n + 2 - m] + nu R[m - 1],
// mu = (t0 t2 - t1^2) / (t0^2 - t1^2), nu = t1 (t2 - t0) / (t0^2 - t1^2):
// the term in 1 / t0 cancels as R[m - 1] = R[2n + 1 - m], and at t0 = 0,
// mu = 1 and nu = -t2 / t1. The lane's pivots so far multiply to the minor of
// order 3, R3[n] (-t1^2). Steps 1 and 2 with multiplier 0 leave A and move
// B up one row each, so the lane's rows are laid as A[i] = R3[i] and
// B[i - 2] = R3[2n + 3 - i] (3 <= i <= n) to hold step 3's sequences after
// them. Such a lane gets hold[l] = 2, live[l] = 1 and h[l] = the minor of
// order 3, unless R3[n] is zero (then it stays dead, its rows overwritten);
// returns their number. Requires N >= 3, rows of W words, live[l] = 0 where
// t[0] = 0.
std::size_t jump_start(const u64 *T, std::size_t N, std::size_t K, std::size_t count, std::size_t W, u64 *A,
                       u64 *B, u64 *h, u64 *live, u64 *hold, u64 *inv, u64 *before, const RECIP &rc,
                       u64 p) noexcept {
  std::size_t jumps = 0;
  for (std::size_t l = 0; l < W; ++l) {
    hold[l] = l < count && T[l] == 0 && T[K + l] != 0 ? 2 : 0;
    jumps += hold[l] != 0;
  }
  if (jumps == 0) return 0;
  invert_live(T + K, hold, inv, before, W, rc, p);  // 1 / t1
  for (std::size_t l = 0; l < count; ++l) {
    if (hold[l] == 0) continue;
    auto t = [&](std::size_t j) { return T[j * K + l]; };
    const u64 t1 = t(1);
    const u64 nu = neg_mod(mulrec(t(2), inv[l], rc), p);
    for (std::size_t i = 1; i <= N; ++i) A[i * W + l] = B[i * W + l] = 0;
    for (std::size_t i = 3; i <= N; ++i) {
      A[i * W + l] = add_mod(sub_mod(t(N - i), t(N + 2 - i), p), mulrec(nu, t(N + 1 - i), rc), p);
      B[(i - 2) * W + l] = add_mod(sub_mod(t(N + 3 - i), t(N + 1 - i), p), mulrec(nu, t(N + 2 - i), rc), p);
    }
    if (A[N * W + l] == 0) {  // step 3's pivot: the lane stays dead, for the Euclidean method
      hold[l] = 0;
      --jumps;
      continue;
    }
    live[l] = 1;
    h[l] = neg_mod(mulrec(A[N * W + l], mulrec(t1, t1, rc), rc), p);
  }
  return jumps;
}

// The lanes 0 .. count-1 of the K-lane batch T, together. Requires N >= 1.
template <class Form>
void wide(const u64 *T, std::size_t N, std::size_t K, std::size_t count, u64 p, u64 *d, const Form &form) {
  const RECIP rc = form.rc;
  const std::size_t W = batch_stride(count);
  // Step 1's sequences, lane by lane as in detBareissSymmetric: A[i] = t[n - i],
  // B[i] = t[n + 1 - i] for 1 <= i <= n; row n+1 of B takes the spare writes.
  // The padding lanes hold zeros.
  u64 *A = alloc_words((N + 2) * W);
  u64 *B = alloc_words((N + 2) * W);
  u64 *const lanes = alloc_words(8 * W);
  u64 *const Q = lanes;             // inverse of the lane's last pivot
  u64 *const h = lanes + W;         // product of the lane's pivots so far
  u64 *const live = lanes + 2 * W;  // 1 while the lane's pivots are non-zero
  u64 *const before = lanes + 3 * W;
  const BatchFactors f{lanes + 4 * W, lanes + 5 * W, lanes + 6 * W, lanes + 7 * W};

  for (std::size_t i = 1; i <= N; ++i) {
    const u64 *a = T + (N - i) * K;
    const u64 *b = T + (N + 1 - i) * K;
    u64 *ra = A + i * W;
    u64 *rb = B + i * W;
    for (std::size_t l = 0; l < count; ++l) {
      ra[l] = a[l];
      rb[l] = b[l];
    }
    for (std::size_t l = count; l < W; ++l) ra[l] = rb[l] = 0;
  }
  std::size_t live_count = 0;
  for (std::size_t l = 0; l < W; ++l) {
    live[l] = l < count && T[l] != 0;
    live_count += live[l];
    h[l] = l < count ? T[l] : 0;
  }
  // hold[l] = 2 for the lanes that start at step 3 (jump_start); 0 for the rest.
  u64 *const hold = alloc_words(W);
  for (std::size_t l = 0; l < W; ++l) hold[l] = 0;
  if (N >= 3) live_count += jump_start(T, N, K, count, W, A, B, h, live, hold, Q, before, rc, p);
  invert_live(A + N * W, live, Q, before, W, rc, p);

  const u64 *const pivot = A + N * W;
  const u64 *const next = B + N * W;  // R[n + s] of step s
  for (std::size_t s = 1; s < N && live_count != 0; ++s) {
    for (std::size_t l = 0; l < W; ++l)
      form.factor(f, l, live[l] != 0 && s > hold[l] ? mulrec(next[l], Q[l], rc) : 0);
    form.finish(f, W);
    // Row n first: it holds the step's pivots, whose inverse then runs one
    // division per row beside the updates of the other rows, which do not
    // need it (row n reads B[n] before row n - 1 writes it, as in one pass).
    form.pairs(A, B, N, N + 1, W, f, nullptr);
    for (std::size_t l = 0; l < W; ++l)
      if (live[l] != 0) {
        if (pivot[l] == 0) {
          live[l] = 0;
          --live_count;
        } else if (s > hold[l]) {
          h[l] = mulrec(h[l], pivot[l], rc);
        }
      }
    LaneInverse li;
    InvSteps inv(li.product(pivot, live, before, W, rc), p);
    form.pairs(A, B, s, N, W, f, &inv);
    li.finish(inv.result(p), pivot, live, before, Q, W, rc);
  }

  std::size_t dead = 0;
  for (std::size_t l = 0; l < count; ++l) {
    if (live[l] == 0) {
      before[dead++] = l;  // the lanes left for the Euclidean method
      continue;
    }
    // The last pivot: R[n] - R[2n]^2 / (the previous pivot), R[n] = A[n], R[2n] = B[n].
    const u64 x = next[l];
    const u64 last = sub_mod(pivot[l], mulrec(mulrec(x, Q[l], rc), x, rc), p);
    d[l] = mulrec(last, h[l], rc);
  }
  free_words(A);
  free_words(B);
  free_words(hold);
  if (dead != 0) finish_dead(T, N, K, before, dead, p, d, form);
  free_words(lanes);
}

// The lanes first .. K-1 of the K-lane batch T one at a time, by the
// single-generator recurrence; a lane whose pivot vanishes by the Euclidean
// method, as in the batch. Requires N >= 1.
void narrow(const u64 *T, std::size_t N, std::size_t K, std::size_t first, u64 p, u64 *d, Kernel kernel) {
  u64 *const t = alloc_words(N + 1);
  for (std::size_t l = first; l < K; ++l) {
    for (std::size_t i = 0; i <= N; ++i) t[i] = T[i * K + l];
    if (!bareiss_recurrence_with(t, static_cast<int>(N), p, kernel, &d[l]))
      d[l] = det_toeplitz_euclid(t, static_cast<int>(N), p);
  }
  free_words(t);
}

// The most lanes that cost less one at a time than in one group of 8 of the
// batch, for order N+1 and the resolved form. Measured (bench/linalg/
// toeplitz_batch_bench, BM_few_*, IFMA): a group costs about 2.2 lanes at
// order 32, 3 at 64, 4.3 at 128, 5 at 200, 6.5 at 400 and 7.5 at 1000; the
// scalar group about 3.5, 5, 5.5, 6.5, 7.5 and 8; the AVX2 group (AMD EPYC
// Zen 3, BM_few_avx2_*, against the AVX2 one-lane recurrence) about 3 lanes
// at order 32, 4 at 64, 5.5 at 128, 6.5 at 200 and 400, and 8 at 1000.
std::size_t narrow_lanes(std::size_t N, Kernel form) noexcept {
  struct Step {
    std::size_t below;  // orders below this ...
    std::size_t lanes;  // ... take up to this many lanes one at a time
  };
  static constexpr Step kVector[] = {{48, 2}, {100, 3}, {160, 4}, {300, 5}, {600, 6}};
  static constexpr Step kScalar[] = {{48, 3}, {100, 4}, {160, 5}, {300, 6}};
  static constexpr Step kAvx2[] = {{48, 2}, {100, 4}, {160, 5}, {600, 6}};
  const std::size_t order = N + 1;
  const std::span<const Step> steps = form == Kernel::Vector ? std::span<const Step>(kVector)
                                      : form == Kernel::Avx2 ? std::span<const Step>(kAvx2)
                                                             : std::span<const Step>(kScalar);
  for (const Step &s : steps)
    if (order < s.below) return s.lanes;
  return 7;
}

}  // namespace

void det_bareiss_batch_with(const u64 *T, int n, int k, u64 p, u64 *d, Kernel kernel, BatchPath path) {
  const std::size_t N = static_cast<std::size_t>(n), K = static_cast<std::size_t>(k);
  if (N == 0) {
    for (std::size_t l = 0; l < K; ++l) d[l] = T[l];
    return;
  }
  kernel = resolve(kernel);
  // The batch pads to groups of 8 lanes; a short last group may cost more
  // than its lanes one at a time.
  std::size_t count = K;
  if (path == BatchPath::Narrow)
    count = 0;
  else if (path == BatchPath::Auto && K % kBatchAlign <= narrow_lanes(N, kernel))
    count = K - K % kBatchAlign;
  if (count != 0) {
    const RECIP rc = make_recip1(p);
    if (kernel == Kernel::Vector)
      wide(T, N, K, count, p, d, VectorForm{rc, p});
    else if (kernel == Kernel::Avx2)
      wide(T, N, K, count, p, d, Avx2Form{{rc, p}});
    else
      wide(T, N, K, count, p, d, ScalarForm{rc, p});
  }
  if (count < K) narrow(T, N, K, count, p, d, kernel);
}

}  // namespace moddet::detail

// The updates run on AVX-512 IFMA when the processor has it, else on AVX2
// when it has that, else on the scalar loop. Requires n >= 0, k >= 1, p prime < 2^63, T[0 .. (n+1)k - 1]
// residues; T is only read, d may not overlap it.
extern "C" void detBareissSymmetricBatch(const UINT64 *T, int n, int k, UINT64 p, UINT64 *d) {
  moddet::detail::det_bareiss_batch_with(T, n, k, p, d, moddet::detail::Kernel::Auto);
}

// Measured on AVX-512 IFMA (bench/linalg/toeplitz_batch_bench): small orders
// want many lanes to share each inversion; large ones want the two rows of
// (n+2) * k words to stay in the near caches. The scalar form is nearly flat
// in k.
extern "C" int detBareissSymmetricBatchWidth(int n) {
  if (n < 64) return 32;
  if (n < 160) return 16;
  return 8;
}
