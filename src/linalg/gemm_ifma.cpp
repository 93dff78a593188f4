// The AVX-512 IFMA kernels of the blocked elimination (see gemm_kernels.hpp).
// Compiled for those instructions function by function, so the library stays
// portable; resolve() chooses them.
//
// Vectors run across 8 target columns. A term l * u with l = l0 + l1 2^52 and
// u = u0 + u1 2^52 (l1, u1 < 2^11) adds
//   weight 1:      lo(l0 u0)
//   weight 2^52:   hi(l0 u0) + lo(l0 u1) + lo(l1 u0)
//   weight 2^104:  hi(l0 u1) + hi(l1 u0) + l1 u1
// where lo and hi are the low and high 52 bits of a 104-bit product; the
// multiplications read only the low 52 bits of their operands, so l0 and u0
// are the values themselves. After K <= 1365 terms each lane sum is below
// 2^64; the three are combined and reduced exactly once per entry.
#include <cstddef>

#include "linalg/gemm_kernels.hpp"

#if MODDET_HAVE_VECTOR
#include "arch/avx512.hpp"

namespace moddet::detail {
namespace {

using avx512::high_limbs;
constexpr std::size_t kLanes = avx512::kLanes;

// (a0 + a1 2^52 + a2 2^104) mod p, exact: a1 2^52 + a0 < 2^117 and
// a2 (2^104 mod p) < 2^127 add without overflow.
inline u64 reduce_limbs(u64 a0, u64 a1, u64 a2, const GemmMod &M) noexcept {
  const u128 t = (static_cast<u128>(a1) << 52) + a0 + static_cast<u128>(a2) * M.c104;
  const u64 hi = hi_word(t), lo = lo_word(t);
  return hi < M.p ? rem_2by1(hi, lo, M.R) : rem_3words(0, hi, lo, M.R);
}

struct Acc3 {
  __m512i w0, w1, w2;
};

MODDET_TARGET_VECTOR inline void clear(Acc3 &a) noexcept { a.w0 = a.w1 = a.w2 = _mm512_setzero_si512(); }

// a += l * u per lane; l0 = l and u0 = u may keep their top bits.
MODDET_TARGET_VECTOR inline void madd(Acc3 &a, __m512i l0, __m512i l1, __m512i u0, __m512i u1) noexcept {
  a.w0 = _mm512_madd52lo_epu64(a.w0, l0, u0);
  a.w1 = _mm512_madd52hi_epu64(a.w1, l0, u0);
  a.w1 = _mm512_madd52lo_epu64(a.w1, l0, u1);
  a.w1 = _mm512_madd52lo_epu64(a.w1, l1, u0);
  a.w2 = _mm512_madd52hi_epu64(a.w2, l0, u1);
  a.w2 = _mm512_madd52hi_epu64(a.w2, l1, u0);
  a.w2 = _mm512_madd52lo_epu64(a.w2, l1, u1);
}

MODDET_TARGET_VECTOR inline void add_into(Acc3 &a, const Acc3 &b) noexcept {
  a.w0 = _mm512_add_epi64(a.w0, b.w0);
  a.w1 = _mm512_add_epi64(a.w1, b.w1);
  a.w2 = _mm512_add_epi64(a.w2, b.w2);
}

struct Lanes {
  alignas(64) u64 w0[kLanes];
  alignas(64) u64 w1[kLanes];
  alignas(64) u64 w2[kLanes];
};

MODDET_TARGET_VECTOR inline void spill(const Acc3 &a, Lanes &out) noexcept {
  _mm512_store_si512(out.w0, a.w0);
  _mm512_store_si512(out.w1, a.w1);
  _mm512_store_si512(out.w2, a.w2);
}

// c[j] -= lane j of a, for j < nl.
MODDET_TARGET_VECTOR inline void subtract(u64 *c, const Acc3 &a, std::size_t nl, const GemmMod &M) noexcept {
  Lanes t;
  spill(a, t);
  for (std::size_t j = 0; j < nl; ++j) c[j] = sub_mod(c[j], reduce_limbs(t.w0[j], t.w1[j], t.w2[j], M), M.p);
}

inline std::size_t lanes_of(std::size_t w, std::size_t v) noexcept {
  const std::size_t lo = v * kLanes;
  return w <= lo ? 0 : (w - lo < kLanes ? w - lo : kLanes);
}

// Rows [0, RB) of the product over V groups of 8 columns.
template <int RB, int V>
MODDET_TARGET_VECTOR void product_block(u64 *c, const u64 *l, std::size_t ld, std::size_t K, const u64 *tile,
                                        std::size_t w, const GemmMod &M) noexcept {
  Acc3 acc[RB][V];
#pragma GCC unroll 8
  for (int r = 0; r < RB; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) clear(acc[r][v]);
  for (std::size_t s = 0; s < K; ++s) {
    const u64 *t = tile + s * kIfmaRowWords;
    __m512i u0[V], u1[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      u0[v] = _mm512_loadu_si512(t + 2 * kLanes * v);
      u1[v] = _mm512_loadu_si512(t + 2 * kLanes * v + kLanes);
    }
#pragma GCC unroll 8
    for (int r = 0; r < RB; ++r) {
      const __m512i b0 = _mm512_set1_epi64(static_cast<long long>(l[r * ld + s]));
      const __m512i b1 = high_limbs(b0);
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) madd(acc[r][v], b0, b1, u0[v], u1[v]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < RB; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
      subtract(c + r * ld + v * kLanes, acc[r][v], lanes_of(w, static_cast<std::size_t>(v)), M);
}

template <int V, int RB>
MODDET_TARGET_VECTOR void product_rows(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K,
                                       const u64 *tile, std::size_t w, const GemmMod &M) noexcept {
  std::size_t i = 0;
  for (; i + RB <= m; i += RB) product_block<RB, V>(c + i * ld, l + i * ld, ld, K, tile, w, M);
  if constexpr (RB > 1) {
    const std::size_t rest = m - i;
    if (rest & (RB / 2)) {
      product_block<RB / 2, V>(c + i * ld, l + i * ld, ld, K, tile, w, M);
      i += RB / 2;
    }
    product_rows<V, RB / 2>(c + i * ld, l + i * ld, ld, m - i, K, tile, w, M);
  }
}

// sum_{s < len} l[s] * tile row s, with two sets of sums so that the chains
// of dependent multiply-adds overlap.
template <int V>
MODDET_TARGET_VECTOR void row_sums(const u64 *l, std::size_t len, const u64 *tile, Acc3 (&acc)[V]) noexcept {
  Acc3 odd[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) {
    clear(acc[v]);
    clear(odd[v]);
  }
  std::size_t s = 0;
  for (; s + 2 <= len; s += 2) {
    const u64 *t = tile + s * kIfmaRowWords;
    const __m512i a0 = _mm512_set1_epi64(static_cast<long long>(l[s]));
    const __m512i a1 = high_limbs(a0);
    const __m512i b0 = _mm512_set1_epi64(static_cast<long long>(l[s + 1]));
    const __m512i b1 = high_limbs(b0);
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      const u64 *tv = t + 2 * kLanes * v;
      madd(acc[v], a0, a1, _mm512_loadu_si512(tv), _mm512_loadu_si512(tv + kLanes));
      madd(odd[v], b0, b1, _mm512_loadu_si512(tv + kIfmaRowWords),
           _mm512_loadu_si512(tv + kIfmaRowWords + kLanes));
    }
  }
  if (s < len) {
    const u64 *t = tile + s * kIfmaRowWords;
    const __m512i a0 = _mm512_set1_epi64(static_cast<long long>(l[s]));
    const __m512i a1 = high_limbs(a0);
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      const u64 *tv = t + 2 * kLanes * v;
      madd(acc[v], a0, a1, _mm512_loadu_si512(tv), _mm512_loadu_si512(tv + kLanes));
    }
  }
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) add_into(acc[v], odd[v]);
}

template <int V>
MODDET_TARGET_VECTOR void solve_rows(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w,
                                     u64 *tile, const GemmMod &M) noexcept {
  for (std::size_t r = 0; r < K; ++r) {
    u64 *cr = c + r * ld;
    const u64 *lr = l + r * ld;
    const u64 invs = shifted(lr[r], M.R);
    Acc3 acc[V];
    row_sums<V>(lr, r, tile, acc);
    u64 *t = tile + r * kIfmaRowWords;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      Lanes x;
      spill(acc[v], x);
      const std::size_t base = static_cast<std::size_t>(v) * kLanes;
      const std::size_t nl = lanes_of(w, static_cast<std::size_t>(v));
      u64 *tv = t + 2 * base;
      for (std::size_t j = 0; j < kLanes; ++j) {
        u64 y = 0;
        if (j < nl) {
          y = sub_mod(cr[base + j], reduce_limbs(x.w0[j], x.w1[j], x.w2[j], M), M.p);
          y = mulrec_shifted(y, invs, M.R);
          cr[base + j] = y;
        }
        tv[j] = y;
        tv[kLanes + j] = y >> 52;
      }
    }
  }
}

}  // namespace

