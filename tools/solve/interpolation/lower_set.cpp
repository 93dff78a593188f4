// Two-dimensional Newton interpolation on a lower set. The values sit row by
// row (one row per power of w, row j holding i = 0 .. L_j with L_j
// non-increasing), so every step below is a loop over contiguous words.
//
// With N_i(u) = prod_{k<i} (u - x_k) and the same basis in w, the i-th divided
// difference in u of f(., x_j) over x_0..x_i is sum_j' a_{ij'} N_j'(x_j) for the
// Newton coefficients a of f, whatever f's degree: it needs the values at
// x_0..x_i of row j only, which a lower set holds whenever it holds (i, j).
// So divided differences along each row, then down each column, give a; the
// conversion to monomials runs the same way. Each of the four passes is
// independent across rows (or across columns), so it runs as pieces of rows
// (or of columns) with every level inside a piece; the columns' passes run on
// a transposed copy, so that each works on contiguous words in cache.
#include "solve/interpolation/lower_set.hpp"

#include <algorithm>
#include <cassert>
#include <vector>

namespace moddet::solve {
namespace {

// The inverses 1 / (x[k] - x[k - level]), level <= k < n, of levels 1 .. n - 1.
// Points in arithmetic progression (the program's x_k = k + 1) have one per
// level, level * step's; others a row per level, from a table made first.
class LevelInverses {
 public:
  LevelInverses(std::span<const u64> x, i64 n, u64 p, Parallel *par) : n_(n) {
    if (n < 2) return;
    const u64 step = sub_mod(x[1] % p, x[0] % p, p);
    uniform_ = true;
    for (i64 k = 2; k < n && uniform_; ++k) uniform_ = sub_mod(x[k] % p, x[k - 1] % p, p) == step;
    if (uniform_) {
      // 1 / (level * step) for every level, by one inversion.
      std::vector<u64> prefix(static_cast<std::size_t>(n));
      u64 acc = 1 % p;
      for (i64 level = 1; level < n; ++level) {
        prefix[level] = acc;
        acc = mul_mod(acc, mul_mod(static_cast<u64>(level) % p, step, p), p);
      }
      u64 inv = inv_mod(acc, p);
      assert(inv != 0 && "points must be distinct");
      one_.resize(static_cast<std::size_t>(n));
      for (i64 level = n - 1; level >= 1; --level) {
        one_[level] = factor(mul_mod(inv, prefix[level], p), p);
        inv = mul_mod(inv, mul_mod(static_cast<u64>(level) % p, step, p), p);
      }
      return;
    }
    table_.resize(static_cast<std::size_t>(n * (n - 1) / 2));
    for_ranges(par, n - 1, [&](i64 begin, i64 end) {
      std::vector<u64> prefix(static_cast<std::size_t>(n));
      for (i64 level = begin + 1; level <= end; ++level) fill(x, level, p, prefix, row(level));
    });
  }
  bool uniform() const { return uniform_; }
  // The inverse of every k at this level; requires uniform().
  Factor one(i64 level) const { return one_[static_cast<std::size_t>(level)]; }
  // c with c[k] for level <= k < n; requires !uniform().
  const Factor *at(i64 level) const { return table_.data() + offset(level) - level; }
  Factor at(i64 level, i64 k) const { return uniform_ ? one(level) : at(level)[k]; }

 private:
  Factor *row(i64 level) { return table_.data() + offset(level) - level; }
  // Levels 1 .. level - 1 hold n - 1, n - 2, ... entries.
  i64 offset(i64 level) const { return (level - 1) * n_ - level * (level - 1) / 2; }

  // One inversion a level: c[k] = prefix product before k over the product of all.
  void fill(std::span<const u64> x, i64 level, u64 p, std::vector<u64> &prefix, Factor *c) {
    u64 acc = 1 % p;
    for (i64 k = level; k < n_; ++k) {
      prefix[k] = acc;
      acc = mul_mod(acc, sub_mod(x[k], x[k - level], p), p);
    }
    u64 inv = inv_mod(acc, p);
    assert(inv != 0 && "points must be distinct");
    for (i64 k = n_ - 1; k >= level; --k) {
      const u64 d = sub_mod(x[k], x[k - level], p);
      c[k] = factor(mul_mod(inv, prefix[k], p), p);
      inv = mul_mod(inv, d, p);
    }
  }

