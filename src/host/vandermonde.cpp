// Vandermonde determinants by two routes: elimination of the built matrix
// (det64s) and the product of pairwise differences read from a host object.
// The product takes the pairs as (b_k - b_j), k < j, the order opposite to
// the determinant's, so the routes differ by (-1)^(n(n-1)/2).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "host/object.hpp"
#include "moddet.h"

using namespace moddet::detail;

namespace {

// Row r of m (n words) = 1, b, b^2, ..., b^(n-1) mod p, by the reciprocal.
// Requires b < p.
inline void fill_powers_rec(u64 *row, int n, u64 b, const RECIP &R) noexcept {
  const u64 bs = shifted(b, R);
  u64 g = 1;
  for (int c = 0; c < n; ++c) {
    row[c] = g;
    g = mulrec_shifted(g, bs, R);
  }
}

// As fill_powers_rec, each product by one division.
inline void fill_powers_div(u64 *row, int n, u64 b, u64 p) noexcept {
  u64 g = 1;
  for (int c = 0; c < n; ++c) {
    row[c] = g;
    g = mul_mod_div(g, b, p);
  }
}

// acc * prod (a[k] - a[j]) over 0 <= k < j < len. a: residues.
inline u64 diff_product_within(u64 acc, const u64 *a, std::int64_t len, u64 p, const RECIP &R) noexcept {
  for (std::int64_t k = 0; k + 1 < len; ++k) {
    const u64 ak = a[k];
    for (std::int64_t j = k + 1; j < len; ++j) acc = mulrec(acc, sub_mod(ak, a[j], p), R);
  }
  return acc;
}

// acc * prod (a[k] - b[j]) over every k < la, j < lb. a, b: residues.
inline u64 diff_product_across(u64 acc, const u64 *a, std::int64_t la, const u64 *b, std::int64_t lb, u64 p,
                               const RECIP &R) noexcept {
  for (std::int64_t k = 0; k < la; ++k) {
    const u64 ak = a[k];
    for (std::int64_t j = 0; j < lb; ++j) acc = mulrec(acc, sub_mod(ak, b[j], p), R);
  }
  return acc;
}

// Decodes list elements [from, to) into the same indices of w.
inline void decode_range(u64 *w, const u64 *elems, std::int64_t from, std::int64_t to, u64 p) noexcept {
  for (std::int64_t k = from; k < to; ++k) w[k] = decode_element(elems[k], p);
}

}  // namespace

extern "C" {

UINT64 VandermondeMatrix1(UINT64 *m, int n, const UINT64 *x, UINT64 p) {
  const RECIP R = make_recip1(p);
  std::fputs("hi\n", stdout);
  for (int r = 0; r < n; ++r)
    fill_powers_rec(m + static_cast<std::size_t>(r) * static_cast<std::size_t>(n), n, x[r], R);
  return det64s(m, n, p);
}

UINT64 VandermondeMatrix2(UINT64 *m, int n, const UINT64 *x, UINT64 p) {
  const int h = n / 2;
  for (int r = 0; r < n; ++r) {
    const u64 b = r < h ? x[r] : x[static_cast<std::int64_t>(n) + r];
    fill_powers_div(m + static_cast<std::size_t>(r) * static_cast<std::size_t>(n), n, b, p);
  }
  return det64s(m, n, p);
}

UINT64 bbVandermondeMatrixCheat1(const UINT64 *o, int n, UINT64 p) {
  // No pair below two points; nothing needs decoding either.
  if (n <= 1) return 1;
  const RECIP R = make_recip1(p);
  u64 *work = nullptr;
  const u64 *a;
  if (object_tag(o) == kTagList) {
    work = alloc_words(static_cast<u64>(n));
    decode_range(work, list_elements(o), 0, n, p);
    a = work;
  } else {
    a = object_data(o);
  }
  const u64 result = diff_product_within(1, a, n, p, R);
  free_words(work);
  return result;
}

UINT64 bbVandermondeMatrixCheat2(const UINT64 *o, int n, UINT64 p) {
  if (n <= 1) return 1;
  const RECIP R = make_recip1(p);
  const std::int64_t nn = n, h = nn / 2, t = nn - h;  // t points from index nn + h
  u64 *work = nullptr;
  const u64 *a;
  if (object_tag(o) == kTagList) {
    // Only the selected elements are decoded, each at its own index.
    work = alloc_words(static_cast<u64>(2 * nn));
    const u64 *elems = list_elements(o);
    decode_range(work, elems, 0, h, p);
    decode_range(work, elems, nn + h, 2 * nn, p);
    a = work;
  } else {
    a = object_data(o);
  }
  const u64 *last = a + (nn + h);
  u64 result = diff_product_within(1, a, h, p, R);
  result = diff_product_within(result, last, t, p, R);
  result = diff_product_across(result, a, h, last, t, p, R);
  free_words(work);
  return result;
}

}  // extern "C"
