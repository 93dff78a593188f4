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
// of factored rows. The scalar kernels here are dot products summed in three
// words: products of residues are below 2^126 (p < 2^63), so four of them add
// in 128 bits.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "linalg/det_kernels.hpp"
#include "linalg/gemm_kernels.hpp"

namespace moddet::detail {
namespace {

constexpr std::size_t kNone = ~std::size_t{0};
// Measured flat around these values on Zen 4 for both kernels (n = 64..1024):
// leaves of 4 or 16 columns, scalar slices of 128 or tiles of 1024 or 4096
// words, IFMA slices of 128 were no faster.
constexpr std::size_t kLeaf = 8;          // columns eliminated one at a time
constexpr std::size_t kSlice = 256;       // scalar: inner length of one reduced sum
constexpr std::size_t kPackWords = 2048;  // scalar: transposed tile, 16 KiB of stack
constexpr std::size_t kSliceIfma = kIfmaMaxK;  // IFMA: tile of 32 KiB of stack

// A three-word sum of products of residues.
struct Acc {
  u128 s = 0;
  u64 c = 0;
  void add(u128 t) noexcept {
    s += t;
    c += static_cast<u64>(s < t);
  }
};

inline u64 reduce(const Acc& x, const RECIP& R) noexcept {
  return rem_3words(x.c, hi_word(x.s), lo_word(x.s), R);
}

// sum_{s < len} l[s] * b[s], exact. Requires residues of p < 2^63.
inline Acc dot(const u64* l, const u64* b, std::size_t len) noexcept {
  Acc a0, a1;
  std::size_t s = 0;
  for (; s + 8 <= len; s += 8) {
    a0.add(static_cast<u128>(l[s]) * b[s] + static_cast<u128>(l[s + 1]) * b[s + 1] +
           static_cast<u128>(l[s + 2]) * b[s + 2] + static_cast<u128>(l[s + 3]) * b[s + 3]);
    a1.add(static_cast<u128>(l[s + 4]) * b[s + 4] + static_cast<u128>(l[s + 5]) * b[s + 5] +
           static_cast<u128>(l[s + 6]) * b[s + 6] + static_cast<u128>(l[s + 7]) * b[s + 7]);
  }
  for (; s < len; ++s) a0.add(static_cast<u128>(l[s]) * b[s]);
  a0.add(a1.s);
  a0.c += a1.c;
  return a0;
}

// Two dot products that share their left vector.
inline void dot2(const u64* l, const u64* b0, const u64* b1, std::size_t len, Acc& r0,
                 Acc& r1) noexcept {
  std::size_t s = 0;
  for (; s + 4 <= len; s += 4) {
    u128 x0 = static_cast<u128>(l[s]) * b0[s] + static_cast<u128>(l[s + 1]) * b0[s + 1] +
              static_cast<u128>(l[s + 2]) * b0[s + 2] + static_cast<u128>(l[s + 3]) * b0[s + 3];
    u128 x1 = static_cast<u128>(l[s]) * b1[s] + static_cast<u128>(l[s + 1]) * b1[s + 1] +
              static_cast<u128>(l[s + 2]) * b1[s + 2] + static_cast<u128>(l[s + 3]) * b1[s + 3];
    r0.add(x0);
    r1.add(x1);
  }
  for (; s < len; ++s) {
    r0.add(static_cast<u128>(l[s]) * b0[s]);
    r1.add(static_cast<u128>(l[s]) * b1[s]);
  }
}

struct Lu {
  u64* a;
  std::size_t n;
  u64 p;
  RECIP R;
  u64 det;
  GemmMod M;
  bool ifma;

