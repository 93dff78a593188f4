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
#include <numeric>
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
  const std::vector<int> flat = lower_set_elements({du, dw}, D);
  std::vector<Exponents> set;
  for (std::size_t k = 0; k < flat.size(); k += 2) set.push_back({flat[k], flat[k + 1]});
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

namespace {

// Calls f(e) for every element of the set in colexicographic order, until f
// returns false.
template <class F>
void for_each_element(const std::vector<i64> &bound, i64 D, F f) {
  const std::size_t k = bound.size();
  std::vector<int> e(k, 0);
  i64 sum = 0;
  for (;;) {
    if (!f(e)) return;
    // The next element: raise the first exponent that may rise, zero those before.
    std::size_t v = 0;
    for (; v < k; ++v) {
      if (e[v] < bound[v] && sum < D) break;
      sum -= e[v];
      e[v] = 0;
    }
    if (v == k) return;
    ++e[v];
    ++sum;
  }
}

}  // namespace

i64 lower_set_size(const std::vector<i64> &bound, i64 D, i64 most) {
  // By the number of elements with each total, variable by variable: count[s]
  // of the first v variables with total s; capped at most + 1.
  std::vector<i64> count(static_cast<std::size_t>(D) + 1, 0);
  count[0] = 1;
  for (i64 b : bound) {
    std::vector<i64> next(count.size(), 0);
    for (i64 s = 0; s <= D; ++s)
      for (i64 t = 0; t <= std::min(b, s); ++t)
        next[static_cast<std::size_t>(s)] = std::min(most + 1, next[static_cast<std::size_t>(s)] + count[static_cast<std::size_t>(s - t)]);
    count = std::move(next);
  }
  i64 total = 0;
  for (i64 c : count) total = std::min(most + 1, total + c);
  return total;
}

std::vector<int> lower_set_elements(const std::vector<i64> &bound, i64 D) {
  assert(D >= 0);
  std::vector<int> set;
  for_each_element(bound, D, [&](const std::vector<int> &e) {
    set.insert(set.end(), e.begin(), e.end());
    return true;
  });
  return set;
}

LowerSetK::LowerSetK(std::vector<i64> bound, i64 D, i64 most) : bound_(std::move(bound)), D_(D) {
  assert(D >= 0);
  assert(std::all_of(bound_.begin(), bound_.end(), [](i64 b) { return b >= 0; }));
  if (lower_set_size(bound_, D_, most) > most) return;
  const std::size_t k = bound_.size();
  if (k == 0) {
    size_ = 1;
    return;
  }
  set_ = lower_set_elements(bound_, D_);
  size_ = static_cast<i64>(set_.size() / k);
  for (int x : set_) top_ = std::max<i64>(top_, x);
  // An element's index from its exponents, by binary search in the colex order.
  auto colex_less = [&](const int *a, const int *b) {
    for (std::size_t v = k; v-- > 0;)
      if (a[v] != b[v]) return a[v] < b[v];
    return false;
  };
  auto index_of = [&](const std::vector<int> &e) {
    i64 lo = 0, hi = size_;
    while (lo < hi) {
      const i64 mid = (lo + hi) / 2;
      if (colex_less(set_.data() + mid * static_cast<i64>(k), e.data()))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  line_.resize(k);
  line_start_.resize(k);
  std::vector<int> e(k);
  for (std::size_t v = 0; v < k; ++v) {
    for (i64 at = 0; at < size_; ++at) {
      const int *first = set_.data() + at * static_cast<i64>(k);
      if (first[v] != 0) continue;
      line_start_[v].push_back(static_cast<i64>(line_[v].size()));
      std::copy(first, first + k, e.begin());
      // A lower set holds e + t d_v for t = 0 .. its bound along the line.
      i64 room = D_;
      for (std::size_t w = 0; w < k; ++w) room -= e[w];
      for (i64 t = 0; t <= std::min(bound_[v], room); ++t) {
        e[v] = static_cast<int>(t);
        line_[v].push_back(t == 0 ? at : index_of(e));
      }
    }
    line_start_[v].push_back(static_cast<i64>(line_[v].size()));
  }
}

void LowerSetK::interpolate(std::span<const u64> x, std::span<u64> values, u64 p, Parallel *par) const {
  assert(static_cast<i64>(values.size()) == size_);
  const std::size_t k = bound_.size();
  if (k == 0) return;
  const i64 n = top_ + 1;
  assert(static_cast<i64>(x.size()) >= n);
  const LevelInverses inverses(x, n, p, par);
  std::vector<Factor> xf(static_cast<std::size_t>(n));
  for (i64 t = 0; t < n; ++t) xf[t] = factor(x[t] % p, p);
  // Each pass gathers a line, runs the one-dimensional step and puts it back;
  // lines of one axis are disjoint, so their pieces run apart.
  auto pass = [&](std::size_t v, bool newton) {
    const std::vector<i64> &line = line_[v], &start = line_start_[v];
    for_ranges(par, static_cast<i64>(start.size()) - 1, [&](i64 l0, i64 l1) {
      std::vector<u64> r;
      for (i64 l = l0; l < l1; ++l) {
        const i64 a = start[l], b = start[l + 1];
        r.resize(static_cast<std::size_t>(b - a));
        for (i64 t = a; t < b; ++t) r[t - a] = values[static_cast<std::size_t>(line[t])];
        if (newton)
          divided_differences(r.data(), b - a - 1, inverses, p);
        else
          to_monomials(r.data(), b - a - 1, xf, p);
        for (i64 t = a; t < b; ++t) values[static_cast<std::size_t>(line[t])] = r[t - a];
      }
    });
  };
  for (std::size_t v = 0; v < k; ++v) pass(v, true);
  for (std::size_t v = 0; v < k; ++v) pass(v, false);
}

}  // namespace moddet::solve
