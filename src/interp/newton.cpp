// Newton interpolation in one variable and Horner evaluation modulo a word prime.
// Products go through the word reciprocal of p, or through a precomputed
// quotient where one factor serves a whole loop; none of these allocates.
// interpTree64s (tree_api.cpp) gives the same results faster for many points.
#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "interp/interp.hpp"

using namespace moddet::detail;

namespace {

// Rows per pass of the Newton coefficients. Each row's running product is a
// chain of dependent products; several rows per pass overlap their chains and
// share the precomputed quotient of each coefficient.
constexpr int kBlock = 4;

// c[i0 .. i0+K-1] from c[0 .. i0-1]: c[i] = (y[i] - N(x[i])) * q[i], N the
// Newton form of the coefficients before i, evaluated together with
// t = D_i = (x[i] - x[0]) ... (x[i] - x[i-1]). D_i comes from the points, not
// from q, so that equal points stop the process whatever table q is.
template <int K>
inline void newton_rows(const u64 *x, const u64 *y, const u64 *q, u64 *c, i64 i0, u64 p, const RECIP &R) {
  u64 xr[K], g[K], t[K];
  for (int r = 0; r < K; ++r) {
    xr[r] = x[i0 + r];
    g[r] = c[0];
    t[r] = sub_mod(xr[r], x[0], p);
  }
  for (i64 m = 1; m < i0; ++m) {
    const u64 xm = x[m];
    if constexpr (K == 1) {
      g[0] = add_mod(g[0], mulrec(t[0], c[m], R), p);
      t[0] = mulrec(t[0], sub_mod(xr[0], xm, p), R);
    } else {
      const Shoup cm = make_shoup(c[m], R);
      for (int r = 0; r < K; ++r) {
        g[r] = add_mod(g[r], mul_shoup(t[r], cm, p), p);
        t[r] = mulrec(t[r], sub_mod(xr[r], xm, p), R);
      }
    }
  }
  // Row r still lacks the terms of the rows before it in this pass.
  for (int r = 0; r < K; ++r) {
    for (int s = 0; s < r; ++s) {
      g[r] = add_mod(g[r], mulrec(t[r], c[i0 + s], R), p);
      t[r] = mulrec(t[r], sub_mod(xr[r], xr[s], p), R);
    }
    if (t[r] == 0) fatal(kPointsNotDistinct);
    // q as the free factor: any word is safe there. y[i] is read before c[i]
    // is written, so c may be y.
    c[i0 + r] = mulrec(q[i0 + r], sub_mod(y[i0 + r], g[r], p), R);
  }
}

}  // namespace

namespace moddet::detail {

// The Newton form: c may be y, as y[i] is read before c[i] is written and
// never again.
i64 interp_newton(const u64 *x, const u64 *y, const u64 *q, i64 n, u64 *c, u64 p) {
  const RECIP R = make_recip1(p);
  if (n <= 0) return -1;
  c[0] = y[0];
  // Newton coefficients, kBlock rows at a time, then one at a time.
  i64 i = 1;
  for (; i + kBlock <= n; i += kBlock) newton_rows<kBlock>(x, y, q, c, i, p, R);
  for (; i < n; ++i) newton_rows<1>(x, y, q, c, i, p, R);
  i64 d = n - 1;
  while (d >= 0 && c[d] == 0) --d;
  // Newton form to monomial form in place, Horner's rule on the Newton basis:
  // after step j, c[j..d] holds c_j + (X - x_j) * (the polynomial in c[j+1..d]).
  for (i64 j = d - 1; j >= 0; --j) {
    const Shoup xj = make_shoup(x[j], R);
    for (i64 m = j; m < d; ++m) c[m] = sub_mod(c[m], mul_shoup(c[m + 1], xj, p), p);
  }
  return d;
}

}  // namespace moddet::detail

extern "C" {

// q[i] <- 1 / prod_{j<i}(x[i] - x[j]) for 1 <= i < n; q[0] is not written.
// Requires residues x[0..n-1] < p < 2^63, p prime. Stops on two equal points.
void NewtonInverses(const UINT64 *x, int64_t n, UINT64 *q, UINT64 p) {
  const RECIP R = make_recip1(p);
  for (i64 i = 1; i < n; ++i) {
    const u64 xi = x[i];
    u64 D = sub_mod(xi, x[0], p);
    for (i64 j = 1; j < i; ++j) D = mulrec(D, sub_mod(xi, x[j], p), R);
    if (D == 0) fatal(kPointsNotDistinct);
    q[i] = inv_mod(D, p);
  }
}

// Interpolates (x[i], y[i]), i < n, into c[0..n-1] (zeros above the degree) and
// returns the degree, -1 for the zero polynomial; c is untouched for n <= 0.
// q: NewtonInverses over at least these n points; reads q[1..n-1]. c may be y.
// Stops on two equal points. No inversion, no division, no allocation.
int64_t NewtonInterp4(const UINT64 *x, const UINT64 *y, const UINT64 *q, int64_t n, UINT64 *c, UINT64 p) {
  return interp_newton(x, y, q, n, c, p);
}

// c[0] + c[1] x + ... + c[d] x^d mod p; 0 for d < 0, c[0] as stored for d = 0.
// Requires x < p, R = recip1(p).
UINT64 poleval(const UINT64 *c, int64_t d, UINT64 x, UINT64 p, RECIP R) {
  if (d < 0) return 0;
  if (d == 0) return c[0];
  const u64 xs = shifted(x, R);
  u64 v = c[d];
  for (i64 k = d - 1; k >= 0; --k) v = add_mod(c[k], mulrec_shifted(v, xs, R), p);
  return v;
}

}  // extern "C"
