// Interpolation over a subproduct tree (see interp.hpp). The tree halves the
// points level by level, so the nodes of one level cover the points in order
// and their sizes differ by at most one: every level keeps, for each node
// v, |v| words at v's first point, in one array of n words. Those words are
// the low coefficients of the monic M_v = prod_{i in v} (X - x_i), then of
// the start of f / M_v's expansion at infinity on the way down (values), or
// of the node's part of the result on the way up (interpolation).
#include <algorithm>

#include "arith/dot.hpp"
#include "arith/fatal.hpp"
#include "interp/interp.hpp"
#include "interp/poly.hpp"

namespace moddet::detail {
namespace {

// Largest leaf; a leaf's products and evaluations are quadratic in it.
constexpr i64 kLeaf = 16;

// From this many points on the plan makes the transforms' roots once.
constexpr i64 kPlanTables = 256;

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
  if (n >= kPlanTables) ntt.emplace(2 * n, p);
  const PolyMod m{p, make_recip1(p), ntt ? &*ntt : nullptr};
  while (((n - 1) >> depth) + 1 > kLeaf) ++depth;  // ceil(n / 2^depth) > kLeaf
  const i64 nbound = Levels::off(depth + 1);
  const i64 words = (depth + 1) * n + 7 * n + poly_scratch_words(n) + nbound;
  block = alloc_words(static_cast<u64>(words));
  tree = block;
  winv = tree + (depth + 1) * n;
  rinv = winv + n;
  work = rinv + n;  // 5n words for each interpolation or evaluation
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

  // rev(M) = sum_i M[n-i] X^i, a[0] = 1, and its inverse mod X^n by Newton's
  // iteration g <- g - g (a g - 1), doubling the precision k each time.
  u64 *a = work, *prod = work + n + 1;  // prod: 3n words within work
  for (i64 i = 0; i <= n; ++i) a[i] = i == 0 ? 1 % p : level(0)[n - i];
  rinv[0] = 1 % p;
  for (i64 k = 1; k < n;) {
    const i64 k2 = std::min(2 * k, n), h = k2 - k;
    poly_mul(prod, a, k2, rinv, k, s, m);  // a g = 1 + X^k (prod[k ..]) mod X^k2
    std::copy(prod + k, prod + k2, prod + 2 * n);
    poly_mul(prod, rinv, std::min(k, h), prod + 2 * n, h, s, m);
    for (i64 i = 0; i < h; ++i) rinv[k + i] = neg_mod(prod[i], p);
    k = k2;
  }
  // M' / M = sum_i 1 / (X - x_i) = sum_e S_e X^-(e+1) with the power sums
  // S_e = sum_i x_i^e: S_0 = n, and sum_{e >= 1} S_e X^e = -X rev(M)' / rev(M).
  u64 *sums = work + 4 * n, *val = winv;
  for (i64 i = 1; i < n; ++i) a[i] = mulrec(a[i], static_cast<u64>(i) % p, m.R);
  a[0] = 0;
  poly_mul(prod, a, n, rinv, n, s, m);
  sums[0] = static_cast<u64>(n) % p;
  for (i64 e = 1; e < n; ++e) sums[e] = neg_mod(prod[e], p);
  std::copy(sums, sums + n, prod);
  evaluate_fraction(prod, val);

  // M'(x_i) is 0 exactly when x_i is another point too; else their inverses
  // from one inversion of the product of all M'(x_i).
  u64 *pre = work + 4 * n;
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
  // f / M = X^-1 rev(f)(1/X) / rev(M)(1/X): its expansion starts with the
  // low n words of rev(f) / rev(M).
  const PolyMod m{p, make_recip1(p), ntt ? &*ntt : nullptr};
  u64 *fr = work, *prod = work + n;
  for (i64 i = 0; i < n; ++i) fr[i] = f[n - 1 - i];
  poly_mul(prod, fr, n, rinv, n, scratch, m);
  evaluate_fraction(prod, y);
}

void TreePlan::evaluate_fraction(const u64 *r, u64 *y) const {
  const PolyMod m{p, make_recip1(p), ntt ? &*ntt : nullptr};
  const Levels lv{depth, bound};
  const auto level = [&](int l) { return tree + l * n; };
  // r may be in work's first 3n words: the levels use the last two n.
  u64 *fa = work + 3 * n, *fb = work + 4 * n, *s = scratch;
  std::copy(r, r + n, fa);
  // A child's part is the parent's times its sibling, in the parent's
  // precision: the middle product's |child| words.
  for (int l = 0; l < depth; ++l) {
    const i64 *b = lv.at(l + 1);
    const u64 *ch = level(l + 1);
    for (i64 j = 0; j < lv.nodes(l); ++j) {
      const i64 lo = b[2 * j], mid = b[2 * j + 1], hi = b[2 * j + 2];
      poly_middle(fb + lo, fa + lo, hi - lo, ch + mid, hi - mid, s, m);
      poly_middle(fb + mid, fa + lo, hi - lo, ch + lo, mid - lo, s, m);
    }
    std::swap(fa, fb);
  }
  // At a leaf, the point x_i's part is one word: the leaf's times
  // M_leaf / (X - x_i), whose coefficients come by synthetic division.
  for (i64 j = 0; j < lv.nodes(depth); ++j) {
    const i64 lo = lv.at(depth)[j], hi = lv.at(depth)[j + 1], sz = hi - lo;
    const u64 *ml = level(depth) + lo, *fr = fa + lo;
    for (i64 i = lo; i < hi; ++i) {
      const u64 xs = shifted(x[i], m.R);
      u64 qk = 1 % p;  // q[sz-1] = 1, q[k-1] = M[k] + x q[k]
      Acc acc;
      acc.add(fr[sz - 1]);
      for (i64 k = sz - 1; k >= 1; --k) {
        qk = add_mod(ml[k], mulrec_shifted(qk, xs, m.R), p);
        acc.add(static_cast<u128>(qk) * fr[k - 1]);
      }
      y[i] = reduce(acc, m.R);
    }
  }
}

i64 TreePlan::interpolate(const u64 *y, u64 *c) const {
  const PolyMod m{p, make_recip1(p), ntt ? &*ntt : nullptr};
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