  u64* row(std::size_t i) const noexcept { return a + i * n; }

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
      u64* rk = row(k);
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
        u64* ri = row(i);
        const u64 l = ri[k];
        if (l == 0) continue;
        for (std::size_t j = 0; j < w; ++j)
          ri[k + 1 + j] = sub_mod(ri[k + 1 + j], mul_shoup(l, u[j], p), p);
      }
    }
    return kNone;
  }

  // Applies the factored columns [s0, s1) to the columns [t0, t1), t0 >= s1:
  // rows [s0, s1) become rows of U, rows [s1, n) receive L21 * U12.
  void update(std::size_t s0, std::size_t s1, std::size_t t0, std::size_t t1) noexcept {
    if (ifma)
      update_ifma(s0, s1, t0, t1);
    else
      update_scalar(s0, s1, t0, t1);
  }

  __attribute__((noinline)) void update_scalar(std::size_t s0, std::size_t s1, std::size_t t0,
                                               std::size_t t1) noexcept {
    u64 pack[kPackWords];
    for (std::size_t a0 = s0; a0 < s1; a0 += kSlice) {
      const std::size_t a1 = std::min(s1, a0 + kSlice), K = a1 - a0;
      const std::size_t J = std::max<std::size_t>(1, kPackWords / K);
      for (std::size_t j0 = t0; j0 < t1; j0 += J) {
        const std::size_t nj = std::min(t1 - j0, J);
        scalar_solve(row(a0) + j0, row(a0) + a0, n, K, nj, pack, M);
        scalar_product(row(a1) + j0, row(a1) + a0, n, n - a1, K, pack, nj, M);
      }
    }
  }

  __attribute__((noinline)) void update_ifma(std::size_t s0, std::size_t s1, std::size_t t0,
                                             std::size_t t1) noexcept {
    alignas(64) u64 tile[kIfmaTileWords];
    for (std::size_t a0 = s0; a0 < s1; a0 += kSliceIfma) {
      const std::size_t a1 = std::min(s1, a0 + kSliceIfma), K = a1 - a0;
      for (std::size_t j0 = t0; j0 < t1; j0 += kIfmaTileWidth) {
        const std::size_t nj = std::min(t1 - j0, kIfmaTileWidth);
        ifma_solve(row(a0) + j0, row(a0) + a0, n, K, nj, tile, M);
        ifma_product(row(a1) + j0, row(a1) + a0, n, n - a1, K, tile, nj, M);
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
      u64* ri = row(i);
      const std::size_t left = std::min(i, k);
      std::fill(ri, ri + left, u64{0});
      if (i < k) ri[i] = 1;
    }
  }
};

}  // namespace

GemmMod make_gemm_mod(u64 p) noexcept {
  const RECIP R = make_recip1(p);
  return GemmMod{p, R, scale_2pow104(1, p).r};
}

void scalar_pack(const u64* u, std::size_t ld, std::size_t K, std::size_t w, u64* pack) noexcept {
  for (std::size_t s = 0; s < K; ++s)
    for (std::size_t j = 0; j < w; ++j) pack[j * K + s] = u[s * ld + j];
}

void scalar_solve(u64* c, const u64* l, std::size_t ld, std::size_t K, std::size_t w, u64* pack,
                  const GemmMod& M) noexcept {
  for (std::size_t r = 0; r < K; ++r) {
    u64* cr = c + r * ld;
    const u64* lr = l + r * ld;
    const u64 invs = shifted(lr[r], M.R);
    for (std::size_t j = 0; j < w; ++j) {
      u64* col = pack + j * K;
      u64 v = sub_mod(cr[j], reduce(dot(lr, col, r), M.R), M.p);
      v = mulrec_shifted(v, invs, M.R);
      col[r] = v;
      cr[j] = v;
    }
  }
}

void scalar_product(u64* c, const u64* l, std::size_t ld, std::size_t m, std::size_t K,
                    const u64* pack, std::size_t w, const GemmMod& M) noexcept {
  const u64 p = M.p;
  for (std::size_t i = 0; i < m; ++i) {
    u64* ci = c + i * ld;
    const u64* li = l + i * ld;
    std::size_t j = 0;
    for (; j + 2 <= w; j += 2) {
      Acc x0, x1;
      dot2(li, pack + j * K, pack + (j + 1) * K, K, x0, x1);
      ci[j] = sub_mod(ci[j], reduce(x0, M.R), p);
      ci[j + 1] = sub_mod(ci[j + 1], reduce(x1, M.R), p);
    }
    if (j < w) ci[j] = sub_mod(ci[j], reduce(dot(li, pack + j * K, K), M.R), p);
  }
}

u64 det_blocked_with(u64* A, int n, u64 p, Kernel kernel) {
  const bool ifma = resolve(kernel) == Kernel::Vector;
  const GemmMod M = make_gemm_mod(p);
  Lu lu{A, static_cast<std::size_t>(n), p, M.R, 1, M, ifma};
  const std::size_t k = lu.factor(0, lu.n);
  if (k == kNone) {
    lu.finish(lu.n);
    return lu.det;
  }
  lu.finish(k);
  return 0;
}

u64 det_blocked(u64* A, int n, u64 p) { return det_blocked_with(A, n, p, Kernel::Auto); }

}  // namespace moddet::detail