void ifma_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *tile) noexcept {
  MODDET_ASSERT(K <= kIfmaMaxK && w <= kIfmaTileWidth);
  for (std::size_t s = 0; s < K; ++s) {
    u64 *t = tile + s * kIfmaRowWords;
    for (std::size_t j = 0; j < kIfmaTileWidth; ++j) {
      const u64 x = j < w ? u[s * ld + j] : 0;
      const std::size_t at = (j / kLanes) * 2 * kLanes + j % kLanes;
      t[at] = x;
      t[at + kLanes] = x >> 52;
    }
  }
}

MODDET_TARGET_VECTOR void ifma_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w,
                                     u64 *tile, const GemmMod &M) noexcept {
  MODDET_ASSERT(K <= kIfmaMaxK && w <= kIfmaTileWidth);
  if (w > kLanes)
    solve_rows<2>(c, l, ld, K, w, tile, M);
  else
    solve_rows<1>(c, l, ld, K, w, tile, M);
}

MODDET_TARGET_VECTOR void ifma_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K,
                                       const u64 *tile, std::size_t w, const GemmMod &M) noexcept {
  MODDET_ASSERT(K <= kIfmaMaxK && w <= kIfmaTileWidth);
  if (w > kLanes)
    product_rows<2, 4>(c, l, ld, m, K, tile, w, M);
  else
    product_rows<1, 8>(c, l, ld, m, K, tile, w, M);
}

const GemmKernel kGemmVector{kIfmaMaxK, kIfmaTileWords, 2, kIfmaTileWidth, ifma_solve, ifma_product};

}  // namespace moddet::detail

#else  // no vector unit: resolve() never chooses these

namespace moddet::detail {

void ifma_pack(const u64 *, std::size_t, std::size_t, std::size_t, u64 *) noexcept { no_vector_unit(); }
void ifma_solve(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, u64 *, const GemmMod &) noexcept {
  no_vector_unit();
}
void ifma_product(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, const u64 *, std::size_t,
                  const GemmMod &) noexcept {
  no_vector_unit();
}
const GemmKernel kGemmVector{kIfmaMaxK, kIfmaTileWords, 2, kIfmaTileWidth, ifma_solve, ifma_product};

}  // namespace moddet::detail

#endif
