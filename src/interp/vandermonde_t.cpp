// Transposed Vandermonde systems sum_j c_j m_j^e = v_e (e < t), the
// coefficient step of sparse interpolation. With M = prod_j (z - m_j) and
// q_j = M / (z - m_j) = sum_e a_je z^e, sum_e a_je m_i^e is 0 for i != j and
// q_j(m_j) = M'(m_j) for i = j, so c_j = (sum_e a_je v_e) / M'(m_j). As
// a_je = sum_{i>e} M_i m_j^(i-1-e), the numerator is Q(m_j) for the one
// polynomial Q_d = sum_e v_e M_(e+1+d): O(t^2) products for M, Q and the
// evaluations at all m_j, one inversion for all denominators; or, from
// kTreeTerms on, the Q(m_j) from a subproduct tree without forming Q.
#include "arith/dot.hpp"
#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "interp/interp.hpp"
#include "interp/poly.hpp"

using namespace moddet::detail;

namespace {

// From this many terms on, the subproduct tree's products and remainders
// (Karatsuba) beat the quadratic way.
constexpr i64 kTreeTerms = 128;

// Points per Horner pass: with two polynomials, eight chains of products
// overlap.
constexpr i64 kPoints = 4;

// M[0..t] <- prod_{j<t} (z - m_j), monic (M[t] = 1).
void master(const u64 *m, i64 t, u64 *M, u64 p, const RECIP &R) {
  M[0] = 1 % p;
  for (i64 j = 0; j < t; ++j) {
    const Shoup mj = make_shoup(m[j], R);
    M[j + 1] = M[j];
    for (i64 e = j; e >= 1; --e) M[e] = sub_mod(M[e - 1], mul_shoup(M[e], mj, p), p);
    M[0] = neg_mod(mul_shoup(M[0], mj, p), p);
  }
}

// y[i*K + r] <- polynomial i (n coefficients at P + i*n) at x[r], for
// i < NP, r < K, by Horner's rule with the NP * K chains side by side.
template <int NP, int K>
void horner(const u64 *P, i64 n, const u64 *x, u64 *y, u64 p, const RECIP &R) {
  Shoup xs[K];
  u64 h[NP][K];
  for (int r = 0; r < K; ++r) xs[r] = make_shoup(x[r], R);
  for (int i = 0; i < NP; ++i)
    for (int r = 0; r < K; ++r) h[i][r] = P[i * n + n - 1];
  for (i64 d = n - 2; d >= 0; --d)
    for (int i = 0; i < NP; ++i) {
      const u64 c = P[i * n + d];
      for (int r = 0; r < K; ++r) h[i][r] = add_mod(c, mul_shoup(h[i][r], xs[r], p), p);
    }
  for (int i = 0; i < NP; ++i)
    for (int r = 0; r < K; ++r) y[i * K + r] = h[i][r];
}

// y[i*k + r] <- the polynomials of horner, i < np, at x[r], r < k <=
// kPoints; two at a time.
void evaluate(const u64 *P, i64 np, i64 n, const u64 *x, i64 k, u64 *y, u64 p, const RECIP &R) {
  for (i64 i = 0; i < np; i += 2) {
    const u64 *Q = P + i * n;
    u64 *yi = y + i * k;
    if (k == kPoints) {
      if (i + 1 < np)
        horner<2, kPoints>(Q, n, x, yi, p, R);
      else
        horner<1, kPoints>(Q, n, x, yi, p, R);
    } else {
      for (i64 r = 0; r < k; ++r) {
        u64 two[2];
        if (i + 1 < np) {
          horner<2, 1>(Q, n, x + r, two, p, R);
          yi[k + r] = two[1];
        } else {
          horner<1, 1>(Q, n, x + r, two, p, R);
        }
        yi[r] = two[0];
      }
    }
  }
}

}  // namespace

