// Interpolation over a subproduct tree (see interp.hpp). The tree halves the
// points level by level, so the nodes of one level cover the points in order
// and their sizes differ by at most one: every level keeps, for each node
// v, |v| words at v's first point, in one array of n words. Those words are
// the low coefficients of the monic M_v = prod_{i in v} (X - x_i), then of
// M' mod M_v on the way down, then of the node's part of the result on the
// way up.
#include <algorithm>

#include "arith/fatal.hpp"
#include "interp/interp.hpp"
#include "interp/poly.hpp"

namespace moddet::detail {
namespace {

// Largest leaf; a leaf's products and evaluations are quadratic in it.
constexpr i64 kLeaf = 16;

struct Levels {
  int depth;   // leaves at level depth
  i64 *bound;  // level l's node j covers [bound[off(l) + j], bound[off(l) + j + 1])
  static i64 off(int l) { return (i64{1} << l) - 1 + l; }
  i64 nodes(int l) const { return i64{1} << l; }
  const i64 *at(int l) const { return bound + off(l); }
};

// The leaf's monic product, low words into lo[0 .. s-1].
void leaf_product(u64 *lo, const u64 *x, i64 s, const PolyMod &m) {
  for (i64 k = 0; k < s; ++k) {
    // (X - x_k) times the monic polynomial of degree k held in lo[0 .. k-1].
    const u64 xk = x[k];
    lo[k] = k == 0 ? neg_mod(xk, m.p) : sub_mod(lo[k - 1], xk, m.p);
    for (i64 j = k - 1; j >= 1; --j) lo[j] = sub_mod(lo[j - 1], mulrec(xk, lo[j], m.R), m.p);
    if (k >= 1) lo[0] = neg_mod(mulrec(xk, lo[0], m.R), m.p);
  }
}

// out[0 .. a+b-1] = low words of (La + X^a)(Lb + X^b).
void monic_product(u64 *out, const u64 *la, i64 a, const u64 *lb, i64 b, u64 *s, const PolyMod &m) {
  poly_mul(out, la, a, lb, b, s, m);
  out[a + b - 1] = 0;
  for (i64 i = 0; i < b; ++i) out[a + i] = add_mod(out[a + i], lb[i], m.p);
  for (i64 i = 0; i < a; ++i) out[b + i] = add_mod(out[b + i], la[i], m.p);
}

// out[0 .. a+b-1] = pa (Lb + X^b) + pb (La + X^a); pa has a words, pb b.
void combine(u64 *out, const u64 *pa, const u64 *la, i64 a, const u64 *pb, const u64 *lb, i64 b, u64 *t,
             u64 *s, const PolyMod &m) {
  poly_mul(out, pa, a, lb, b, s, m);
  poly_mul(t, pb, b, la, a, s, m);
  for (i64 i = 0; i < a + b - 1; ++i) out[i] = add_mod(out[i], t[i], m.p);
  out[a + b - 1] = 0;
  for (i64 i = 0; i < a; ++i) out[b + i] = add_mod(out[b + i], pa[i], m.p);
  for (i64 i = 0; i < b; ++i) out[a + i] = add_mod(out[a + i], pb[i], m.p);
}

}  // namespace

TreePlan::TreePlan(const u64 *x_, i64 n_, u64 p_) : x(x_), n(n_), p(p_) {
  MODDET_ASSERT(n >= 1);
  const PolyMod m{p, make_recip1(p)};
  while (((n - 1) >> depth) + 1 > kLeaf) ++depth;  // ceil(n / 2^depth) > kLeaf
  const i64 nbound = Levels::off(depth + 1);
  const i64 words = (depth + 1) * n + 6 * n + poly_scratch_words(n) + nbound;
  block = alloc_words(static_cast<u64>(words));
  tree = block;
  winv = tree + (depth + 1) * n;
  u64 *pre = winv + 3 * n;
  work = winv + n;  // 5n words for each interpolation or evaluation
  scratch = work + 5 * n;
  bound = reinterpret_cast<i64 *>(scratch + poly_scratch_words(n));
  const Levels lv{depth, bound};
  lv.bound[Levels::off(0)] = 0;
  lv.bound[Levels::off(0) + 1] = n;
  for (int l = 0; l < depth; ++l) {
    const i64 *b = lv.at(l);
    i64 *nb = lv.bound + Levels::off(l + 1);
    for (i64 j = 0; j < lv.nodes(l); ++j) {
      nb[2 * j] = b[j];
      nb[2 * j + 1] = b[j] + (b[j + 1] - b[j]) / 2;
    }
    nb[2 * lv.nodes(l)] = n;
  }
  u64 *s = scratch;
  const auto level = [&](int l) { return tree + l * n; };

  // The tree, from the leaves up.
  for (i64 j = 0; j < lv.nodes(depth); ++j) {
    const i64 lo = lv.at(depth)[j], hi = lv.at(depth)[j + 1];
    leaf_product(level(depth) + lo, x + lo, hi - lo, m);
  }
  for (int l = depth - 1; l >= 0; --l) {
    const i64 *b = lv.at(l + 1);
    for (i64 j = 0; j < lv.nodes(l); ++j) {
      const i64 lo = b[2 * j], mid = b[2 * j + 1], hi = b[2 * j + 2];
      const u64 *ch = level(l + 1);
      monic_product(level(l) + lo, ch + lo, mid - lo, ch + mid, hi - mid, s, m);
    }
  }

  // M' = sum (k+1) M[k+1] X^k, at the points by the tree's remainders.
  u64 *der = work + 3 * n, *val = winv;
  u64 k1 = 0;
  for (i64 k = 0; k + 1 < n; ++k) {
    k1 = k1 + 1 == p ? 0 : k1 + 1;
    der[k] = mulrec(level(0)[k + 1], k1, m.R);
  }
  der[n - 1] = k1 + 1 == p ? 0 : k1 + 1;
  evaluate(der, val);

  // M'(x_i) is 0 exactly when x_i is another point too; else their inverses
  // from one inversion of the product of all M'(x_i).
  for (i64 i = 0; i < n; ++i)
    if (val[i] == 0) fatal(kPointsNotDistinct);
  pre[0] = val[0];
  for (i64 i = 1; i < n; ++i) pre[i] = mulrec(pre[i - 1], val[i], m.R);
  u64 inv = inv_mod(pre[n - 1], p);
  for (i64 i = n - 1; i >= 1; --i) {
    const u64 wi = mulrec(inv, pre[i - 1], m.R);
    inv = mulrec(inv, val[i], m.R);
    val[i] = wi;
  }
  val[0] = inv;
}

TreePlan::~TreePlan() { free_words(block); }

void TreePlan::evaluate(const u64 *f, u64 *y) const {
  const PolyMod m{p, make_recip1(p)};
  const Levels lv{depth, bound};
  const auto level = [&](int l) { return tree + l * n; };
  u64 *fa = work, *fb = work + n, *s = scratch;
  std::copy(f, f + n, fa);
  // f mod M_v from the root down to the leaves.
  for (int l = 0; l < depth; ++l) {
    const i64 *b = lv.at(l + 1);
    for (i64 j = 0; j < lv.nodes(l); ++j) {
      const i64 lo = b[2 * j], mid = b[2 * j + 1], hi = b[2 * j + 2];
      poly_rem(fb + lo, fa + lo, hi - lo, level(l + 1) + lo, mid - lo, s, m);
      poly_rem(fb + mid, fa + lo, hi - lo, level(l + 1) + mid, hi - mid, s, m);
    }
    std::swap(fa, fb);
  }
  for (i64 j = 0; j < lv.nodes(depth); ++j) {
    const i64 lo = lv.at(depth)[j], hi = lv.at(depth)[j + 1];
    for (i64 i = lo; i < hi; ++i) {
      const u64 xs = shifted(x[i], m.R);
      u64 v = fa[hi - 1];
      for (i64 k = hi - 2; k >= lo; --k) v = add_mod(fa[k], mulrec_shifted(v, xs, m.R), p);
      y[i] = v;
    }
  }
}

i64 TreePlan::interpolate(const u64 *y, u64 *c) const {
  const PolyMod m{p, make_recip1(p)};
  const Levels lv{depth, bound};
  const auto level = [&](int l) { return tree + l * n; };
  u64 *pa = work, *pb = work + n, *w = work + 2 * n, *t = work + 3 * n, *s = scratch;
  for (i64 i = 0; i < n; ++i) w[i] = mulrec(winv[i], y[i], m.R);

  // Leaves: sum_i w_i M_leaf / (X - x_i), each quotient by synthetic division.
  for (i64 j = 0; j < lv.nodes(depth); ++j) {
    const i64 lo = lv.at(depth)[j], hi = lv.at(depth)[j + 1], sz = hi - lo;
    const u64 *ml = level(depth) + lo;
    u64 *out = pa + lo;
    std::fill(out, out + sz, 0);
    for (i64 i = lo; i < hi; ++i) {
      const u64 xs = shifted(x[i], m.R), wi = w[i];
      u64 qk = 1;  // quotient coefficients from the top: q[sz-1] = 1, q[k-1] = M[k] + x q[k]
      out[sz - 1] = add_mod(out[sz - 1], wi, p);
      for (i64 k = sz - 1; k >= 1; --k) {
        qk = add_mod(ml[k], mulrec_shifted(qk, xs, m.R), p);
        out[k - 1] = add_mod(out[k - 1], mulrec(qk, wi, m.R), p);
      }
    }
  }
  for (int l = depth - 1; l >= 0; --l) {
    const i64 *b = lv.at(l + 1);
    const u64 *ch = level(l + 1);
    for (i64 j = 0; j < lv.nodes(l); ++j) {
      const i64 lo = b[2 * j], mid = b[2 * j + 1], hi = b[2 * j + 2];
      combine(pb + lo, pa + lo, ch + lo, mid - lo, pa + mid, ch + mid, hi - mid, t, s, m);
    }
    std::swap(pa, pb);
  }

  // y has been read: c may be y.
  std::copy(pa, pa + n, c);
  i64 d = n - 1;
  while (d >= 0 && c[d] == 0) --d;
  return d;
}

i64 interp_tree(const u64 *x, const u64 *y, i64 n, u64 *c, u64 p) {
  if (n <= 0) return -1;
  const TreePlan plan(x, n, p);
  return plan.interpolate(y, c);
}

}  // namespace moddet::detail
