// Two-dimensional Newton interpolation on a lower set. The values sit row by
// row (one row per power of w, row j holding i = 0 .. L_j with L_j
// non-increasing), so every step below is a loop over contiguous words.
//
// With N_i(u) = prod_{k<i} (u - x_k) and the same basis in w, the i-th divided
// difference in u of f(., x_j) over x_0..x_i is sum_j' a_{ij'} N_j'(x_j) for the
// Newton coefficients a of f, whatever f's degree: it needs the values at
// x_0..x_i of row j only, which a lower set holds whenever it holds (i, j).
// So divided differences along each row, then down each column, give a; the
// conversion to monomials runs the same way.
#include "lower_set.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

namespace moddet::solve {
namespace {

// c[k] <- 1 / (x[k] - x[k - level]) for level <= k < n, by one inversion.
void level_inverses(std::span<const u64> x, i64 level, i64 n, u64 p, std::vector<Factor> &c) {
  c.assign(static_cast<std::size_t>(n), Factor{0, 0});
  std::vector<u64> prefix(static_cast<std::size_t>(n));
  u64 acc = 1 % p;
  for (i64 k = level; k < n; ++k) {
    prefix[k] = acc;  // product of the differences before k
    acc = mul_mod(acc, sub_mod(x[k], x[k - level], p), p);
  }
  u64 inv = inv_mod(acc, p);
  assert(inv != 0 && "points must be distinct");
  for (i64 k = n - 1; k >= level; --k) {
    u64 d = sub_mod(x[k], x[k - level], p);
    c[k] = factor(mul_mod(inv, prefix[k], p), p);
    inv = mul_mod(inv, d, p);
  }
}

}  // namespace

std::vector<Exponents> lower_set(i64 du, i64 dw, i64 D) {
  assert(du >= 0 && dw >= 0 && D >= 0);
  std::vector<Exponents> set;
  for (i64 j = 0; j <= std::min(dw, D); ++j)
    for (i64 i = 0; i <= std::min(du, D - j); ++i) set.push_back({static_cast<int>(i), static_cast<int>(j)});
  return set;
}

void interpolate_lower_set(i64 du, i64 dw, i64 D, std::span<const u64> x, std::span<u64> values, u64 p) {
  assert(du >= 0 && dw >= 0 && D >= 0);
  const i64 rows = std::min(dw, D) + 1;
  // Row j holds i = 0 .. last[j] at values[start[j] ..].
  std::vector<i64> last(rows), start(rows);
  i64 size = 0;
  for (i64 j = 0; j < rows; ++j) {
    last[j] = std::min(du, D - j);
    start[j] = size;
    size += last[j] + 1;
  }
  assert(static_cast<i64>(values.size()) == size);
  const i64 n = std::max(last[0], rows - 1) + 1;  // points in use
  assert(static_cast<i64>(x.size()) >= n);
  u64 *v = values.data();
  std::vector<Factor> c;

  // Divided differences along each row: level by level, so that one batch of
  // inverses serves every row long enough for it.
  for (i64 level = 1; level <= last[0]; ++level) {
    level_inverses(x, level, last[0] + 1, p, c);
    for (i64 j = 0; j < rows && last[j] >= level; ++j) {
      u64 *r = v + start[j];
      for (i64 k = last[j]; k >= level; --k) r[k] = mul_mod(sub_mod(r[k], r[k - 1], p), c[k], p);
    }
  }
  // Down each column: row j minus row j - 1 over row j's length (never longer
  // than row j - 1), from the bottom so row j - 1 still holds the previous level.
  for (i64 level = 1; level < rows; ++level) {
    level_inverses(x, level, rows, p, c);
    for (i64 j = rows - 1; j >= level; --j) {
      u64 *r = v + start[j];
      const u64 *above = v + start[j - 1];
      for (i64 i = 0; i <= last[j]; ++i) r[i] = mul_mod(sub_mod(r[i], above[i], p), c[j], p);
    }
  }

  // Newton to monomials: P_k = a_k + (y - x_k) P_{k+1} from the top, in place.
  std::vector<Factor> xf(static_cast<std::size_t>(n));
  for (i64 k = 0; k < n; ++k) xf[k] = factor(x[k] % p, p);
  for (i64 j = 0; j < rows; ++j) {
    u64 *r = v + start[j];
    for (i64 k = last[j] - 1; k >= 0; --k)
      for (i64 t = k; t < last[j]; ++t) r[t] = sub_mod(r[t], mul_mod(r[t + 1], xf[k], p), p);
  }
  // The same in w, a row at a time: column i of row t + 1 exists for i <= last[t + 1].
  for (i64 k = rows - 2; k >= 0; --k)
    for (i64 t = k; t < rows - 1; ++t) {
      u64 *r = v + start[t];
      const u64 *below = v + start[t + 1];
      for (i64 i = 0; i <= last[t + 1]; ++i) r[i] = sub_mod(r[i], mul_mod(below[i], xf[k], p), p);
    }
}

}  // namespace moddet::solve
