// Quad-by-double division by Knuth's algorithm D on 32-bit digits: the
// portable reference of the division by reciprocals in div256.cpp, which the
// library runs. Works for any non-zero double-word divisor, below 2^64 too.
#include <cstdint>

#include "arith/dword.hpp"

namespace moddet::detail {
namespace {

using u32 = std::uint32_t;
constexpr u64 kBase = u64{1} << 32;

// Number of significant 32-bit digits of the k words w[0..k-1].
inline int digit_count(const u64 *w, int k) noexcept {
  for (int i = k - 1; i >= 0; --i)
    if (w[i] != 0) return 2 * i + ((w[i] >> 32) != 0 ? 2 : 1);
  return 0;
}

inline u32 lo32(u64 x) noexcept { return static_cast<u32>(x); }

// Everything after the fast path. Requires u >= v, so m >= n below.
[[gnu::noinline]] void knuth_d(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept {
  const int m = digit_count(u, 4), n = digit_count(v, 2);
  if (n == 0) zero_divisor();
  u32 ud[8], vd[4];
  for (int k = 0; k < 4; ++k) {
    ud[2 * k] = lo32(u[k]);
    ud[2 * k + 1] = lo32(u[k] >> 32);
  }
  for (int k = 0; k < 2; ++k) {
    vd[2 * k] = lo32(v[k]);
    vd[2 * k + 1] = lo32(v[k] >> 32);
  }
  // Digits never produced stay zero.
  u32 qd[8] = {}, rd[4] = {};

  if (n == 1) {
    // Short division: k < v0 keeps k * 2^32 + u_j in a word.
    const u64 v0 = vd[0];
    u64 k = 0;
    for (int j = m - 1; j >= 0; --j) {
      const u64 t = (k << 32) | ud[j];
      const u64 qj = t / v0;
      qd[j] = lo32(qj);
      k = t - qj * v0;
    }
    rd[0] = lo32(k);
  } else {
    // Normalise so that the top divisor digit has its top bit set; the
    // right shifts by 32 - s are on 64-bit values, so s = 0 gives zero.
    const int s = __builtin_clz(vd[n - 1]);
    u32 vn[4], un[9];
    for (int i = n - 1; i > 0; --i) vn[i] = lo32((u64{vd[i]} << s) | (u64{vd[i - 1]} >> (32 - s)));
    vn[0] = lo32(u64{vd[0]} << s);
    un[m] = lo32(u64{ud[m - 1]} >> (32 - s));
    for (int i = m - 1; i > 0; --i) un[i] = lo32((u64{ud[i]} << s) | (u64{ud[i - 1]} >> (32 - s)));
    un[0] = lo32(u64{ud[0]} << s);

    const u64 vtop = vn[n - 1], vnext = vn[n - 2];
    for (int j = m - n; j >= 0; --j) {
      // Estimate from the top two digits; un[j+n] <= vtop keeps qhat <= 2^32 + 1.
      const u64 t = (u64{un[j + n]} << 32) | un[j + n - 1];
      u64 qhat = t / vtop;
      u64 rhat = t - qhat * vtop;
      // At most two corrections; the test is exact only while rhat < 2^32.
      while (qhat >= kBase || qhat * vnext > ((rhat << 32) | un[j + n - 2])) {
        --qhat;
        rhat += vtop;
        if (rhat >= kBase) break;
      }
      // Multiply and subtract; k is the running borrow.
      i64 k = 0, d = 0;
      for (int i = 0; i < n; ++i) {
        const u64 p = qhat * vn[i];
        d = static_cast<i64>(un[i + j]) - k - static_cast<i64>(p & 0xffffffffu);
        un[i + j] = lo32(static_cast<u64>(d));
        k = static_cast<i64>(p >> 32) - (d >> 32);
      }
      d = static_cast<i64>(un[j + n]) - k;
      un[j + n] = lo32(static_cast<u64>(d));
      if (d < 0) {
        // The estimate was one too large: add the divisor back.
        qd[j] = lo32(qhat - 1);
        u64 c = 0;
        for (int i = 0; i < n; ++i) {
          const u64 w = u64{un[i + j]} + vn[i] + c;
          un[i + j] = lo32(w);
          c = w >> 32;
        }
        un[j + n] = lo32(un[j + n] + c);
      } else {
        qd[j] = lo32(qhat);
      }
    }
    // Shift the remainder back; the left shift by 32 - s is on a 64-bit value.
    for (int i = 0; i < n - 1; ++i) rd[i] = lo32((u64{un[i]} >> s) | (u64{un[i + 1]} << (32 - s)));
    rd[n - 1] = un[n - 1] >> s;
  }
  q[0] = qd[0] | (u64{qd[1]} << 32);
  q[1] = qd[2] | (u64{qd[3]} << 32);
  r[0] = rd[0] | (u64{rd[1]} << 32);
  r[1] = rd[2] | (u64{rd[3]} << 32);
}

}  // namespace

void div42_knuth(const u64 *u, const u64 *v, u64 *q, u64 *r) noexcept {
  if (div42_below_divisor(u, v, q, r)) return;
  knuth_d(u, v, q, r);
}

}  // namespace moddet::detail
