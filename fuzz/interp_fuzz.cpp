// Interpolation: NewtonInterp4 then poleval gives back every value, and
// interpTree64s gives NewtonInterp4's result; the bivariate interpolation of
// a random polynomial's grid of values gives back its coefficients, by
// interp2var2 and by interp2varTree64s; and the black-box pipeline (callBB, NewtonInverses,
// interp2var2) gives the coefficients of the symbolic determinant, which
// agree with tdet64s at random points.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#include "support/words.hpp"

using moddet_fuzz::distinct_points;
using moddet_fuzz::draw_prime;
using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using moddet_test::addm;
using moddet_test::mulm;

namespace {

using Words = std::vector<std::uint64_t>;

// c[0] + c[1] z + ... + c[n-1] z^(n-1) mod p.
std::uint64_t horner(const std::uint64_t *c, std::size_t n, std::uint64_t z, std::uint64_t p) {
  std::uint64_t v = 0;
  // Counting down with k-- > 0 also handles n = 0, the zero polynomial of degree -1, which gives
  // 0.
  for (std::size_t k = n; k-- > 0;) v = addm(mulm(v, z, p), c[k], p);
  return v;
}

// sum c[i + j*(nx+1)] u^i w^j mod p.
std::uint64_t horner2(const Words &c, std::int64_t nx, std::int64_t ny, std::uint64_t u, std::uint64_t w,
                      std::uint64_t p) {
  // Row j holds the coefficients of w^j, nx + 1 of them: with nx = 2, u^1 w^2 sits at 1 + 2*3 = 7.
  // Each row is collapsed at u, then the results are combined in w.
  const std::size_t stride = static_cast<std::size_t>(nx + 1);
  std::uint64_t v = 0;
  for (std::int64_t j = ny; j >= 0; --j)
    v = addm(mulm(v, w, p), horner(&c[static_cast<std::size_t>(j) * stride], stride, u, p), p);
  return v;
}

void fail(const char *what, std::uint64_t p, const Words &x, const Words &y) {
  std::fprintf(stderr, "p = %llu\n", static_cast<unsigned long long>(p));
  print_words("x", x.data(), x.size());
  print_words("y", y.data(), y.size());
  mismatch(what);
}

void univariate(Input &in, std::uint64_t p) {
  std::size_t n = in.below(25);
  // Around interpTree64s's crossover to the subproduct tree, now and then a long vector.
  if (in.below(16) == 0) n = 110 + in.below(40);
  // below() gives 0 once the bytes run out, so an exhausted input takes both branches and ends
  // with n = 300 before the cap by p.
  if (in.below(64) == 0) n = 300 + in.below(800);
  // There are only p residues; with n > p distinct_points would never finish.
  if (n > p) n = static_cast<std::size_t>(p);
  const Words x = distinct_points(in, n, p);
  const unsigned zeros = in.byte();
  Words y(n);
  for (auto &e : y) e = in.byte() < zeros ? 0 : in.edgy(p);
  const bool alias = in.byte() & 1;

  Words q(n + 1, 0), c(n, 0);
  NewtonInverses(x.data(), static_cast<std::int64_t>(n), q.data(), p);
  const std::int64_t d =
      NewtonInterp4(x.data(), y.data(), q.data(), static_cast<std::int64_t>(n), c.data(), p);
  if (alias) {
    // The values overwritten by their own coefficients.
    Words cc = y;
    const std::int64_t d2 =
        NewtonInterp4(x.data(), cc.data(), q.data(), static_cast<std::int64_t>(n), cc.data(), p);
    if (d2 != d || cc != c) fail("NewtonInterp4 in place differs", p, x, y);
  }
  {
    // The extra last word is a sentinel: it must still be 1 after the call, and it is dropped
    // before the comparison with c.
    Words ct(n + 1, 1);
    const std::int64_t dt = interpTree64s(x.data(), y.data(), static_cast<std::int64_t>(n), ct.data(), p);
    if (ct[n] != 1) fail("interpTree64s wrote past c[n-1]", p, x, y);
    ct.pop_back();
    if (dt != d || ct != c) fail("interpTree64s differs from NewtonInterp4", p, x, y);
    if (alias) {
      Words cc = y;
      if (interpTree64s(x.data(), cc.data(), static_cast<std::int64_t>(n), cc.data(), p) != d || cc != c)
        fail("interpTree64s in place differs", p, x, y);
    }
  }
  // Degree -1 stands for the zero polynomial, the result for n = 0 or when the values are all
  // zero.
  if (d < -1 || d >= static_cast<std::int64_t>(n)) fail("degree out of range", p, x, y);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t ks = static_cast<std::int64_t>(k);
    // Coefficients must be reduced, zero above d and non-zero at d, so d is the exact degree and
    // not just a bound.
    if (c[k] >= p || (ks > d && c[k] != 0) || (ks == d && c[k] == 0)) fail("coefficients vs degree", p, x, y);
  }
  const RECIP R = recip1(p);
  for (std::size_t i = 0; i < n; ++i)
    if (poleval(c.data(), d, x[i], p, R) != y[i]) fail("poleval does not give back a value", p, x, y);
  const std::uint64_t z = in.edgy(p);
  if (poleval(c.data(), d, z, p, R) != horner(c.data(), static_cast<std::size_t>(d + 1), z, p))
    fail("poleval vs Horner", p, x, y);
}