namespace moddet::detail {

void vandermonde_t_quadratic(const u64 *m, const u64 *v, i64 t, i64 r, u64 *c, u64 p) {
  const RECIP R = make_recip1(p);
  u64 *work = alloc_words(static_cast<u64>((r + 3) * t + 1 + (r + 1) * kPoints));
  // M' and the Q_s one after the other, as evaluate reads them.
  u64 *M = work, *den = M + t + 1, *Md = den + t, *Q = Md + t, *y = Q + r * t;
  master(m, t, M, p, R);
  // M' and, per side, Q_s[d] = sum_{e < t-d} v_e M[e+1+d]: then the
  // numerator of c_j is Q_s(m_j) and its denominator M'(m_j).
  for (i64 d = 0; d < t; ++d) Md[d] = mulrec(static_cast<u64>(d + 1) % p, M[d + 1], R);
  for (i64 s = 0; s < r; ++s)
    for (i64 d = 0; d < t; ++d)
      Q[s * t + d] = reduce(dot(v + s * t, M + 1 + d, static_cast<std::size_t>(t - d)), R);
  for (i64 j0 = 0; j0 < t; j0 += kPoints) {
    const i64 k = t - j0 < kPoints ? t - j0 : kPoints;
    evaluate(Md, r + 1, t, m + j0, k, y, p, R);
    for (i64 i = 0; i < k; ++i) {
      den[j0 + i] = y[i];
      for (i64 s = 0; s < r; ++s) c[s * t + j0 + i] = y[(s + 1) * k + i];
    }
  }
  // One inversion for all denominators: den[j] <- 1 / den[j], running
  // products in Md (free now).
  u64 acc = 1 % p;
  for (i64 j = 0; j < t; ++j) {
    Md[j] = acc;
    acc = mulrec(acc, den[j], R);
  }
  if (acc == 0) {
    free_words(work);
    fatal(kPointsNotDistinct);
  }
  u64 inv = inv_mod(acc, p);
  for (i64 j = t - 1; j >= 0; --j) {
    const u64 dj = den[j];
    den[j] = mulrec(inv, Md[j], R);
    inv = mulrec(inv, dj, R);
  }
  for (i64 j = 0; j < t; ++j) {
    const Shoup w = make_shoup(den[j], R);
    for (i64 s = 0; s < r; ++s) c[s * t + j] = mul_shoup(c[s * t + j], w, p);
  }
  free_words(work);
}

// The solve over a subproduct tree of the m_j: Q / M = sum_j c_j / (z - m_j)
// = sum_e v_e z^-(e+1) + O(z^-(t+1)), so v is the start of Q / M's
// expansion, from which the tree's middle products give the Q(m_j); 1 /
// M'(m_j) from the tree.
void vandermonde_t_tree(const u64 *m, const u64 *v, i64 t, i64 r, u64 *c, u64 p) {
  const RECIP R = make_recip1(p);
  const TreePlan plan(m, t, p);
  const u64 *winv = plan.inverse_derivatives();
  for (i64 s = 0; s < r; ++s) {
    u64 *cs = c + s * t;
    plan.evaluate_fraction(v + s * t, cs);
    for (i64 j = 0; j < t; ++j) cs[j] = mulrec(cs[j], winv[j], R);
  }
}

}  // namespace moddet::detail

extern "C" {

// c[s*t + j] <- the solution of sum_j c_j m_j^e = v[s*t + e], e < t, for
// each right-hand side s < r. Requires m pairwise distinct residues, c not
// overlapping m or v, p prime < 2^63; stops with "x coordinates must be
// distinct" otherwise. Below kTreeTerms allocates (r + 3) t + 4r + 5 words
// in O(r t^2) time, from there on the tree's O(t log t) words in
// O((r + log t) t log t) time.
void solveVandermondeTBatch64s(const UINT64 *m, const UINT64 *v, int64_t t, int64_t r, UINT64 *c, UINT64 p) {
  if (t <= 0 || r <= 0) return;
  if (t >= kTreeTerms)
    vandermonde_t_tree(m, v, t, r, c, p);
  else
    vandermonde_t_quadratic(m, v, t, r, c, p);
}

// The one right-hand side of solveVandermondeTBatch64s.
void solveVandermondeT64s(const UINT64 *m, const UINT64 *v, int64_t t, UINT64 *c, UINT64 p) {
  solveVandermondeTBatch64s(m, v, t, 1, c, p);
}

}  // extern "C"
