// Tests of one vector form alone, registered only where its unit runs.
#pragma once

#include <gtest/gtest.h>

#include "arch/simd.hpp"

namespace moddet_test {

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
// emulated twin (tests/emul) runs the IFMA and AVX2 ones on every
// processor. Used as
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
