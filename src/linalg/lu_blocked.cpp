// Recursive blocked elimination. The factorisation is A = L * U with U unit
// upper triangular, the same as eliminating one column at a time with the
// pivot row divided by its pivot; every value is an exact residue, so pivots,
// row exchanges and the final state agree with the column-by-column method.
//
// While it runs, the matrix holds: U above the diagonal (pivot rows already
// divided by their pivot), the inverse of each pivot on the diagonal and L
// below it. The last pass writes 1 on the diagonal and 0 below it.
//
// Column blocks are split in halves down to narrow leaves eliminated column by
// column. Updating the right half from the left half is a triangular solve for
// the left half's rows and a product L21 * U12 for the rows below (the kernels
// of gemm_kernels.hpp), every entry summed exactly and reduced once per slice
// of factored rows.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "linalg/det_kernels.hpp"
#include "linalg/gemm_kernels.hpp"

namespace moddet::detail {
namespace {

constexpr std::size_t kNone = ~std::size_t{0};
// Measured flat around this value on Zen 4 for both kernels (n = 64..1024):
// leaves of 4 or 16 columns were no faster.
constexpr std::size_t kLeaf = 8;  // columns eliminated one at a time

struct Lu {
  u64 *a;
  std::size_t n;
  u64 p;
  RECIP R;
  u64 det;
  GemmMod M;
  const GemmKernel &G;

  u64 *row(std::size_t i) const noexcept { return a + i * n; }

  // Columns [c0, c1) one at a time, within those columns only. Returns the
  // first column without a pivot, or kNone.
  std::size_t leaf(std::size_t c0, std::size_t c1) noexcept {
    Shoup u[kLeaf];
    for (std::size_t k = c0; k < c1; ++k) {
      std::size_t pr = k;
      while (pr < n && row(pr)[k] == 0) ++pr;
      if (pr == n) return k;
      if (pr != k) {
        std::swap_ranges(row(pr), row(pr) + n, row(k));
        det = neg_mod(det, p);
      }
      u64 *rk = row(k);
      const u64 piv = rk[k];
      det = mulrec(det, piv, R);
      const u64 inv = inv_mod(piv, p);
      rk[k] = inv;
      const u64 invs = shifted(inv, R);
      for (std::size_t j = k + 1; j < c1; ++j) {
        rk[j] = mulrec_shifted(rk[j], invs, R);
        u[j - k - 1] = make_shoup(rk[j], R);
      }
      const std::size_t w = c1 - k - 1;
      for (std::size_t i = k + 1; i < n; ++i) {
        u64 *ri = row(i);
        const u64 l = ri[k];
        if (l == 0) continue;
        for (std::size_t j = 0; j < w; ++j) ri[k + 1 + j] = sub_mod(ri[k + 1 + j], mul_shoup(l, u[j], p), p);
      }
    }
    return kNone;
  }

  // Applies the factored columns [s0, s1) to the columns [t0, t1), t0 >= s1:
  // rows [s0, s1) become rows of U, rows [s1, n) receive L21 * U12.
  void update(std::size_t s0, std::size_t s1, std::size_t t0, std::size_t t1) noexcept {
    alignas(64) u64 tile[kGemmTileWords];
    for (std::size_t a0 = s0; a0 < s1; a0 += G.slice) {
      const std::size_t a1 = std::min(s1, a0 + G.slice), K = a1 - a0;
      const std::size_t J = G.width(K);
      for (std::size_t j0 = t0; j0 < t1; j0 += J) {
        const std::size_t nj = std::min(t1 - j0, J);
        G.solve(row(a0) + j0, row(a0) + a0, n, K, nj, tile, M);
        G.product(row(a1) + j0, row(a1) + a0, n, n - a1, K, tile, nj, M);
      }
    }
  }

  // Factors columns [c0, c1) of rows [c0, n), whose entries have received
  // every update from columns below c0. On a column k without a pivot, brings
  // columns [k, c1) up to date with columns [c0, k) and returns k.
  std::size_t factor(std::size_t c0, std::size_t c1) noexcept {
    if (c1 - c0 <= kLeaf) return leaf(c0, c1);
    const std::size_t mid = c0 + (c1 - c0) / 2;
    const std::size_t k = factor(c0, mid);
    if (k != kNone) {
      update(c0, k, mid, c1);
      return k;
    }
    update(c0, mid, mid, c1);
    return factor(mid, c1);
  }

  // Unit diagonal and zeros below it in columns [0, k).
  void finish(std::size_t k) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
      u64 *ri = row(i);
      const std::size_t left = std::min(i, k);
      std::fill(ri, ri + left, u64{0});
      if (i < k) ri[i] = 1;
    }
  }
};

}  // namespace

u64 det_blocked_with(u64 *A, int n, u64 p, Kernel kernel) {
  MODDET_ASSERT(n >= 1 && p >> 63 == 0);
  const Kernel form = resolve(kernel);
  const GemmKernel &G = form == Kernel::Vector ? kGemmVector : form == Kernel::Avx2 ? kGemmAvx2 : kGemmScalar;
  const GemmMod M = make_gemm_mod(p);
  Lu lu{A, static_cast<std::size_t>(n), p, M.R, 1, M, G};
  const std::size_t k = lu.factor(0, lu.n);
  if (k == kNone) {
    lu.finish(lu.n);
    return lu.det;
  }
  lu.finish(k);
  return 0;
}

u64 det_blocked(u64 *A, int n, u64 p) { return det_blocked_with(A, n, p, Kernel::Auto); }

}  // namespace moddet::detail
