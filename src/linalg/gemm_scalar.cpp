// The portable kernels of the blocked elimination (see gemm_kernels.hpp): dot
// products over a transposed tile, summed in three words. Products of
// residues are below 2^126 (p < 2^63), so four of them add in 128 bits.
#include <cstddef>

#include "arith/dot.hpp"
#include "linalg/gemm_kernels.hpp"

namespace moddet::detail {
namespace {

// Two dot products that share their left vector.
inline void dot2(const u64 *l, const u64 *b0, const u64 *b1, std::size_t len, Acc &r0, Acc &r1) noexcept {
  std::size_t s = 0;
  // Folding four products into one 128-bit value costs one accumulator add per four terms; with
  // len = 7, one group runs and three terms go singly below.
  for (; s + 4 <= len; s += 4) {
    u128 x0 = static_cast<u128>(l[s]) * b0[s] + static_cast<u128>(l[s + 1]) * b0[s + 1] +
              static_cast<u128>(l[s + 2]) * b0[s + 2] + static_cast<u128>(l[s + 3]) * b0[s + 3];
    u128 x1 = static_cast<u128>(l[s]) * b1[s] + static_cast<u128>(l[s + 1]) * b1[s + 1] +
              static_cast<u128>(l[s + 2]) * b1[s + 2] + static_cast<u128>(l[s + 3]) * b1[s + 3];
    r0.add(x0);
    r1.add(x1);
  }
  for (; s < len; ++s) {
    r0.add(static_cast<u128>(l[s]) * b0[s]);
    r1.add(static_cast<u128>(l[s]) * b1[s]);
  }
}

}  // namespace

// Entry (s, j) lands at j * K + s, so a column is contiguous for the dot products: with K = 3, row
// 1 of column 2 goes to pack[7].
void scalar_pack(const u64 *u, std::size_t ld, std::size_t K, std::size_t w, u64 *pack) noexcept {
  for (std::size_t s = 0; s < K; ++s)
    for (std::size_t j = 0; j < w; ++j) pack[j * K + s] = u[s * ld + j];
}

// Forward substitution: row r reads entries 0 to r-1 of each packed column, which earlier passes
// wrote, so rows must run in ascending order.
void scalar_solve(u64 *c, const u64 *l, std::size_t ld, std::size_t K, std::size_t w, u64 *pack,
                  const GemmMod &M) noexcept {
  for (std::size_t r = 0; r < K; ++r) {
    u64 *cr = c + r * ld;
    const u64 *lr = l + r * ld;
    const u64 invs = shifted(lr[r], M.R);
    for (std::size_t j = 0; j < w; ++j) {
      u64 *col = pack + j * K;
      u64 v = sub_mod(cr[j], reduce(dot(lr, col, r), M.R), M.p);
      v = mulrec_shifted(v, invs, M.R);
      // The solved value goes to the tile for later rows and scalar_product, and to the matrix as
      // the result.
      col[r] = v;
      cr[j] = v;
    }
  }
}

// K must match the value the tile was filled with, since it is also the column stride.
void scalar_product(u64 *c, const u64 *l, std::size_t ld, std::size_t m, std::size_t K, const u64 *pack,
                    std::size_t w, const GemmMod &M) noexcept {
  const u64 p = M.p;
  for (std::size_t i = 0; i < m; ++i) {
    u64 *ci = c + i * ld;
    const u64 *li = l + i * ld;
    std::size_t j = 0;
    for (; j + 2 <= w; j += 2) {
      Acc x0, x1;
      dot2(li, pack + j * K, pack + (j + 1) * K, K, x0, x1);
      ci[j] = sub_mod(ci[j], reduce(x0, M.R), p);
      ci[j + 1] = sub_mod(ci[j + 1], reduce(x1, M.R), p);
    }
    if (j < w) ci[j] = sub_mod(ci[j], reduce(dot(li, pack + j * K, K), M.R), p);
  }
}

constexpr std::size_t kScalarTileWords = 2048;  // 16 KiB
static_assert(kScalarTileWords <= kGemmTileWords);
// With no width cap, the tile size alone limits a chunk: K = 256 gives 2048 / 256 = 8 columns, K =
// 100 gives 20.
const GemmKernel kGemmScalar{256, kScalarTileWords, 1, ~std::size_t{0}, scalar_solve, scalar_product};

}  // namespace moddet::detail
