// The run-time checks behind resolve(); the library's only CPU queries.
#include "arch/simd.hpp"

namespace moddet::detail {

bool cpu_has_ifma() noexcept {
#if defined(MODDET_EMULATED_INTRINSICS)
  return true;  // every intrinsic is emulated
#elif MODDET_HAVE_VECTOR
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512ifma");
  }();
  return yes;
#else
  return false;
#endif
}

bool cpu_has_avx2() noexcept {
#if defined(MODDET_EMULATED_INTRINSICS)
  return true;
#elif MODDET_HAVE_AVX2
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return yes;
#else
  return false;
#endif
}

Kernel resolve(Kernel k) noexcept {
#if defined(MODDET_EMULATED_INTRINSICS)
  // Emulated, the vector form is far slower than the scalar one: it runs
  // only where a caller asks for it.
  if (k == Kernel::Auto) return Kernel::Scalar;
#endif
  if (k == Kernel::Auto)
    return cpu_has_ifma() ? Kernel::Vector : cpu_has_avx2() ? Kernel::Avx2 : Kernel::Scalar;
  if (k == Kernel::Vector && !cpu_has_ifma()) no_vector_unit();
  if (k == Kernel::Avx2 && !cpu_has_avx2()) no_vector_unit();
  return k;
}

void no_vector_unit() noexcept { __builtin_trap(); }

}  // namespace moddet::detail
