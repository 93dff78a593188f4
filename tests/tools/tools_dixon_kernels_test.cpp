// The Dixon lifting's kernels, portable and AVX2 (when the processor has it;
// the test says which ran), entry by entry against plain integer arithmetic:
// random residues and the edges 0, 1, p - 1 for primes up to 2^26, lengths
// 0 to 67 (every tail of a four- or eight-word loop), and sums at their
// bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "solve/families/dixon_kernels.hpp"
#include "support/rng.hpp"

namespace {

using moddet::solve::DixonKernels;
using moddet_test::Rng;
using u64 = std::uint64_t;
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// True when the processor runs the AVX2 form (AVX2 and FMA); false off x86-64.
bool has_avx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

std::vector<std::pair<std::string, const DixonKernels *>> forms() {
  std::vector<std::pair<std::string, const DixonKernels *>> f{{"portable", &moddet::solve::dixon_kernels_portable()}};
  if (const DixonKernels *a = moddet::solve::dixon_kernels_avx2(); a && has_avx2()) {
    f.emplace_back("avx2", a);
    std::printf("the portable and the AVX2 form\n");
  } else {
    std::printf("no AVX2 and FMA here: the portable form only\n");
  }
  return f;
}

// A residue of p, a third of them 0, 1 or p - 1.
u64 residue(Rng &rng, u64 p) {
  switch (rng.below(9)) {
    case 0: return 0;
    case 1: return 1 % p;
    case 2: return p - 1;
    default: return rng.below(p);
  }
}

TEST(DixonKernels, ModularRowOperationsMatchIntegers) {
  const u64 seed = moddet_test::test_seed(0xd1c3);
  Rng rng(seed);
  const u64 primes[] = {2, 3, 65521, 1000003, 33554393, 67108859};  // 67108859 = the largest below 2^26
  for (const auto &[name, k] : forms())
    for (const u64 p : primes)
      for (std::size_t len = 0; len <= 67; ++len) {
        std::vector<double> row(len), pivot(len), scaled(len);
        std::vector<u64> r(len), v(len);
        for (std::size_t j = 0; j < len; ++j) {
          r[j] = residue(rng, p);
          v[j] = residue(rng, p);
          row[j] = scaled[j] = static_cast<double>(r[j]);
          pivot[j] = static_cast<double>(v[j]);
        }
        const u64 g = residue(rng, p);
        k->add_multiple(row.data(), pivot.data(), static_cast<double>(g), static_cast<double>(p),
                        1.0 / static_cast<double>(p), len);
        k->scale(scaled.data(), static_cast<double>(g), static_cast<double>(p), 1.0 / static_cast<double>(p),
                 len);
        for (std::size_t j = 0; j < len; ++j) {
          ASSERT_EQ(static_cast<u64>(row[j]), (r[j] + g * v[j]) % p)
              << name << " seed " << seed << " p " << p << " len " << len << " j " << j;
          ASSERT_EQ(static_cast<u64>(scaled[j]), r[j] * g % p)
              << name << " seed " << seed << " p " << p << " len " << len << " j " << j;
        }
      }
}

// Products summed exactly in 64 bits: unsigned entries up to 2^26 - 1 over
// 4096 terms (just below 2^64); signed limbs as wide as the lifting takes
// them at that length and 16- and 8-bit ones at their edges, times digits
// below 2^26, the sums up to 2^63.
TEST(DixonKernels, MatrixVectorSumsMatchIntegers) {
  const u64 seed = moddet_test::test_seed(0xd1c4);
  Rng rng(seed);
  for (const auto &[name, k] : forms())
    for (const std::size_t len : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 67, 500, 4096}) {
      const std::size_t rows = 3;
      int log = 0;
      while ((std::size_t{1} << log) < len) ++log;
      const int half = std::min(30, 64 - 26 - log) - 1;  // |limb| <= 2^half
      std::vector<std::uint32_t> M(rows * len), v(len);
      std::vector<std::int32_t> S(rows * len), w(len);
      std::vector<std::int16_t> S16(rows * len);
      std::vector<std::int8_t> S8(rows * len);
      for (std::size_t j = 0; j < len; ++j) {
        v[j] = rng.below(3) ? static_cast<std::uint32_t>(rng.below(1u << 26)) : (1u << 26) - 1;
        w[j] = static_cast<std::int32_t>(rng.below(1u << 26));
        for (std::size_t i = 0; i < rows; ++i) {
          // Row 0 at the edges: every unsigned entry the largest, signed ones -2^half.
          M[i * len + j] = i == 0 ? (1u << 26) - 1 : static_cast<std::uint32_t>(rng.below(1u << 26));
          S[i * len + j] =
              i == 0 ? -(1 << half) : static_cast<std::int32_t>(rng.below(2u << half)) - (1 << half);
        }
      }
      if (len > 0) v[0] = (1u << 26) - 1;
      std::vector<u64> su(rows);
      std::vector<std::int64_t> ss(rows), s16(rows), s8(rows);
      k->mat_vec_u32(M.data(), v.data(), rows, len, su.data());
      k->mat_vec_i32(S.data(), w.data(), rows, len, ss.data());
      k->mat_vec_i16(S16.data(), w.data(), rows, len, s16.data());
      k->mat_vec_i8(S8.data(), w.data(), rows, len, s8.data());
      for (std::size_t i = 0; i < rows; ++i) {
        u128 eu = 0;
        i128 es = 0, e16 = 0, e8 = 0;
        for (std::size_t j = 0; j < len; ++j) {
          eu += static_cast<u128>(M[i * len + j]) * v[j];
          es += static_cast<i128>(S[i * len + j]) * w[j];
          e16 += static_cast<i128>(S16[i * len + j]) * w[j];
          e8 += static_cast<i128>(S8[i * len + j]) * w[j];
        }
        ASSERT_EQ(static_cast<u128>(su[i]), eu) << name << " seed " << seed << " len " << len;
        ASSERT_EQ(static_cast<i128>(ss[i]), es) << name << " seed " << seed << " len " << len;
        ASSERT_EQ(static_cast<i128>(s16[i]), e16) << name << " 16 bits, seed " << seed << " len " << len;
        ASSERT_EQ(static_cast<i128>(s8[i]), e8) << name << " 8 bits, seed " << seed << " len " << len;
      }
    }
}

// The choice: AVX2 exactly when the processor has AVX2 and FMA.
TEST(DixonKernels, DispatchChoosesByProcessor) {
  const DixonKernels *want =
      has_avx2() ? moddet::solve::dixon_kernels_avx2() : &moddet::solve::dixon_kernels_portable();
  EXPECT_EQ(&moddet::solve::dixon_kernels(), want);
}

}  // namespace
