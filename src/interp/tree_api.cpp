// interpTree64s and interp2varTree64s: the results of NewtonInverses with
// NewtonInterp4 (interp2var2), by the subproduct tree from kTreeCrossover
// points on and below it by the Newton form with its table made here, one
// inversion for all entries.
#include <algorithm>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "interp/interp.hpp"

using namespace moddet::detail;

namespace moddet::detail {

void newton_table(const u64 *x, i64 n, u64 *q, u64 *w, u64 p) {
  if (n <= 1) return;
  const RECIP R = make_recip1(p);
  // D_i as NewtonInverses forms it, four rows at a time to overlap their
  // chains of products.
  i64 i = 1;
  for (; i + 4 <= n; i += 4) {
    u64 d[4];
    for (int r = 0; r < 4; ++r) d[r] = sub_mod(x[i + r], x[0], p);
    for (i64 j = 1; j < i; ++j) {
      const u64 xj = x[j];
      for (int r = 0; r < 4; ++r) d[r] = mulrec(d[r], sub_mod(x[i + r], xj, p), R);
    }
    for (int r = 0; r < 4; ++r) {
      for (int s = 0; s < r; ++s) d[r] = mulrec(d[r], sub_mod(x[i + r], x[i + s], p), R);
      q[i + r] = d[r];
    }
  }
  for (; i < n; ++i) {
    u64 d = sub_mod(x[i], x[0], p);
    for (i64 j = 1; j < i; ++j) d = mulrec(d, sub_mod(x[i], x[j], p), R);
    q[i] = d;
  }
  for (i = 1; i < n; ++i)
    if (q[i] == 0) fatal(kPointsNotDistinct);
  // w[i] = D_1 ... D_i; its inverse, then each 1/D_i = w[i-1] / w[i].
  w[1] = q[1];
  for (i = 2; i < n; ++i) w[i] = mulrec(w[i - 1], q[i], R);
  u64 inv = inv_mod(w[n - 1], p);
  for (i = n - 1; i >= 2; --i) {
    const u64 qi = mulrec(inv, w[i - 1], R);
    inv = mulrec(inv, q[i], R);
    q[i] = qi;
  }
  q[1] = inv;
}

}  // namespace moddet::detail

extern "C" {

// NewtonInterp4's result for the table NewtonInverses would give.
int64_t interpTree64s(const UINT64 *x, const UINT64 *y, int64_t n, UINT64 *c, UINT64 p) {
  if (n <= 0) return -1;
  if (use_tree(n)) return interp_tree(x, y, n, c, p);
  if (n == 1) return interp_newton(x, y, nullptr, n, c, p);
  u64 *q = alloc_words(2 * static_cast<u64>(n));
  newton_table(x, n, q, q + n, p);
  const i64 d = interp_newton(x, y, q, n, c, p);
  free_words(q);
  return d;
}

// interp2var2's result for the table NewtonInverses would give: columns, then
// rows (in place, c = y), each pass by one tree for all its vectors or by the
// Newton form with one table.
void interp2varTree64s(int64_t nx, int64_t ny, const UINT64 *X, UINT64 *V, UINT64 p) {
  const i64 stride = nx + 1;
  // The table serves the passes below the crossover: the longest of them.
  const bool tree_w = use_tree(ny + 1, nx + 1), tree_u = use_tree(nx + 1, ny + 1);
  const i64 nq = std::max(tree_w ? 0 : ny + 1, tree_u ? 0 : nx + 1);
  u64 *column = alloc_words(static_cast<u64>(ny) + 1);
  u64 *q = nq >= 2 ? alloc_words(2 * static_cast<u64>(nq)) : nullptr;
  if (q != nullptr) newton_table(X, nq, q, q + nq, p);
  const auto pass = [&](i64 n, bool tree, auto body) {
    if (tree) {
      const TreePlan plan(X, n, p);
      body([&](const u64 *y, u64 *c) { plan.interpolate(y, c); });
    } else {
      body([&](const u64 *y, u64 *c) { interp_newton(X, y, q, n, c, p); });
    }
  };
  pass(ny + 1, tree_w, [&](auto interpolate) {
    for (i64 i = 0; i <= nx; ++i) {
      for (i64 j = 0; j <= ny; ++j) column[j] = V[i + j * stride];
      interpolate(column, column);
      for (i64 j = 0; j <= ny; ++j) V[i + j * stride] = column[j];
    }
  });
  pass(nx + 1, tree_u, [&](auto interpolate) {
    for (i64 j = 0; j <= ny; ++j) {
      u64 *row = V + j * stride;
      interpolate(row, row);
    }
  });
  free_words(q);
  free_words(column);
}

}  // extern "C"
