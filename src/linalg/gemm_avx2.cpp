// The AVX2 kernels of the blocked elimination (see gemm_kernels.hpp),
// compiled for those instructions function by function; resolve() chooses
// them.
//
// Vectors run across 4 target columns. A term l * u with l = l0 + l1 2^32
// (l1 < 2^31) and u = u0 + u1 2^21 + u2 2^42 (21-bit limbs) adds the six
// products lk * um, each below 2^53, to six lane sums a_m = sum l0 um and
// b_m = sum l1 um of weights 2^(21m) and 2^(32+21m). _mm256_mul_epu32 reads
// the low 32 bits of its operands, so l0 is l itself. After K <= kAvx2MaxK =
// 128 terms each sum is below 2^60, and
//   a0 + a1 2^21 + a2 2^42 + b0 2^32 + b1 2^53 + b2 (2^74 mod p) < 2^123
// is reduced exactly once per entry.
#include <cstddef>

#include "linalg/gemm_kernels.hpp"

#if MODDET_HAVE_AVX2
#if defined(MODDET_EMULATED_INTRINSICS)
#include MODDET_EMULATED_INTRINSICS
#else
#include <immintrin.h>
#endif

namespace moddet::detail {
namespace {

constexpr std::size_t kLanes = 4;
constexpr std::size_t kGroupWords = 3 * kLanes;  // u0, u1, u2 of 4 columns
static_assert(kAvx2MaxK * (u64{1} << 53) <= (u64{1} << 60), "AVX2 lane sums exceed their bound");

struct Acc6 {
  __m256i a0, a1, a2, b0, b1, b2;
};

MODDET_TARGET_AVX2 inline void clear(Acc6 &x) noexcept {
  x.a0 = x.a1 = x.a2 = x.b0 = x.b1 = x.b2 = _mm256_setzero_si256();
}

// x += l * u per lane; t is u's group of limbs in the tile.
MODDET_TARGET_AVX2 inline void madd(Acc6 &x, __m256i l0, __m256i l1, const u64 *t) noexcept {
  const __m256i u0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(t));
  const __m256i u1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(t + kLanes));
  const __m256i u2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(t + 2 * kLanes));
  x.a0 = _mm256_add_epi64(x.a0, _mm256_mul_epu32(l0, u0));
  x.a1 = _mm256_add_epi64(x.a1, _mm256_mul_epu32(l0, u1));
  x.a2 = _mm256_add_epi64(x.a2, _mm256_mul_epu32(l0, u2));
  x.b0 = _mm256_add_epi64(x.b0, _mm256_mul_epu32(l1, u0));
  x.b1 = _mm256_add_epi64(x.b1, _mm256_mul_epu32(l1, u1));
  x.b2 = _mm256_add_epi64(x.b2, _mm256_mul_epu32(l1, u2));
}

MODDET_TARGET_AVX2 inline void add_into(Acc6 &x, const Acc6 &y) noexcept {
  x.a0 = _mm256_add_epi64(x.a0, y.a0);
  x.a1 = _mm256_add_epi64(x.a1, y.a1);
  x.a2 = _mm256_add_epi64(x.a2, y.a2);
  x.b0 = _mm256_add_epi64(x.b0, y.b0);
  x.b1 = _mm256_add_epi64(x.b1, y.b1);
  x.b2 = _mm256_add_epi64(x.b2, y.b2);
}

// The modulus with 2^74 mod p, the weight of b2.
struct Mod74 {
  const GemmMod &M;
  u64 c74;
};
inline Mod74 make_mod74(const GemmMod &M) noexcept { return Mod74{M, rem_3words(0, u64{1} << 10, 0, M.R)}; }

