// Radix-2 transforms with Shoup's products by the roots and lazy reduction
// (values in [0, 2q) between the passes, which q < 2^62 allows), forward by
// decimation in frequency to bit-reversed order and back by decimation in
// time from it, so that no permutation is needed; then Garner's Chinese
// remainder of the three residues, reduced modulo p. A p below 2^62 with
// 2^k | p - 1 for transforms up to 2^k is its own transform prime: one
// convolution, no remainders.
#include "interp/ntt.hpp"

#include <algorithm>

#include "arith/fatal.hpp"

namespace moddet::detail {
namespace {

struct NttPrime {
  u64 q;
  u64 root;  // of multiplicative order 2^order
  int order;
};

constexpr NttPrime kPrimes[3] = {
    {4611685941117976577u, 69433692538710738u, 32},    // 0x3fffffee 2^32 + 1
    {4611685692009873409u, 3385523647569167919u, 32},  // 0x3fffffb4 2^32 + 1
    {4611685606110527489u, 3318345213167893729u, 32},  // 0x3fffffa0 2^32 + 1
};

// x * w mod q up to one q, in [0, 2q), for any word x.
inline u64 mul_lazy(u64 x, u64 w, u64 wq, u64 q) noexcept { return x * w - hi_word(static_cast<u128>(x) * wq) * q; }

// x mod bound for x < 2 bound <= 2^63, without a branch: the transforms'
// comparisons go either way at random.
inline u64 fold(u64 x, u64 bound) noexcept {
  const u64 y = x - bound;
  return y + (bound & sign_mask(y));
}

// x y / 2^64 mod q in [0, q) (Montgomery), for x y < q 2^64; qi = 1 / q mod
// 2^64. The low words of x y and m q agree, so the difference is the high.
inline u64 redc(u64 x, u64 y, u64 q, u64 qi) noexcept {
  const u128 t = static_cast<u128>(x) * y;
  const u64 m = lo_word(t) * qi, h = hi_word(t), mq = hi_word(static_cast<u128>(m) * q);
  const u64 d = h - mq;
  return d + (q & sign_mask(d));
}

u64 inverse_mod_word(u64 q) noexcept {  // q odd; Newton's iteration doubles the correct bits
  u64 x = q;
  for (int i = 0; i < 5; ++i) x *= 2 - q * x;
  return x;
}

u64 pow_rec(u64 b, u64 e, const RECIP &R) noexcept {
  u64 r = 1;
  for (; e != 0; e >>= 1, b = mulrec(b, b, R))
    if (e & 1) r = mulrec(r, b, R);
  return r;
}

// The roots of one prime for transforms of length up to n (a power of two
// >= 2): w[h + j] = r^j for the root r of order 2h, h = 1, 2, .., n/2,
// j < h, and their Shoup quotients; the same for the inverse roots. A
// shorter transform reads the same words.
using Roots = NttRoots;

void make_roots(u64 *w, u64 *wq, u64 *iw, u64 *iwq, const NttPrime &P, i64 n) {
  const RECIP R = make_recip1(P.q);
  const i64 h = n / 2;
  const u64 r = pow_rec(P.root, (u64{1} << P.order) / static_cast<u64>(n), R);
  const u64 ir = inv_mod(r, P.q);
  u64 a = 1, b = 1;
  for (i64 j = 0; j < h; ++j) {
    w[h + j] = a;
    iw[h + j] = b;
    a = mulrec(a, r, R);
    b = mulrec(b, ir, R);
  }
  for (i64 g = h / 2; g >= 1; g /= 2)
    for (i64 j = 0; j < g; ++j) {
      w[g + j] = w[2 * g + 2 * j];
      iw[g + j] = iw[2 * g + 2 * j];
    }
  w[0] = iw[0] = 0;
  for (i64 j = 0; j < n; ++j) {
    wq[j] = make_shoup(w[j], R).wq;
    iwq[j] = make_shoup(iw[j], R).wq;
  }
}

// Transforms longer than this go depth first, one pass at the top and then
// each half, so that the passes below run on blocks in the cache.
constexpr i64 kBlock = 1 << 12;

// Natural order in, bit-reversed out, values in [0, 2q) throughout.
void forward(u64 *__restrict a, i64 n, const Roots &t, u64 q) noexcept {
  const u64 q2 = 2 * q;
  const u64 *__restrict w = t.w, *__restrict wq = t.wq;
  i64 h = n / 2;
  for (; h >= 2; h /= 2) {
    for (i64 s = 0; s < n; s += 2 * h)
      for (i64 j = 0; j < h; ++j) {
        const u64 u = a[s + j], v = a[s + j + h];
        a[s + j] = fold(u + v, q2);
        a[s + j + h] = mul_lazy(u - v + q2, w[h + j], wq[h + j], q);
      }
    if (n > kBlock) {
      forward(a, n / 2, t, q);
      forward(a + n / 2, n / 2, t, q);
      return;
    }
  }
  for (i64 s = 0; s < n; s += 2) {  // h = 1: the root is 1
    const u64 u = a[s], v = a[s + 1];
    a[s] = fold(u + v, q2);
    a[s + 1] = fold(u - v + q2, q2);
  }
}

// Bit-reversed order in, natural out, times n; values in [0, 2q).
void inverse(u64 *__restrict a, i64 n, const Roots &t, u64 q) noexcept {
  const u64 q2 = 2 * q;
  const u64 *__restrict w = t.iw, *__restrict wq = t.iwq;
  if (n > kBlock) {
    inverse(a, n / 2, t, q);
    inverse(a + n / 2, n / 2, t, q);
  } else {
    for (i64 s = 0; s < n; s += 2) {
      const u64 u = a[s], v = a[s + 1];
      a[s] = fold(u + v, q2);
      a[s + 1] = fold(u - v + q2, q2);
    }
  }
  for (i64 h = n > kBlock ? n / 2 : 2; h < n; h *= 2)
    for (i64 s = 0; s < n; s += 2 * h)
      for (i64 j = 0; j < h; ++j) {
        const u64 u = a[s + j], v = mul_lazy(a[s + j + h], w[h + j], wq[h + j], q);
        a[s + j] = fold(u + v, q2);
        a[s + j + h] = fold(u - v + q2, q2);
      }
}

// Residues of p < 2^63 into [0, 2q).
void load(u64 *f, const u64 *x, i64 nx, i64 n, u64 q) noexcept {
  for (i64 i = 0; i < nx; ++i) f[i] = fold(x[i], 2 * q);
  std::fill(f + nx, f + n, 0);
}

// fx <- the cyclic convolution of x and y of length n modulo the table's
// prime i, times n / n (in [0, q)); fy: scratch of n words.
void convolve_one(u64 *fx, u64 *fy, const u64 *x, i64 nx, const u64 *y, i64 ny, i64 n, const NttTables &tab,
                  int i) {
  const NttRoots t = tab.roots(i);
  const u64 q = tab.prime(i);
  const RECIP R = make_recip1(q);
  load(fx, x, nx, n, q);
  forward(fx, n, t, q);
  if (y == x && ny == nx) {
    std::copy(fx, fx + n, fy);
  } else {
    load(fy, y, ny, n, q);
    forward(fy, n, t, q);
  }
  // x y / 2^64 by redc, times 2^64 / n: the products over n, in [0, 2q).
  const u64 qi = inverse_mod_word(q);
  const Shoup scale = make_shoup(mulrec(inv_mod(static_cast<u64>(n) % q, q), rem_2by1(1, 0, R), R), R);
  for (i64 j = 0; j < n; ++j) fx[j] = mul_lazy(redc(fx[j], fy[j], q, qi), scale.w, scale.wq, q);
  inverse(fx, n, t, q);
  for (i64 j = 0; j < n; ++j) fx[j] = fold(fx[j], q);
}

// out[k] <- coefficient lo + k of the cyclic convolution of length n (a
// power of two >= nx, ny, at most the tables') of x and y, modulo p, for k <
// count. Scratch: 2n + 3 count words.
void convolve(u64 *out, i64 lo, i64 count, const u64 *x, i64 nx, const u64 *y, i64 ny, i64 n, const NttTables &tab,
              u64 *scratch, const PolyMod &m) {
  u64 *fx = scratch, *fy = fx + n, *res = fy + n;
  if (tab.primes() == 1) {
    convolve_one(fx, fy, x, nx, y, ny, n, tab, 0);
    std::copy(fx + lo, fx + lo + count, out);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    convolve_one(fx, fy, x, nx, y, ny, n, tab, i);
    std::copy(fx + lo, fx + lo + count, res + i * count);
  }
  // Garner: v = a1 + a2 q1 + a3 q1 q2 with a_i < q_i is the exact value.
  const u64 q1 = kPrimes[0].q, q2 = kPrimes[1].q, q3 = kPrimes[2].q;
  const RECIP R2 = make_recip1(q2), R3 = make_recip1(q3);
  const Shoup i12 = make_shoup(inv_mod(fold(q1, q2), q2), R2);
  const u64 q12_3 = mulrec(fold(q1, q3), fold(q2, q3), R3);
  const u64 inv12_3 = inv_mod(q12_3, q3);
  const Shoup i123 = make_shoup(inv12_3, R3), q1i123 = make_shoup(mulrec(fold(q1, q3), inv12_3, R3), R3);
  const Shoup one = make_shoup(1 % m.p, m.R), c1 = make_shoup(q1 % m.p, m.R),
              c12 = make_shoup(mulrec(q1 % m.p, q2 % m.p, m.R), m.R);
  for (i64 k = 0; k < count; ++k) {
    const u64 r1 = res[k], r2 = res[count + k], r3 = res[2 * count + k];
    const u64 a2 = mul_shoup(sub_mod(r2, fold(r1, q2), q2), i12, q2);
    // a3 = (r3 - r1) / (q1 q2) - a2 q1 / (q1 q2) mod q3.
    const u64 a3 = sub_mod(mul_shoup(sub_mod(r3, fold(r1, q3), q3), i123, q3), mul_shoup(fold(a2, q3), q1i123, q3), q3);
    out[k] = add_mod(add_mod(mul_shoup(r1, one, m.p), mul_shoup(a2, c1, m.p), m.p), mul_shoup(a3, c12, m.p), m.p);
  }
}

i64 length_for(i64 n) {
  i64 l = 2;
  while (l < n) l *= 2;
  return l;
}

// The caller's tables when they reach length n, else made for this call.
template <class F>
void with_tables(i64 n, const PolyMod &m, F run) {
  if (m.ntt != nullptr && m.ntt->length() >= n && m.ntt->modulus() == m.p) {
    run(*m.ntt);
    return;
  }
  const NttTables own(n, m.p);
  run(own);
}

// A root of order 2^k of the prime p = c 2^k + 1: g^c for the first g that
// is not a square.
u64 root_of_order(u64 p, int k) {
  const RECIP R = make_recip1(p);
  for (u64 g = 2;; ++g) {
    const u64 r = pow_rec(g, (p - 1) >> k, R);
    if (pow_rec(r, u64{1} << (k - 1), R) == p - 1) return r;
  }
}

}  // namespace

NttTables::NttTables(i64 length, u64 p) : n_(length_for(length)), p_(p) {
  MODDET_ASSERT(length <= kNttMaxLength);
  const int k = __builtin_ctzll(p - 1);
  const bool own = p < (u64{1} << 62) && p > 2 && (i64{1} << std::min(k, 62)) >= n_;
  count_ = own ? 1 : 3;
  block_ = alloc_words(static_cast<u64>(4 * count_ * n_));
  for (int i = 0; i < count_; ++i) {
    u64 *b = block_ + 4 * i * n_;
    q_[i] = own ? p : kPrimes[i].q;
    make_roots(b, b + n_, b + 2 * n_, b + 3 * n_, own ? NttPrime{p, root_of_order(p, k), k} : kPrimes[i], n_);
  }
}

NttTables::~NttTables() { free_words(block_); }

NttRoots NttTables::roots(int prime) const {
  const u64 *b = block_ + 4 * prime * n_;
  return {b, b + n_, b + 2 * n_, b + 3 * n_};
}

void ntt_mul(u64 *c, const u64 *a, i64 na, const u64 *b, i64 nb, u64 *scratch, const PolyMod &m) {
  MODDET_ASSERT(na >= 1 && nb >= 1 && na + nb - 1 <= kNttMaxLength);
  const i64 n = length_for(na + nb - 1);
  with_tables(n, m, [&](const NttTables &t) { convolve(c, 0, na + nb - 1, a, na, b, nb, n, t, scratch, m); });
}

void ntt_middle(u64 *out, const u64 *x, i64 nx, const u64 *y, i64 ny, u64 *scratch, const PolyMod &m) {
  MODDET_ASSERT(ny >= 1 && ny <= nx && nx <= kNttMaxLength);
  // Wrapped coefficients of the length-n convolution (n >= nx) land below
  // ny - 1, outside the ones asked for.
  const i64 n = length_for(nx);
  with_tables(n, m, [&](const NttTables &t) { convolve(out, ny - 1, nx - ny + 1, x, nx, y, ny, n, t, scratch, m); });
}

}  // namespace moddet::detail
