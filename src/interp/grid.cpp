// Black-box evaluation of a symmetric Toeplitz determinant over a grid of two
// variables: the values that interp2var2 turns into coefficients.
#include "arith/fatal.hpp"
#include "arith/word.hpp"

using namespace moddet::detail;

extern "C" {

// v[i + j*(nx+1)] <- det of the order-m symmetric Toeplitz matrix of g with
// entry i1-1 set to x[i] and then entry i2-1 to x[j] (so i1 = i2 gives x[j]).
// Returns count + (nx+1)(ny+1), or count when nx < 0 or ny < 0. Requires
// m >= 1, 1 <= i1, i2 <= m, residues < p < 2^63, x[0..max(nx,ny)]; g is read only.
int64_t callBB(const UINT64 *g, int m, int i1, int i2, int64_t nx, int64_t ny, const UINT64 *x, UINT64 *v,
               UINT64 p, int64_t count) {
  u64 *t = alloc_words(static_cast<u64>(m));
  for (int k = 0; k < m; ++k) t[k] = g[k];
  const i64 stride = nx + 1;
  // The first variable in the outer loop: the copy keeps x[i] between the
  // inner evaluations, which leave their input unchanged.
  for (i64 i = 0; i <= nx; ++i) {
    t[i1 - 1] = x[i];
    for (i64 j = 0; j <= ny; ++j) {
      t[i2 - 1] = x[j];
      v[i + j * stride] = detBareissSymmetric(t, m - 1, p);
    }
    if (ny >= 0) count += ny + 1;
  }
  free_words(t);
  return count;
}

}  // extern "C"