// Lane j of x, summed and reduced: see the bound at the top.
struct Lanes6 {
  alignas(32) u64 w[6][kLanes];
};
MODDET_TARGET_AVX2 inline void spill(const Acc6 &x, Lanes6 &out) noexcept {
  const __m256i *v[6] = {&x.a0, &x.a1, &x.a2, &x.b0, &x.b1, &x.b2};
  for (int m = 0; m < 6; ++m) _mm256_store_si256(reinterpret_cast<__m256i *>(out.w[m]), *v[m]);
}
inline u64 reduce_lane(const Lanes6 &x, std::size_t j, const Mod74 &K) noexcept {
  const u128 t = static_cast<u128>(x.w[0][j]) + (static_cast<u128>(x.w[1][j]) << 21) +
                 (static_cast<u128>(x.w[2][j]) << 42) + (static_cast<u128>(x.w[3][j]) << 32) +
                 (static_cast<u128>(x.w[4][j]) << 53) + static_cast<u128>(x.w[5][j]) * K.c74;
  const u64 hi = hi_word(t), lo = lo_word(t);
  return hi < K.M.p ? rem_2by1(hi, lo, K.M.R) : rem_3words(0, hi, lo, K.M.R);
}

inline std::size_t lanes_of(std::size_t w, std::size_t v) noexcept {
  const std::size_t lo = v * kLanes;
  return w <= lo ? 0 : (w - lo < kLanes ? w - lo : kLanes);
}

// c[j] -= lane j of x, for j < nl.
MODDET_TARGET_AVX2 inline void subtract(u64 *c, const Acc6 &x, std::size_t nl, const Mod74 &K) noexcept {
  Lanes6 t;
  spill(x, t);
  for (std::size_t j = 0; j < nl; ++j) c[j] = sub_mod(c[j], reduce_lane(t, j, K), K.M.p);
}

MODDET_TARGET_AVX2 inline __m256i broadcast(u64 x) noexcept {
  return _mm256_set1_epi64x(static_cast<long long>(x));
}

// Rows [0, RB) of the product over V groups of 4 columns.
template <int RB, int V>
MODDET_TARGET_AVX2 void product_block(u64 *c, const u64 *l, std::size_t ld, std::size_t K, const u64 *tile,
                                      std::size_t w, const Mod74 &M) noexcept {
  Acc6 acc[RB][V];
#pragma GCC unroll 4
  for (int r = 0; r < RB; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) clear(acc[r][v]);
  for (std::size_t s = 0; s < K; ++s) {
    const u64 *t = tile + s * kAvx2RowWords;
#pragma GCC unroll 4
    for (int r = 0; r < RB; ++r) {
      const __m256i l0 = broadcast(l[r * ld + s]);
      const __m256i l1 = _mm256_srli_epi64(l0, 32);
#pragma GCC unroll 4
      for (int v = 0; v < V; ++v) madd(acc[r][v], l0, l1, t + kGroupWords * v);
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < RB; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v)
      subtract(c + r * ld + v * kLanes, acc[r][v], lanes_of(w, static_cast<std::size_t>(v)), M);
}

template <int V, int RB>
MODDET_TARGET_AVX2 void product_rows(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K,
                                     const u64 *tile, std::size_t w, const Mod74 &M) noexcept {
  std::size_t i = 0;
  for (; i + RB <= m; i += RB) product_block<RB, V>(c + i * ld, l + i * ld, ld, K, tile, w, M);
  if constexpr (RB > 1) product_rows<V, RB / 2>(c + i * ld, l + i * ld, ld, m - i, K, tile, w, M);
}

// sum_{s < len} l[s] * tile row s, with two sets of sums so that the chains
// of dependent additions overlap.
template <int V>
MODDET_TARGET_AVX2 void row_sums(const u64 *l, std::size_t len, const u64 *tile, Acc6 (&acc)[V]) noexcept {
  Acc6 odd[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) {
    clear(acc[v]);
    clear(odd[v]);
  }
  std::size_t s = 0;
  for (; s + 2 <= len; s += 2) {
    const u64 *t = tile + s * kAvx2RowWords;
    const __m256i a0 = broadcast(l[s]), a1 = _mm256_srli_epi64(a0, 32);
    const __m256i b0 = broadcast(l[s + 1]), b1 = _mm256_srli_epi64(b0, 32);
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      madd(acc[v], a0, a1, t + kGroupWords * v);
      madd(odd[v], b0, b1, t + kAvx2RowWords + kGroupWords * v);
    }
  }
  if (s < len) {
    const u64 *t = tile + s * kAvx2RowWords;
    const __m256i a0 = broadcast(l[s]), a1 = _mm256_srli_epi64(a0, 32);
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) madd(acc[v], a0, a1, t + kGroupWords * v);
  }
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) add_into(acc[v], odd[v]);
}

