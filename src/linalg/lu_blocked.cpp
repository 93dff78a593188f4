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
// the left half's rows and a product L21 * U12 for the rows below, both as dot
// products summed exactly in three words and reduced once. Products of
// residues are below 2^126 (p < 2^63), so four of them add in 128 bits.
#include "linalg/det_kernels.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace moddet::detail {
namespace {

constexpr std::size_t kNone = ~std::size_t{0};
constexpr std::size_t kLeaf = 8;       // columns eliminated one at a time
constexpr std::size_t kSlice = 256;    // inner length of one reduced sum
constexpr std::size_t kPackWords = 2048;  // packed U tile: 16 KiB of stack

// A three-word sum of products of residues.
struct Acc {
  u128 s = 0;
  u64 c = 0;
  void add(u128 t) noexcept {
    s += t;
    c += static_cast<u64>(s < t);
  }
};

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

  u64* row(std::size_t i) const noexcept { return a + i * n; }

  u64 reduce(const Acc& x) const noexcept {
    return rem_3words(x.c, hi_word(x.s), lo_word(x.s), R);
  }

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
    u64 pack[kPackWords];
    for (std::size_t a0 = s0; a0 < s1; a0 += kSlice) {
      const std::size_t a1 = std::min(s1, a0 + kSlice), K = a1 - a0;
      const std::size_t J = std::max<std::size_t>(1, kPackWords / K);
      for (std::size_t j0 = t0; j0 < t1; j0 += J) {
        const std::size_t nj = std::min(t1 - j0, J);
        // Triangular solve for rows [a0, a1); the solved rows form the packed
        // tile, column jj at pack + jj * K.
        for (std::size_t r = a0; r < a1; ++r) {
          u64* rr = row(r);
          const u64 invs = shifted(rr[r], R);
          for (std::size_t jj = 0; jj < nj; ++jj) {
            u64* col = pack + jj * K;
            u64 v = sub_mod(rr[j0 + jj], reduce(dot(rr + a0, col, r - a0)), p);
            v = mulrec_shifted(v, invs, R);
            col[r - a0] = v;
            rr[j0 + jj] = v;
          }
        }
        // Rows below the slice.
        for (std::size_t i = a1; i < n; ++i) {
          u64* ri = row(i);
          const u64* l = ri + a0;
          std::size_t jj = 0;
          for (; jj + 2 <= nj; jj += 2) {
            Acc x0, x1;
            dot2(l, pack + jj * K, pack + (jj + 1) * K, K, x0, x1);
            ri[j0 + jj] = sub_mod(ri[j0 + jj], reduce(x0), p);
            ri[j0 + jj + 1] = sub_mod(ri[j0 + jj + 1], reduce(x1), p);
          }
          if (jj < nj) ri[j0 + jj] = sub_mod(ri[j0 + jj], reduce(dot(l, pack + jj * K, K)), p);
        }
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

u64 det_blocked(u64* A, int n, u64 p) {
  Lu lu{A, static_cast<std::size_t>(n), p, make_recip1(p), 1};
  const std::size_t k = lu.factor(0, lu.n);
  if (k == kNone) {
    lu.finish(lu.n);
    return lu.det;
  }
  lu.finish(k);
  return 0;
}

}  // namespace moddet::detail
