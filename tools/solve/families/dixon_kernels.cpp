#include "solve/families/dixon_kernels.hpp"

#define DIXON_TARGET
#include "solve/families/dixon_kernels_body.hpp"

namespace moddet::solve {

const DixonKernels &dixon_kernels_portable() {
  static const DixonKernels k{add_multiple_body, scale_body, mat_vec_u32_body, mat_vec_i32_body};
  return k;
}

const DixonKernels &dixon_kernels() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return *dixon_kernels_avx2();
#endif
  return dixon_kernels_portable();
}

}  // namespace moddet::solve
