// Bivariate interpolation of a grid of values in place: columns in the second
// variable, then rows in the first, with one inverse table for both passes.
#include "arith/fatal.hpp"
#include "arith/word.hpp"

using namespace moddet::detail;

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
  for (i64 i = 0; i <= nx; ++i) {
    for (i64 j = 0; j <= ny; ++j) column[j] = V[i + j * stride];
    NewtonInterp4(X, column, Q, ny + 1, coef, p);
    for (i64 j = 0; j <= ny; ++j) V[i + j * stride] = coef[j];
  }
  // Rows are contiguous: interpolated where they lie.
  for (i64 j = 0; j <= ny; ++j) {
    u64 *row = V + j * stride;
    NewtonInterp4(X, row, Q, nx + 1, coef, p);
    for (i64 i = 0; i <= nx; ++i) row[i] = coef[i];
  }
  free_words(column);
  free_words(coef);
}

}  // extern "C"