template <int V>
MODDET_TARGET_AVX2 void solve_rows(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w,
                                   u64 *tile, const Mod74 &M) noexcept {
  constexpr u64 kMask21 = (u64{1} << 21) - 1;
  for (std::size_t r = 0; r < K; ++r) {
    u64 *cr = c + r * ld;
    const u64 *lr = l + r * ld;
    const u64 invs = shifted(lr[r], M.M.R);
    Acc6 acc[V];
    row_sums<V>(lr, r, tile, acc);
    u64 *t = tile + r * kAvx2RowWords;
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
      Lanes6 x;
      spill(acc[v], x);
      const std::size_t base = static_cast<std::size_t>(v) * kLanes;
      const std::size_t nl = lanes_of(w, static_cast<std::size_t>(v));
      u64 *tv = t + kGroupWords * static_cast<std::size_t>(v);
      for (std::size_t j = 0; j < kLanes; ++j) {
        u64 y = 0;
        if (j < nl) {
          y = sub_mod(cr[base + j], reduce_lane(x, j, M), M.M.p);
          y = mulrec_shifted(y, invs, M.M.R);
          cr[base + j] = y;
        }
        tv[j] = y & kMask21;
        tv[kLanes + j] = (y >> 21) & kMask21;
        tv[2 * kLanes + j] = y >> 42;
      }
    }
  }
}

}  // namespace

void avx2_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *tile) noexcept {
  MODDET_ASSERT(K <= kAvx2MaxK && w <= kAvx2TileWidth);
  for (std::size_t s = 0; s < K; ++s) {
    u64 *t = tile + s * kAvx2RowWords;
    for (std::size_t j = 0; j < kAvx2TileWidth; ++j) {
      const u64 x = j < w ? u[s * ld + j] : 0;
      u64 *at = t + (j / kLanes) * kGroupWords + j % kLanes;
      at[0] = x & ((u64{1} << 21) - 1);
      at[kLanes] = (x >> 21) & ((u64{1} << 21) - 1);
      at[2 * kLanes] = x >> 42;
    }
  }
}

MODDET_TARGET_AVX2 void avx2_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w,
                                   u64 *tile, const GemmMod &M) noexcept {
  MODDET_ASSERT(K <= kAvx2MaxK && w <= kAvx2TileWidth);
  const Mod74 K74 = make_mod74(M);
  if (w > kLanes)
    solve_rows<2>(c, l, ld, K, w, tile, K74);
  else
    solve_rows<1>(c, l, ld, K, w, tile, K74);
}

MODDET_TARGET_AVX2 void avx2_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K,
                                     const u64 *tile, std::size_t w, const GemmMod &M) noexcept {
  MODDET_ASSERT(K <= kAvx2MaxK && w <= kAvx2TileWidth);
  const Mod74 K74 = make_mod74(M);
  if (w > kLanes)
    product_rows<2, 1>(c, l, ld, m, K, tile, w, K74);
  else
    product_rows<1, 2>(c, l, ld, m, K, tile, w, K74);
}

const GemmKernel kGemmAvx2{kAvx2MaxK, kAvx2TileWords, 3, kAvx2TileWidth, avx2_solve, avx2_product};

}  // namespace moddet::detail

#else  // no AVX2: resolve() never chooses these

namespace moddet::detail {

void avx2_pack(const u64 *, std::size_t, std::size_t, std::size_t, u64 *) noexcept { no_vector_unit(); }
void avx2_solve(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, u64 *, const GemmMod &) noexcept {
  no_vector_unit();
}
void avx2_product(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, const u64 *, std::size_t,
                  const GemmMod &) noexcept {
  no_vector_unit();
}
const GemmKernel kGemmAvx2{kAvx2MaxK, kAvx2TileWords, 3, kAvx2TileWidth, avx2_solve, avx2_product};

}  // namespace moddet::detail

#endif
