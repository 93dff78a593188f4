// The kernels an internal test forces one by one: the scalar form always,
// the AVX2 form where the processor has AVX2 and FMA, the IFMA form where it
// has AVX-512 IFMA and on every processor in the emulated build (tests/emul),
// whose cpu_has_ifma() is true.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "arch/simd.hpp"

namespace moddet_test {

inline std::vector<moddet::detail::Kernel> kernels() {
  using moddet::detail::Kernel;
  std::vector<Kernel> ks = {Kernel::Scalar};
  if (moddet::detail::cpu_has_avx2()) ks.push_back(Kernel::Avx2);
  if (moddet::detail::cpu_has_ifma()) ks.push_back(Kernel::Vector);
  return ks;
}

inline const char *name(moddet::detail::Kernel k) {
  using moddet::detail::Kernel;
#if defined(MODDET_EMULATED_INTRINSICS)
  return k == Kernel::Vector ? "vector (emulated)" : k == Kernel::Avx2 ? "avx2" : "scalar";
#else
  return k == Kernel::Vector ? "vector" : k == Kernel::Avx2 ? "avx2" : "scalar";
#endif
}

class VectorTest : public testing::Test {
 public:
  explicit VectorTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

// Whether each form's unit runs here.
inline bool ifma_runs() { return moddet::detail::cpu_has_ifma(); }
inline bool avx2_runs() { return moddet::detail::cpu_has_avx2(); }
inline bool some_vector_runs() { return ifma_runs() || avx2_runs(); }

inline bool register_unit_test(bool (*runs)(), const char *suite, const char *test, const char *file, int line,
                               void (*body)()) {
  if (!runs()) return false;
  testing::RegisterTest(suite, test, nullptr, nullptr, file, line,
                        [body]() -> testing::Test * { return new VectorTest(body); });
  return true;
}

}  // namespace moddet_test

// A test of vector forms alone, registered only where its unit runs: a build
// without the unit has no such test rather than a skipped one, and the
// emulated twin (tests/emul) runs the IFMA ones on every processor. Used as
// TEST is: MODDET_VECTOR_TEST for IFMA, MODDET_AVX2_TEST for AVX2,
// MODDET_SIMD_TEST for whichever vector forms run.
#define MODDET_UNIT_TEST(runs, suite, test)                                                            \
  void suite##_##test##_body();                                                                        \
  [[maybe_unused]] const bool suite##_##test##_registered =                                            \
      moddet_test::register_unit_test(runs, #suite, #test, __FILE__, __LINE__, suite##_##test##_body); \
  void suite##_##test##_body()
#define MODDET_VECTOR_TEST(suite, test) MODDET_UNIT_TEST(moddet_test::ifma_runs, suite, test)
#define MODDET_AVX2_TEST(suite, test) MODDET_UNIT_TEST(moddet_test::avx2_runs, suite, test)
#define MODDET_SIMD_TEST(suite, test) MODDET_UNIT_TEST(moddet_test::some_vector_runs, suite, test)
