// The kernels an internal test forces one by one: the scalar form always,
// the vector form where it runs: on a processor with IFMA, and on every
// processor in the emulated build (tests/emul), whose cpu_has_ifma() is true.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "arch/simd.hpp"

namespace moddet_test {

inline std::vector<moddet::detail::Kernel> kernels() {
  std::vector<moddet::detail::Kernel> ks = {moddet::detail::Kernel::Scalar};
  if (moddet::detail::cpu_has_ifma()) ks.push_back(moddet::detail::Kernel::Vector);
  return ks;
}

inline const char *name(moddet::detail::Kernel k) {
#if defined(MODDET_EMULATED_INTRINSICS)
  return k == moddet::detail::Kernel::Vector ? "vector (emulated)" : "scalar";
#else
  return k == moddet::detail::Kernel::Vector ? "vector" : "scalar";
#endif
}

class VectorTest : public testing::Test {
 public:
  explicit VectorTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

inline bool register_vector_test(const char *suite, const char *test, const char *file, int line,
                                 void (*body)()) {
  if (!moddet::detail::cpu_has_ifma()) return false;
  testing::RegisterTest(suite, test, nullptr, nullptr, file, line,
                        [body]() -> testing::Test * { return new VectorTest(body); });
  return true;
}

}  // namespace moddet_test

// A test of the vector form alone, registered only where that form runs: a
// build without the unit has no such test rather than a skipped one, and its
// emulated twin (tests/emul) runs it on every processor. Used as TEST is.
#define MODDET_VECTOR_TEST(suite, test)                                                            \
  void suite##_##test##_body();                                                                    \
  [[maybe_unused]] const bool suite##_##test##_registered =                                        \
      moddet_test::register_vector_test(#suite, #test, __FILE__, __LINE__, suite##_##test##_body); \
  void suite##_##test##_body()
