// Newton interpolation in one variable and Horner evaluation modulo a word prime.
// Every product goes through the word reciprocal of p; none of these allocates.
#include "arith/fatal.hpp"
#include "arith/word.hpp"

using namespace moddet::detail;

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
// q: NewtonInverses over at least these n points. c may be y: y[i] is read
// before c[i] is written and never again. Stops on two equal points.
int64_t NewtonInterp4(const UINT64 *x, const UINT64 *y, const UINT64 *q, int64_t n, UINT64 *c,
                      UINT64 p) {
  const RECIP R = make_recip1(p);
  if (n <= 0) return -1;
  c[0] = y[0];
  // Newton coefficients: c[i] = (y[i] - N_{i-1}(x[i])) / D_i, where the Newton
  // form N_{i-1} and D_i come from one pass over the earlier points. D_i is
  // recomputed from the points, not taken from q, so that equal points are
  // caught whatever table the caller passes.
  for (i64 i = 1; i < n; ++i) {
    const u64 xi = x[i];
    u64 g = c[0];
    u64 t = sub_mod(xi, x[0], p);
    for (i64 m = 1; m < i; ++m) {
      g = add_mod(g, mulrec(t, c[m], R), p);
      t = mulrec(t, sub_mod(xi, x[m], p), R);
    }
    if (t == 0) fatal(kPointsNotDistinct);
    // q[i] as the free factor: any word is safe there.
    c[i] = mulrec(q[i], sub_mod(y[i], g, p), R);
  }
  i64 d = n - 1;
  while (d >= 0 && c[d] == 0) --d;
  // Newton form to monomial form in place, Horner's rule on the Newton basis:
  // after step j, c[j..d] holds c_j + (X - x_j) * (the polynomial in c[j+1..d]).
  for (i64 j = d - 1; j >= 0; --j) {
    const u64 xs = shifted(x[j], R);
    for (i64 m = j; m < d; ++m) c[m] = sub_mod(c[m], mulrec_shifted(c[m + 1], xs, R), p);
  }
  return d;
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
