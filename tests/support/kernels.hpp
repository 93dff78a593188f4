// The kernels an internal test forces one by one: the scalar form always,
// the vector form where the processor has IFMA.
#pragma once

#include <vector>

#include "arch/simd.hpp"

namespace moddet_test {

inline std::vector<moddet::detail::Kernel> kernels() {
  std::vector<moddet::detail::Kernel> ks = {moddet::detail::Kernel::Scalar};
  if (moddet::detail::cpu_has_ifma()) ks.push_back(moddet::detail::Kernel::Vector);
  return ks;
}

inline const char *name(moddet::detail::Kernel k) {
  return k == moddet::detail::Kernel::Vector ? "vector" : "scalar";
}

}  // namespace moddet_test
