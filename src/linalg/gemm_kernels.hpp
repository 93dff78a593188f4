// The two halves of one step of the blocked elimination, for a slice of K
// factored rows and a chunk of w target columns (row stride ld throughout):
//   solve:   rows r < K of C become (C[r] - sum_{s<r} L[r][s] * C[s]) * L[r][r],
//            L[r][r] holding the inverse of the pivot;
//   product: rows i < m of C below the slice become C[i] - sum_{s<K} L[i][s] * U[s].
// Each entry is summed exactly and reduced once. Three implementations:
// portable scalar code over a transposed tile, AVX2 over a tile of 21-bit
// limbs and AVX-512 IFMA over a tile of 52-bit limbs, chosen by resolve().
// All give the same residues.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"

namespace moddet::detail {

// A modulus p < 2^63 with what the reductions need.
struct GemmMod {
  u64 p;
  RECIP R;
  u64 c104;  // 2^104 mod p
};
inline GemmMod make_gemm_mod(u64 p) noexcept { return GemmMod{p, make_recip1(p), scale_2pow104(1, p).r}; }

// One implementation of both halves, with how it slices the work: rows of at
// most `slice` factored rows, each summed and reduced once, and chunks of
// width(K) target columns whose tile of K rows fits kGemmTileWords. The
// elimination runs over one of these, chosen once.
using GemmSolve = void (*)(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w, u64 *tile,
                           const GemmMod &M);
using GemmProduct = void (*)(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K,
                             const u64 *tile, std::size_t w, const GemmMod &M);
struct GemmKernel {
  std::size_t slice;
  std::size_t tile_words;       // at most kGemmTileWords
  std::size_t words_per_entry;  // tile words per entry of U
  std::size_t max_width;
  GemmSolve solve;
  GemmProduct product;
  std::size_t width(std::size_t K) const noexcept {
    const std::size_t fit = tile_words / (words_per_entry * K);
    return fit < 1 ? 1 : fit > max_width ? max_width : fit;
  }
};
constexpr std::size_t kGemmTileWords = 4096;  // 32 KiB of stack

// ---- scalar ----

// The transposed tile: column j of U at pack + j * K.
void scalar_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *pack) noexcept;
// Solve; also writes the tile of the solved rows. c and l point at row 0 of the
// slice, l at its column 0.
void scalar_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w, u64 *pack,
                  const GemmMod &M) noexcept;
// Product with the tile of the slice; c and l point at the first row below it.
void scalar_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K, const u64 *pack,
                    std::size_t w, const GemmMod &M) noexcept;
// Slices of 256 rows, tiles of 2048 words (16 KiB).
extern const GemmKernel kGemmScalar;

// ---- AVX-512 IFMA ----
// Each value x < 2^63 is split x = x0 + x1 * 2^52 (x1 < 2^11). Per lane, three
// 64-bit sums of weights 1, 2^52 and 2^104 receive one, three and three 52-bit
// pieces per term, all below 2^52; the middle one bounds K by 2^64 / (3 * 2^52)
// = 1365. Tiles are kIfmaTileWidth columns wide, row s at tile + s * kIfmaRowWords:
// per group of 8 columns, 8 values then their 8 high limbs, zeros past w.

constexpr std::size_t kIfmaTileWidth = 16;
constexpr std::size_t kIfmaRowWords = 2 * kIfmaTileWidth;
constexpr std::size_t kIfmaMaxK = 128;  // 32 KiB tile
constexpr std::size_t kIfmaTileWords = kIfmaMaxK * kIfmaRowWords;
// The middle sum receives three pieces below 2^52 per term: at most 1365 terms.
static_assert(kIfmaMaxK <= ~u64{0} / (3 * (u64{1} << 52)), "IFMA lane sums overflow");
static_assert(kIfmaTileWords <= kGemmTileWords);

// Require cpu_has_ifma(), K <= kIfmaMaxK, w <= kIfmaTileWidth.
void ifma_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *tile) noexcept;
void ifma_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w, u64 *tile,
                const GemmMod &M) noexcept;
void ifma_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K, const u64 *tile,
                  std::size_t w, const GemmMod &M) noexcept;
// Slices of kIfmaMaxK rows, tiles kIfmaTileWidth wide. Requires cpu_has_ifma().
extern const GemmKernel kGemmVector;

// ---- AVX2 ----
// Each l < 2^63 is split l = l0 + l1 2^32 and each u = u0 + u1 2^21 + u2 2^42;
// six lane sums take one product below 2^53 each per term (gemm_avx2.cpp).
// Tiles are kAvx2TileWidth columns wide, row s at tile + s * kAvx2RowWords:
// per group of 4 columns, their limbs u0, then u1, then u2, zeros past w.

constexpr std::size_t kAvx2TileWidth = 8;
constexpr std::size_t kAvx2RowWords = 3 * kAvx2TileWidth;
constexpr std::size_t kAvx2MaxK = 128;  // sums below 2^60
constexpr std::size_t kAvx2TileWords = kAvx2MaxK * kAvx2RowWords;
static_assert(kAvx2TileWords <= kGemmTileWords);

// Require cpu_has_avx2(), K <= kAvx2MaxK, w <= kAvx2TileWidth.
void avx2_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *tile) noexcept;
void avx2_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w, u64 *tile,
                const GemmMod &M) noexcept;
void avx2_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K, const u64 *tile,
                  std::size_t w, const GemmMod &M) noexcept;
// Slices of kAvx2MaxK rows, tiles kAvx2TileWidth wide. Requires cpu_has_avx2().
extern const GemmKernel kGemmAvx2;

// ---- the whole elimination with a chosen kernel (tests, benchmarks) ----

// det_blocked with the given kernel; Vector requires cpu_has_ifma(), Avx2
// cpu_has_avx2().
u64 det_blocked_with(u64 *A, int n, u64 p, Kernel kernel);

}  // namespace moddet::detail
