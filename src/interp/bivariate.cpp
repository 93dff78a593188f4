// Bivariate interpolation of a grid of values in place: columns in the second
// variable, then rows in the first, with one inverse table for both passes,
// or from kTreeCrossover points on one subproduct tree per pass.
#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "interp/interp.hpp"

using namespace moddet::detail;

namespace {

// f(interpolate) for one pass over vectors of n values at X[0..n-1], where
// interpolate(y, c) is NewtonInterp4's for these points.
template <class F>
void pass(const u64 *X, const u64 *Q, i64 n, u64 p, F f) {
  if (use_tree(n)) {
    const TreePlan plan(X, n, p);
    f([&](const u64 *y, u64 *c) { plan.interpolate(y, c); });
  } else {
    f([&](const u64 *y, u64 *c) { NewtonInterp4(X, y, Q, n, c, p); });
  }
}

}  // namespace

extern "C" {

// V[i + j*(nx+1)]: the value at (X[i], X[j]) on entry, the coefficient of
// u^i w^j on return. Requires nx, ny >= 0, X[0..max(nx,ny)] distinct residues
// < p, Q = NewtonInverses over them. a and b are not read. bound is the size
// the caller meant for the coefficient buffer, less one; the buffer never gets
// fewer than max(nx, ny) + 1 words, so a smaller bound is harmless.
void interp2var2(int64_t a, int64_t b, int64_t nx, int64_t ny, int64_t bound, const UINT64 *X,
                 const UINT64 *Q, UINT64 *V, UINT64 p) {
  (void)a;
  (void)b;
  i64 top = bound;
  if (nx > top) top = nx;
  if (ny > top) top = ny;
  u64 *coef = alloc_words(static_cast<u64>(top) + 1);
  u64 *column = alloc_words(static_cast<u64>(ny) + 1);
  const i64 stride = nx + 1;
  pass(X, Q, ny + 1, p, [&](auto interpolate) {
    for (i64 i = 0; i <= nx; ++i) {
      for (i64 j = 0; j <= ny; ++j) column[j] = V[i + j * stride];
      interpolate(column, coef);
      for (i64 j = 0; j <= ny; ++j) V[i + j * stride] = coef[j];
    }
  });
  // Rows are contiguous: interpolated where they lie.
  pass(X, Q, nx + 1, p, [&](auto interpolate) {
    for (i64 j = 0; j <= ny; ++j) {
      u64 *row = V + j * stride;
      interpolate(row, coef);
      for (i64 i = 0; i <= nx; ++i) row[i] = coef[i];
    }
  });
  free_words(column);
  free_words(coef);
}

}  // extern "C"