void bivariate(Input &in, std::uint64_t p) {
  std::int64_t nx = static_cast<std::int64_t>(in.below(7)), ny = static_cast<std::int64_t>(in.below(7));
  // Now and then a pass across interp2varTree64s's crossovers (64 points with
  // 8 vectors, 128 points).
  if (in.below(32) == 0) (in.byte() & 1 ? nx : ny) = 60 + static_cast<std::int64_t>(in.below(75));
  // The conditional names nx or ny itself as the target of the assignment. This draw may shorten a
  // long axis again or give the other one a degree of 0 to 11.
  if (in.below(32) == 0) (in.byte() & 1 ? nx : ny) = static_cast<std::int64_t>(in.below(12));
  const std::int64_t top = nx > ny ? nx : ny;
  // Both axes take their nodes from the same X, which needs max(nx, ny) + 1 distinct residues;
  // with p = 2 only degrees up to 1 remain.
  if (static_cast<std::uint64_t>(top) + 1 > p) return;
  const Words X = distinct_points(in, static_cast<std::size_t>(top + 1), p);
  const unsigned zeros = in.byte();
  const std::size_t stride = static_cast<std::size_t>(nx + 1);
  Words f(stride * static_cast<std::size_t>(ny + 1));
  for (auto &e : f) e = in.byte() < zeros ? 0 : in.edgy(p);
  Words V(f.size());
  for (std::int64_t j = 0; j <= ny; ++j)
    for (std::int64_t i = 0; i <= nx; ++i)
      V[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * stride] =
          horner2(f, nx, ny, X[static_cast<std::size_t>(i)], X[static_cast<std::size_t>(j)], p);
  Words Q(X.size() + 1, 0);
  NewtonInverses(X.data(), top + 1, Q.data(), p);
  // The bound may exceed the larger degree by up to 2; the result must not change.
  const std::int64_t bound = top + static_cast<std::int64_t>(in.below(3));
  // interp2var2 works in place, so the tree routine's copy is taken before it runs.
  Words VT = V;
  interp2var2(0, 0, nx, ny, bound, X.data(), Q.data(), V.data(), p);
  interp2varTree64s(nx, ny, X.data(), VT.data(), p);
  if (VT != V) fail("interp2varTree64s differs from interp2var2", p, X, Words{});
  // A polynomial of degree at most nx in u and ny in w is fixed by its values on this grid, so f
  // must come back word for word, zero leading coefficients included.
  if (V != f) {
    std::fprintf(stderr, "nx = %lld, ny = %lld\n", static_cast<long long>(nx), static_cast<long long>(ny));
    print_words("f", f.data(), f.size());
    print_words("got", V.data(), V.size());
    fail("interp2var2 does not give back the coefficients", p, X, Words{});
  }
}

// Degree bound of a symbol at position k (from 1) of an order-m generator:
// the entries of T it fills, at most m.
std::int64_t symbol_bound(int k, int m) {
  // Position 1 is the diagonal with m entries, position k > 1 two off-diagonals of m - k + 1 each.
  // A determinant term has m factors, hence the cap: m = 4 gives 4, 4, 4, 2.
  const int filled = k == 1 ? m : 2 * (m - k + 1);
  return filled < m ? filled : m;
}