  i64 n_;
  bool uniform_ = false;
  std::vector<Factor> one_;    // by level, when uniform
  std::vector<Factor> table_;  // level by level, when not
};

// Divided differences of r[0 .. last] over x_0 .. x_last, in place.
void divided_differences(u64 *r, i64 last, const LevelInverses &inverses, u64 p) {
  for (i64 level = 1; level <= last; ++level) {
    if (inverses.uniform()) {
      const Factor c = inverses.one(level);
      for (i64 k = last; k >= level; --k) r[k] = mul_mod(sub_mod(r[k], r[k - 1], p), c, p);
    } else {
      const Factor *c = inverses.at(level);
      for (i64 k = last; k >= level; --k) r[k] = mul_mod(sub_mod(r[k], r[k - 1], p), c[k], p);
    }
  }
}

// Newton coefficients r[0 .. last] to monomial ones, in place:
// P_k = a_k + (y - x_k) P_{k+1} from the top.
void to_monomials(u64 *r, i64 last, const std::vector<Factor> &xf, u64 p) {
  for (i64 k = last - 1; k >= 0; --k)
    for (i64 t = k; t < last; ++t) r[t] = sub_mod(r[t], mul_mod(r[t + 1], xf[k], p), p);
}

}  // namespace

std::vector<Exponents> lower_set(i64 du, i64 dw, i64 D) {
  assert(du >= 0 && dw >= 0 && D >= 0);
  std::vector<Exponents> set;
  for (i64 j = 0; j <= std::min(dw, D); ++j)
    for (i64 i = 0; i <= std::min(du, D - j); ++i) set.push_back({static_cast<int>(i), static_cast<int>(j)});
  return set;
}

void interpolate_lower_set(i64 du, i64 dw, i64 D, std::span<const u64> x, std::span<u64> values, u64 p,
                           Parallel *par) {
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
  const i64 cols = last[0] + 1;
  const i64 n = std::max(cols, rows);  // points in use
  assert(static_cast<i64>(x.size()) >= n);
  u64 *v = values.data();
  // Column i holds j = 0 .. height[i] - 1 (the rows at least i + 1 long) at
  // t[cstart[i] ..] when transposed: the passes down the columns then run on
  // contiguous words, as those along the rows do.
  std::vector<i64> height(cols), cstart(cols);
  for (i64 i = 0, h = rows, at = 0; i < cols; ++i) {
    while (last[h - 1] < i) --h;
    height[i] = h;
    cstart[i] = at;
    at += h;
  }
  std::vector<u64> t(values.size());
  const auto transpose = [&](bool to_columns) {
    for_ranges(par, cols, [&](i64 i0, i64 i1) {
      for (i64 i = i0; i < i1; ++i)
        for (i64 j = 0; j < height[i]; ++j) {
          u64 &row_word = v[start[j] + i], &column_word = t[cstart[i] + j];
          if (to_columns)
            column_word = row_word;
          else
            row_word = column_word;
        }
    });
  };

  const LevelInverses inverses(x, n, p, par);  // serve rows and columns alike
  std::vector<Factor> xf(static_cast<std::size_t>(n));
  for (i64 k = 0; k < n; ++k) xf[k] = factor(x[k] % p, p);

  // Divided differences along each row, then down each column.
  for_ranges(par, rows, [&](i64 j0, i64 j1) {
    for (i64 j = j0; j < j1; ++j) divided_differences(v + start[j], last[j], inverses, p);
  });
  transpose(true);
  for_ranges(par, cols, [&](i64 i0, i64 i1) {
    for (i64 i = i0; i < i1; ++i) divided_differences(t.data() + cstart[i], height[i] - 1, inverses, p);
  });
  transpose(false);
  // Newton to monomials along each row, then down each column.
  for_ranges(par, rows, [&](i64 j0, i64 j1) {
    for (i64 j = j0; j < j1; ++j) to_monomials(v + start[j], last[j], xf, p);
  });
  transpose(true);
  for_ranges(par, cols, [&](i64 i0, i64 i1) {
    for (i64 i = i0; i < i1; ++i) to_monomials(t.data() + cstart[i], height[i] - 1, xf, p);
  });
  transpose(false);
}

}  // namespace moddet::solve
