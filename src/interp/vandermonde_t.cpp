// Transposed Vandermonde systems sum_j c_j m_j^e = v_e (e < t), the
// coefficient step of sparse interpolation. With M = prod_j (z - m_j) and
// q_j = M / (z - m_j) = sum_e a_je z^e, sum_e a_je m_i^e is 0 for i != j and
// q_j(m_j) for i = j, so c_j = (sum_e a_je v_e) / q_j(m_j): O(t^2) products
// for M and per right-hand side, one inversion for all denominators.
#include "arith/dot.hpp"
#include "arith/fatal.hpp"
#include "arith/word.hpp"

using namespace moddet::detail;

namespace {

// Rows of quotients made per pass: their chains of products overlap.
constexpr i64 kRows = 4;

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

// Rows a[r*t + e] <- coefficients of M / (z - m_{j0+r}) by synthetic
// division, and d[r] <- that quotient's value at m_{j0+r} (Horner, in the
// same downward pass), for r < K.
template <int K>
void quotients(const u64 *m, i64 j0, i64 t, const u64 *M, u64 *a, u64 *d, u64 p, const RECIP &R) {
  Shoup mj[K];
  u64 q[K], h[K];
  for (int r = 0; r < K; ++r) {
    mj[r] = make_shoup(m[j0 + r], R);
    q[r] = 1 % p;
    h[r] = 1 % p;
    a[r * t + t - 1] = q[r];
  }
  for (i64 e = t - 1; e >= 1; --e)
    for (int r = 0; r < K; ++r) {
      q[r] = add_mod(M[e], mul_shoup(q[r], mj[r], p), p);
      a[r * t + e - 1] = q[r];
      h[r] = add_mod(q[r], mul_shoup(h[r], mj[r], p), p);
    }
  for (int r = 0; r < K; ++r) d[r] = h[r];
}

}  // namespace

extern "C" {

// c[s*t + j] <- the solution of sum_j c_j m_j^e = v[s*t + e], e < t, for
// each right-hand side s < r. Requires m pairwise distinct residues, c not
// overlapping m or v, p prime < 2^63; stops with "values must be distinct"
// otherwise. Allocates 6t + 1 words.
void solveVandermondeTBatch64s(const UINT64 *m, const UINT64 *v, int64_t t, int64_t r, UINT64 *c, UINT64 p) {
  if (t <= 0 || r <= 0) return;
  const RECIP R = make_recip1(p);
  u64 *work = alloc_words(static_cast<u64>(6 * t + 1));
  u64 *M = work, *den = work + t + 1, *a = den + t;
  master(m, t, M, p, R);
  for (i64 j0 = 0; j0 < t;) {
    const i64 k = t - j0 >= kRows ? kRows : 1;
    if (k == kRows)
      quotients<kRows>(m, j0, t, M, a, den + j0, p, R);
    else
      quotients<1>(m, j0, t, M, a, den + j0, p, R);
    for (i64 row = 0; row < k; ++row)
      for (i64 s = 0; s < r; ++s)
        c[s * t + j0 + row] = reduce(dot(a + row * t, v + s * t, static_cast<std::size_t>(t)), R);
    j0 += k;
  }
  // One inversion for all denominators: den[j] <- 1 / den[j], running
  // products in a (free now).
  u64 acc = 1 % p;
  for (i64 j = 0; j < t; ++j) {
    a[j] = acc;
    acc = mulrec(acc, den[j], R);
  }
  if (acc == 0) {
    free_words(work);
    fatal(kValuesNotDistinct);
  }
  u64 inv = inv_mod(acc, p);
  for (i64 j = t - 1; j >= 0; --j) {
    const u64 dj = den[j];
    den[j] = mulrec(inv, a[j], R);
    inv = mulrec(inv, dj, R);
  }
  for (i64 j = 0; j < t; ++j) {
    const Shoup w = make_shoup(den[j], R);
    for (i64 s = 0; s < r; ++s) c[s * t + j] = mul_shoup(c[s * t + j], w, p);
  }
  free_words(work);
}

// The one right-hand side of solveVandermondeTBatch64s.
void solveVandermondeT64s(const UINT64 *m, const UINT64 *v, int64_t t, UINT64 *c, UINT64 p) {
  solveVandermondeTBatch64s(m, v, t, 1, c, p);
}

}  // extern "C"
