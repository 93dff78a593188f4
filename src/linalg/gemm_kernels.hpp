// The two halves of one step of the blocked elimination, for a slice of K
// factored rows and a chunk of w target columns (row stride ld throughout):
//   solve:   rows r < K of C become (C[r] - sum_{s<r} L[r][s] * C[s]) * L[r][r],
//            L[r][r] holding the inverse of the pivot;
//   product: rows i < m of C below the slice become C[i] - sum_{s<K} L[i][s] * U[s].
// Each entry is summed exactly and reduced once. Two implementations: portable
// scalar code over a transposed tile, and AVX-512 IFMA over a tile of 52-bit
// limbs, chosen by resolve(). Both give the same residues.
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
GemmMod make_gemm_mod(u64 p) noexcept;

// ---- scalar ----

// The transposed tile: column j of U at pack + j * K.
void scalar_pack(const u64* u, std::size_t ld, std::size_t K, std::size_t w, u64* pack) noexcept;
// Solve; also writes the tile of the solved rows. c and l point at row 0 of the
// slice, l at its column 0.
void scalar_solve(u64* c, const u64* l, std::size_t ld, std::size_t K, std::size_t w, u64* pack,
                  const GemmMod& M) noexcept;
// Product with the tile of the slice; c and l point at the first row below it.
void scalar_product(u64* c, const u64* l, std::size_t ld, std::size_t m, std::size_t K,
                    const u64* pack, std::size_t w, const GemmMod& M) noexcept;

// ---- AVX-512 IFMA ----
// Each value x < 2^63 is split x = x0 + x1 * 2^52 (x1 < 2^11). Per lane, three
// 64-bit sums of weights 1, 2^52 and 2^104 receive one, three and three 52-bit
// pieces per term, all below 2^52; the middle one bounds K by 2^64 / (3 * 2^52)
// = 1365. Tiles are kIfmaTileWidth columns wide, row s at tile + s * kIfmaRowWords:
// per group of 8 columns, 8 values then their 8 high limbs, zeros past w.

constexpr std::size_t kIfmaTileWidth = 16;
constexpr std::size_t kIfmaRowWords = 2 * kIfmaTileWidth;
constexpr std::size_t kIfmaMaxK = 128;  // 32 KiB tile; the sums allow 1365
constexpr std::size_t kIfmaTileWords = kIfmaMaxK * kIfmaRowWords;

// Require cpu_has_ifma(), K <= kIfmaMaxK, w <= kIfmaTileWidth.
void ifma_pack(const u64* u, std::size_t ld, std::size_t K, std::size_t w, u64* tile) noexcept;
void ifma_solve(u64* c, const u64* l, std::size_t ld, std::size_t K, std::size_t w, u64* tile,
                const GemmMod& M) noexcept;
void ifma_product(u64* c, const u64* l, std::size_t ld, std::size_t m, std::size_t K,
                  const u64* tile, std::size_t w, const GemmMod& M) noexcept;

// ---- the whole elimination with a chosen kernel (tests, benchmarks) ----

// det_blocked with the given kernel; Vector requires cpu_has_ifma().
u64 det_blocked_with(u64* A, int n, u64 p, Kernel kernel);

}  // namespace moddet::detail