void pipeline(Input &in, std::uint64_t p) {
  const int m = 1 + static_cast<int>(in.below(6));
  const int i1 = 1 + static_cast<int>(in.below(static_cast<std::uint64_t>(m)));
  const int i2 = 1 + static_cast<int>(in.below(static_cast<std::uint64_t>(m)));
  // At equal positions w replaces u, so nx = 0 is enough; the other draws keep a larger nx to see
  // that the u-coefficients come out zero.
  const std::int64_t nx = (i1 == i2 && (in.byte() & 1)) ? 0 : symbol_bound(i1, m);
  const std::int64_t ny = symbol_bound(i2, m);
  const std::int64_t top = nx > ny ? nx : ny;
  if (static_cast<std::uint64_t>(top) + 1 > p) return;
  const unsigned zeros = in.byte();
  Words g(static_cast<std::size_t>(m));
  for (auto &e : g) e = in.byte() < zeros ? 0 : in.edgy(p);
  const Words g0 = g;
  const Words X = distinct_points(in, static_cast<std::size_t>(top + 1), p);
  const std::size_t stride = static_cast<std::size_t>(nx + 1);
  Words V(stride * static_cast<std::size_t>(ny + 1));
  // An arbitrary starting count shows that callBB adds one per grid point to it.
  const std::int64_t count = static_cast<std::int64_t>(in.below(1000));
  const std::int64_t tally = callBB(g.data(), m, i1, i2, nx, ny, X.data(), V.data(), p, count);
  if (tally != count + (nx + 1) * (ny + 1) || g != g0) fail("callBB tally or input changed", p, X, g0);
  Words Q(X.size() + 1, 0);
  NewtonInverses(X.data(), top + 1, Q.data(), p);
  interp2var2(0, 0, nx, ny, top, X.data(), Q.data(), V.data(), p);
  // With both symbols at one position the value depends on the second only.
  if (i1 == i2)
    for (std::size_t k = 0; k < V.size(); ++k)
      if (k % stride != 0 && V[k] != 0) fail("u-terms for a single symbol", p, X, g0);

  // The coefficients themselves, by the Leibniz expansion of the symbolic
  // matrix: every entry is a constant, u or w, so every term is a monomial.
  Words want(V.size(), 0);
  int perm[6];
  // next_permutation visits all m! orders only when started from the ascending one; m <= 6 keeps
  // that to 720.
  for (int k = 0; k < m; ++k) perm[k] = k;
  do {
    int inversions = 0;
    for (int a = 0; a < m; ++a)
      for (int b = a + 1; b < m; ++b) inversions += perm[a] > perm[b];
    std::uint64_t c = 1 % p;
    std::int64_t du = 0, dw = 0;
    for (int r = 0; r < m; ++r) {
      // The distance from the diagonal is the index into g0. i2 is tested first so that w wins at
      // equal positions. For m = 2, i1 = 1, i2 = 2 the identity gives +u^2 and the swap, with one
      // inversion, -w^2: slots 2 and 6 at stride 3.
      const int k = r > perm[r] ? r - perm[r] : perm[r] - r;
      if (k == i2 - 1)
        ++dw;
      else if (k == i1 - 1)
        ++du;
      else
        c = mulm(c, g0[static_cast<std::size_t>(k)], p);
    }
    // This also keeps the slot index inside want.
    if (du > nx || dw > ny) fail("a term beyond the degree bounds", p, X, g0);
    std::uint64_t &slot = want[static_cast<std::size_t>(du) + static_cast<std::size_t>(dw) * stride];
    // p - 0 would be p, not a reduced residue, so c = 0 is kept as 0.
    slot = inversions % 2 == 0 ? addm(slot, c, p) : addm(slot, c == 0 ? 0 : p - c, p);
  } while (std::next_permutation(perm, perm + m));
  if (V != want) {
    std::fprintf(stderr, "m = %d, i1 = %d, i2 = %d\n", m, i1, i2);
    print_words("got", V.data(), V.size());
    print_words("want", want.data(), want.size());
    fail("pipeline coefficients vs the Leibniz expansion", p, X, g0);
  }

  for (int trial = 0; trial < 2; ++trial) {
    const std::uint64_t u = in.edgy(p), w = in.edgy(p);
    Words t = g0;
    t[static_cast<std::size_t>(i1 - 1)] = u;
    // Written after u, so w wins when i1 == i2, as in the expansion above.
    t[static_cast<std::size_t>(i2 - 1)] = w;
    Words W(static_cast<std::size_t>(m * m));
    const std::uint64_t want = tdet64s(t.data(), m, p, W.data());
    if (horner2(V, nx, ny, u, w, p) != want) {
      std::fprintf(stderr, "m = %d, i1 = %d, i2 = %d, u = %llu, w = %llu\n", m, i1, i2,
                   static_cast<unsigned long long>(u), static_cast<unsigned long long>(w));
      print_words("coefficients", V.data(), V.size());
      fail("pipeline polynomial vs tdet64s", p, X, g0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // The prime is drawn before the case, so the first byte means the same for all three checks.
  const std::uint64_t p = draw_prime(in);
  switch (in.byte() % 3) {
    case 0: univariate(in, p); break;
    case 1: bivariate(in, p); break;
    default: pipeline(in, p); break;
  }
  return 0;
}
