// The solve and product kernels of the blocked elimination: the scalar, AVX2
// and IFMA kernels against sums of 128-bit products reduced term by term, on
// every prime of the table and primes around the AVX2 limb boundaries 2^21,
// 2^32 and 2^42, slice lengths up to the largest tile, every chunk width and
// row counts that leave each remainder of the row blocks; then the whole
// elimination with each kernel forced.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "linalg/det_kernels.hpp"
#include "linalg/gemm_kernels.hpp"
#include "support/kernels.hpp"
#include "support/rng.hpp"
#include "support/unit_tests.hpp"
#include "support/words.hpp"

namespace {

namespace md = moddet::detail;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::test_seed;
using Vec = std::vector<std::uint64_t>;
using moddet_test::mulm;
using moddet_test::subm;
using moddet_test::u128;

// Entries: random biased to the edges, or all p - 1 (the largest sums).
enum class Fill { Edgy, Top };

Vec make(Rng &rng, std::size_t len, std::uint64_t p, Fill f) {
  Vec v(len);
  for (auto &x : v) x = f == Fill::Top ? p - 1 : rng.edgy(p);
  return v;
}

// Tiles are aligned as the elimination's stack tile is.
struct Tile {
  alignas(64) std::uint64_t w[md::kIfmaTileWords];
};

constexpr std::size_t kSlices[] = {1, 2, 3, 7, 8, 9, 16, 31, 64, 65, md::kIfmaMaxK - 1, md::kIfmaMaxK};
static_assert(md::kAvx2MaxK == md::kIfmaMaxK && md::kAvx2TileWords <= md::kIfmaTileWords);

// The table's primes and those around the AVX2 form's limb boundaries.
std::vector<std::uint64_t> primes() {
  std::vector<std::uint64_t> ps(std::begin(kPrimes), std::end(kPrimes));
  for (std::uint64_t p :
       {(1ull << 21) - 9, (1ull << 21) + 17, (1ull << 32) + 15, (1ull << 42) - 11, (1ull << 42) + 15})
    ps.push_back(p);
  return ps;
}

// The product part: rows below the slice, a row stride wider than the chunk.
TEST(GemmKernels, ProductAgreesWithExactSums) {
  const auto seed = test_seed(411);
  Rng rng(seed);
  const bool ifma = md::cpu_has_ifma(), avx2 = md::cpu_has_avx2();
  auto tile = std::make_unique<Tile>();
  const std::size_t rows[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, 17};
  for (std::uint64_t p : primes()) {
    const md::GemmMod M = md::make_gemm_mod(p);
    for (std::size_t K : kSlices)
      for (std::size_t w = 1; w <= md::kIfmaTileWidth; ++w) {
        const std::size_t m = rows[rng.below(std::size(rows))];
        const Fill fill = rng.below(6) == 0 ? Fill::Top : Fill::Edgy;
        const std::size_t ld = K + w + 3;
        // One block of rows: L in columns [0, K), C in [K + 1, K + 1 + w).
        Vec a = make(rng, (m + 1) * ld, p, fill), u = make(rng, K * w, p, fill);
        Vec want = a;
        for (std::size_t i = 0; i < m; ++i)
          for (std::size_t j = 0; j < w; ++j) {
            std::uint64_t s = 0;
            for (std::size_t k = 0; k < K; ++k) s = (s + mulm(a[i * ld + k], u[k * w + j], p)) % p;
            want[i * ld + K + 1 + j] = subm(a[i * ld + K + 1 + j], s, p);
          }
        Vec pack(K * w);
        md::scalar_pack(u.data(), w, K, w, pack.data());
        Vec got = a;
        md::scalar_product(got.data() + K + 1, got.data(), ld, m, K, pack.data(), w, M);
        ASSERT_EQ(got, want) << "scalar; seed " << seed << " p " << p << " K " << K << " w " << w << " m "
                             << m;
        if (avx2 && w <= md::kAvx2TileWidth) {
          md::avx2_pack(u.data(), w, K, w, tile->w);
          got = a;
          md::avx2_product(got.data() + K + 1, got.data(), ld, m, K, tile->w, w, M);
          ASSERT_EQ(got, want) << "avx2; seed " << seed << " p " << p << " K " << K << " w " << w << " m "
                               << m;
        }
        if (!ifma) continue;
        md::ifma_pack(u.data(), w, K, w, tile->w);
        got = a;
        md::ifma_product(got.data() + K + 1, got.data(), ld, m, K, tile->w, w, M);
        ASSERT_EQ(got, want) << "ifma; seed " << seed << " p " << p << " K " << K << " w " << w << " m " << m;
      }
  }
}

// The solve: rows of the slice against the earlier ones, the inverse pivot on
// the diagonal; the tile it leaves must be the tile of its result.
TEST(GemmKernels, SolveAgreesWithSubstitution) {
  const auto seed = test_seed(412);
  Rng rng(seed);
  const bool ifma = md::cpu_has_ifma(), avx2 = md::cpu_has_avx2();
  auto tile = std::make_unique<Tile>(), packed = std::make_unique<Tile>();
  for (std::uint64_t p : primes()) {
    const md::GemmMod M = md::make_gemm_mod(p);
    for (std::size_t K : kSlices)
      for (std::size_t w = 1; w <= md::kIfmaTileWidth; w += (K > 64 ? 5 : 1)) {
        const Fill fill = rng.below(6) == 0 ? Fill::Top : Fill::Edgy;
        const std::size_t ld = K + w + 2;
        Vec a = make(rng, K * ld, p, fill);
        Vec want = a;
        for (std::size_t r = 0; r < K; ++r) {
          const std::uint64_t inv = a[r * ld + r];
          for (std::size_t j = 0; j < w; ++j) {
            std::uint64_t s = 0;
            for (std::size_t k = 0; k < r; ++k)
              s = (s + mulm(a[r * ld + k], want[k * ld + K + 2 + j], p)) % p;
            want[r * ld + K + 2 + j] = mulm(subm(a[r * ld + K + 2 + j], s, p), inv, p);
          }
        }
        Vec pack(K * w), repack(K * w);
        Vec got = a;
        md::scalar_solve(got.data() + K + 2, got.data(), ld, K, w, pack.data(), M);
        ASSERT_EQ(got, want) << "scalar; seed " << seed << " p " << p << " K " << K << " w " << w;
        md::scalar_pack(got.data() + K + 2, ld, K, w, repack.data());
        ASSERT_EQ(pack, repack) << "scalar tile; seed " << seed << " p " << p << " K " << K;
        if (avx2 && w <= md::kAvx2TileWidth) {
          got = a;
          md::avx2_solve(got.data() + K + 2, got.data(), ld, K, w, tile->w, M);
          ASSERT_EQ(got, want) << "avx2; seed " << seed << " p " << p << " K " << K << " w " << w;
          md::avx2_pack(got.data() + K + 2, ld, K, w, packed->w);
          // Rows of the tile past K are not written; the first K must match,
          // the narrow case using only the first group of 4 columns.
          const std::size_t used = w > 4 ? md::kAvx2RowWords : md::kAvx2RowWords / 2;
          for (std::size_t s = 0; s < K; ++s)
            for (std::size_t t = 0; t < used; ++t)
              ASSERT_EQ(tile->w[s * md::kAvx2RowWords + t], packed->w[s * md::kAvx2RowWords + t])
                  << "avx2 tile; seed " << seed << " p " << p << " K " << K << " w " << w << " row " << s
                  << " word " << t;
        }
        if (!ifma) continue;
        got = a;
        md::ifma_solve(got.data() + K + 2, got.data(), ld, K, w, tile->w, M);
        ASSERT_EQ(got, want) << "ifma; seed " << seed << " p " << p << " K " << K << " w " << w;
        md::ifma_pack(got.data() + K + 2, ld, K, w, packed->w);
        // Rows of the tile past K are not written; the first K must match,
        // the narrow case using only the first group of 8 columns.
        const std::size_t used = w > 8 ? md::kIfmaRowWords : md::kIfmaRowWords / 2;
        for (std::size_t s = 0; s < K; ++s)
          for (std::size_t t = 0; t < used; ++t)
            ASSERT_EQ(tile->w[s * md::kIfmaRowWords + t], packed->w[s * md::kIfmaRowWords + t])
                << "ifma tile; seed " << seed << " p " << p << " K " << K << " w " << w << " row " << s
                << " word " << t;
      }
  }
}

// The whole elimination with each kernel: the same result and matrix, with
// slices longer than one tile (n > 512) and chunks of every remainder.
MODDET_SIMD_TEST(GemmKernels, EliminationWithEitherKernel) {
  const auto seed = test_seed(413);
  Rng rng(seed);
  struct Case {
    int n;
    std::uint64_t p;
  };
  const Case cases[] = {{5, 7},
                        {23, 65521},
                        {47, kPrimes[8]},
                        {77, kPrimes[9]},
                        {150, kPrimes[10]},
                        {203, moddet_test::kP63},
                        {531, kPrimes[9]},
                        {600, moddet_test::kP63},
                        {300, (1ull << 42) + 15}};
  for (const Case &c : cases) {
    const std::size_t N = static_cast<std::size_t>(c.n);
    Vec a(N * N);
    for (auto &x : a) x = rng.edgy(c.p);
    // A zero column halfway makes the singular exit run with either kernel.
    for (bool singular : {false, true}) {
      Vec s = a, v = a;
      if (singular)
        for (std::size_t i = 0; i < N; ++i) s[i * N + N / 2] = v[i * N + N / 2] = 0;
      const Vec in = v;
      const auto ds = md::det_blocked_with(s.data(), c.n, c.p, md::Kernel::Scalar);
      for (md::Kernel kern : moddet_test::kernels()) {
        if (kern == md::Kernel::Scalar) continue;
        v = in;
        const auto dv = md::det_blocked_with(v.data(), c.n, c.p, kern);
        const char *form = moddet_test::name(kern);
        ASSERT_EQ(dv, ds) << form << "; seed " << seed << " n " << c.n << " p " << c.p;
        ASSERT_EQ(v, s) << form << " matrix state; seed " << seed << " n " << c.n << " p " << c.p;
      }
      if (singular) {
        ASSERT_EQ(ds, 0u);
      }
    }
  }
}

}  // namespace
