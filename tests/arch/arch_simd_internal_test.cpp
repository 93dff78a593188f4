// The one kernel choice, and the 2^104 constants of the vector kernels
// against exact integers.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "arch/simd.hpp"
#include "support/child.hpp"
#include "support/rng.hpp"

namespace {

using moddet::detail::Kernel;
using moddet::detail::resolve;

TEST(ArchSimd, ResolveChoosesTheVectorFormOnlyWithTheUnit) {
  const bool ifma = moddet::detail::cpu_has_ifma(), avx2 = moddet::detail::cpu_has_avx2();
  std::printf("this processor: %s\n", ifma ? "AVX-512 IFMA" : avx2 ? "AVX2 and FMA" : "no vector unit");
  EXPECT_EQ(resolve(Kernel::Scalar), Kernel::Scalar);
#if defined(MODDET_EMULATED_INTRINSICS)
  // The emulated units run only where they are asked for.
  EXPECT_TRUE(ifma);
  EXPECT_TRUE(avx2);
  EXPECT_EQ(resolve(Kernel::Auto), Kernel::Scalar);
#else
  EXPECT_EQ(resolve(Kernel::Auto), ifma ? Kernel::Vector : avx2 ? Kernel::Avx2 : Kernel::Scalar);
  // Every processor with IFMA has AVX2 and FMA: the order of the choice.
  if (ifma) {
    EXPECT_TRUE(avx2);
  }
#endif
  const struct {
    Kernel kernel;
    bool unit;
  } forced[] = {{Kernel::Vector, ifma}, {Kernel::Avx2, avx2}};
  for (const auto &f : forced) {
    if (f.unit) {
      EXPECT_EQ(resolve(f.kernel), f.kernel);
    } else {
      // Asking for a unit that is not there stops the process.
      const Kernel k = f.kernel;
      const auto res = moddet_test::run_in_child([k] { (void)resolve(k); });
      EXPECT_FALSE(res.exited) << "status " << res.status;
    }
  }
}

// Off x86-64 the library is its portable form: no vector kernel is compiled
// for the processor and the automatic choice is the scalar one. The emulated
// build has its IFMA and AVX2 kernels on every processor.
TEST(ArchSimd, OffX86TheAutomaticChoiceIsPortable) {
#if defined(MODDET_EMULATED_INTRINSICS)
  EXPECT_EQ(MODDET_HAVE_VECTOR, 1);
  EXPECT_EQ(MODDET_HAVE_AVX2, 1);
#elif defined(__x86_64__)
  EXPECT_EQ(MODDET_HAVE_VECTOR, 1);
  EXPECT_EQ(MODDET_HAVE_AVX2, 1);
#else
  EXPECT_EQ(MODDET_HAVE_VECTOR, 0);
  EXPECT_EQ(MODDET_HAVE_AVX2, 0);
  EXPECT_FALSE(moddet::detail::cpu_has_ifma());
  EXPECT_FALSE(moddet::detail::cpu_has_avx2());
  EXPECT_EQ(resolve(Kernel::Auto), Kernel::Scalar);
#endif
}

TEST(ArchSimd, Scale2Pow104IsExactLongDivision) {
  const std::uint64_t seed = moddet_test::test_seed(104);
  moddet_test::Rng rng(seed);
  for (const std::uint64_t p : moddet_test::kPrimes) {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t x = i == 0 ? 0 : i == 1 ? 1 : i == 2 ? p - 1 : rng.edgy(p);
      const auto s = moddet::detail::scale_2pow104(x, p);
      ASSERT_LT(s.q0, std::uint64_t{1} << 52);
      ASSERT_LT(s.q1, std::uint64_t{1} << 52);
      ASSERT_LT(s.r, p);
      mpz_class q = mpz_class(s.q1) * (mpz_class(1) << 52) + mpz_class(s.q0);
      mpz_class lhs = mpz_class(x) * (mpz_class(1) << 104);
      ASSERT_EQ(lhs, q * mpz_class(p) + mpz_class(s.r)) << "seed " << seed << " p " << p << " x " << x;
    }
  }
}

}  // namespace
