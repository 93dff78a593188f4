// The kernels an internal test forces one by one: the scalar form always,
// the AVX2 form where the processor has AVX2 and FMA, the IFMA form where it
// has AVX-512 IFMA, and both on every processor in the emulated build
// (tests/emul), whose cpu_has_avx2() and cpu_has_ifma() are true.
#pragma once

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
  return k == Kernel::Vector ? "vector (emulated)" : k == Kernel::Avx2 ? "avx2 (emulated)" : "scalar";
#else
  return k == Kernel::Vector ? "vector" : k == Kernel::Avx2 ? "avx2" : "scalar";
#endif
}

}  // namespace moddet_test
