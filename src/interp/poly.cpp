// Products (schoolbook below kKaratsuba, Karatsuba above, transforms from
// kNttProduct on), middle products and remainders by a monic polynomial,
// modulo a word prime p < 2^63.
#include "interp/poly.hpp"

#include <algorithm>

#include "arith/dot.hpp"
#include "interp/ntt.hpp"

namespace moddet::detail {
namespace {

// Below this length a product is schoolbook; 16 to 32 took the same time
// within the noise of this machine in the interpolation of 1000 points.
constexpr i64 kKaratsuba = 24;

// From this shorter operand on, a product goes through the transforms:
// measured with their tables made in advance, p = 2^63 - 25, this machine,
// transform / Karatsuba 1.3 at 256 x 256, 0.94 at 512, 0.81 at 1024, 0.46 at
// 4096.
constexpr i64 kNttProduct = 400;

// From this degree of the monic factor and twice it of the operand on, a
// middle product goes through the transforms (a tree's node of 256 points
// and more: TreePlan makes their roots from there on).
constexpr i64 kNttMiddle = 128;

// From this length of quotient and divisor on, a remainder's second half (f
// minus quotient times divisor) is one Karatsuba product.
constexpr i64 kRemProduct = 256;

// sum_{i < len} a[i] * b[i] for len >= 0.
inline Acc dot(const u64 *a, const u64 *b, i64 len) noexcept {
  return detail::dot(a, b, static_cast<std::size_t>(len));
}

// (base - sum) mod p for a residue base.
inline u64 sub_reduced(u64 base, const Acc &x, const PolyMod &m) noexcept {
  return sub_mod(base, reduce(x, m.R), m.p);
}

inline u64 reduced(const Acc &x, const PolyMod &m) noexcept { return reduce(x, m.R); }

// Schoolbook; br is scratch for b reversed (nb words).
void mul_school(u64 *c, const u64 *a, i64 na, const u64 *b, i64 nb, u64 *br, const PolyMod &m) noexcept {
  for (i64 j = 0; j < nb; ++j) br[j] = b[nb - 1 - j];
  // c[k] = sum a[i] b[k - i] = sum a[i] br[nb - 1 - k + i].
  for (i64 k = 0; k < na + nb - 1; ++k) {
    const i64 i0 = std::max<i64>(0, k - nb + 1), i1 = std::min<i64>(k, na - 1);
    c[k] = reduced(dot(a + i0, br + (nb - 1 - k + i0), i1 - i0 + 1), m);
  }
}

// Karatsuba on two operands of n coefficients; scratch: 4n + 16 log2 n words.
void mul_kara(u64 *c, const u64 *a, const u64 *b, i64 n, u64 *s, const PolyMod &m) noexcept {
  if (n < kKaratsuba) {
    mul_school(c, a, n, b, n, s, m);
    return;
  }
  const i64 h = n / 2, n1 = n - h;  // a = a0 + a1 X^h, a0 of h words, a1 of n1 >= h
  u64 *sa = s, *sb = s + n1, *z1 = s + 2 * n1, *rest = s + 4 * n1;
  mul_kara(c, a, b, h, rest, m);  // a0 b0 in c[0 .. 2h-2]
  c[2 * h - 1] = 0;
  mul_kara(c + 2 * h, a + h, b + h, n1, rest, m);  // a1 b1 in c[2h .. 2n-2]
  for (i64 i = 0; i < n1; ++i) {
    sa[i] = i < h ? add_mod(a[i], a[h + i], m.p) : a[h + i];
    sb[i] = i < h ? add_mod(b[i], b[h + i], m.p) : b[h + i];
  }
  mul_kara(z1, sa, sb, n1, rest, m);  // (a0 + a1)(b0 + b1), 2 n1 - 1 words
  // c[h ..] += z1 - a0 b0 - a1 b1; z1 first, as c[h ..] overlaps both.
  for (i64 i = 0; i < 2 * h - 1; ++i) z1[i] = sub_mod(z1[i], c[i], m.p);
  for (i64 i = 0; i < 2 * n1 - 1; ++i) z1[i] = sub_mod(z1[i], c[2 * h + i], m.p);
  for (i64 i = 0; i < 2 * n1 - 1; ++i) c[h + i] = add_mod(c[h + i], z1[i], m.p);
}

}  // namespace

i64 poly_scratch_words(i64 n) noexcept { return 16 * n + 64 * 64; }

void poly_mul(u64 *c, const u64 *a, i64 na, const u64 *b, i64 nb, u64 *s, const PolyMod &m) noexcept {
  if (na < nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  if (nb < kKaratsuba) {
    mul_school(c, a, na, b, nb, s, m);
    return;
  }
  if (nb >= kNttProduct && na + nb - 1 <= kNttMaxLength) {
    ntt_mul(c, a, na, b, nb, s, m);
    return;
  }
  if (2 * nb > na) {
    // Nearly balanced: b padded with zeros to na, the top words of the
    // product dropped (they are zero).
    u64 *bp = s, *cp = s + na;
    std::copy(b, b + nb, bp);
    std::fill(bp + nb, bp + na, 0);
    mul_kara(cp, a, bp, na, cp + 2 * na, m);
    std::copy(cp, cp + na + nb - 1, c);
    return;
  }
  // Long a: chunks of nb words of a, each product added in at its offset.
  std::fill(c, c + na + nb - 1, 0);
  u64 *t = s, *rest = s + 2 * nb;
  for (i64 off = 0; off < na; off += nb) {
    const i64 len = std::min(nb, na - off);
    poly_mul(t, a + off, len, b, nb, rest, m);
    for (i64 i = 0; i < len + nb - 1; ++i) c[off + i] = add_mod(c[off + i], t[i], m.p);
  }
}

void poly_middle(u64 *out, const u64 *x, i64 nx, const u64 *lo, i64 k, u64 *s, const PolyMod &m) noexcept {
  if (k >= kNttMiddle && nx >= 2 * kNttMiddle && nx <= kNttMaxLength) {
    // R reversed: y[k - j] = R_j, so that the coefficients k .. nx-1 of x * y
    // are the sums.
    s[0] = 1 % m.p;
    for (i64 j = 0; j < k; ++j) s[k - j] = lo[j];
    ntt_middle(out, x, nx, s, k + 1, s + k + 1, m);
    return;
  }
  for (i64 i = 0; i + k < nx; ++i) out[i] = add_mod(reduced(dot(x + i, lo, k), m), x[i + k], m.p);
}

void poly_rem(u64 *r, const u64 *f, i64 nf, const u64 *lo, i64 k, u64 *s, const PolyMod &m) noexcept {
  if (nf <= k) {
    if (r != f) std::copy(f, f + nf, r);
    std::fill(r + nf, r + k, 0);
    return;
  }
  // f = q M + r. With lr the low words reversed, lr[i] = lo[k-1-i]:
  // q[j] = f[k+j] - sum_{t=1..} q[j+t] lo[k-t], from the top down, and
  // r[i] = f[i] - sum_{j <= i} q[j] lo[i-j].
  const i64 nq = nf - k;
  u64 *lr = s, *q = s + k;
  for (i64 i = 0; i < k; ++i) lr[i] = lo[k - 1 - i];
  for (i64 j = nq - 1; j >= 0; --j) {
    const i64 t = std::min(k, nq - 1 - j);
    q[j] = sub_reduced(f[k + j], dot(q + j + 1, lr, t), m);
  }
  // r = f - q lo in its low k words: for long q and lo by one product, when
  // the product and its scratch fit in the caller's (poly_scratch_words(nf)).
  const i64 big = std::max(nq, k);
  if (std::min(nq, k) >= kRemProduct && k + nq + nf + 8 * big <= 8 * nf) {
    u64 *prod = q + nq, *rest = prod + nq + k - 1;
    poly_mul(prod, q, nq, lo, k, rest, m);
    for (i64 i = 0; i < k; ++i) r[i] = sub_mod(f[i], prod[i], m.p);
    return;
  }
  for (i64 i = 0; i < k; ++i) {
    const i64 t = std::min(i + 1, nq);
    r[i] = sub_reduced(f[i], dot(q, lr + (k - 1 - i), t), m);
  }
}

}  // namespace moddet::detail
