// DixonKernels compiled for AVX2 and FMA: the same loops, vectorized by the
// compiler (four doubles or four 64-bit sums a register).
#include "solve/families/dixon_kernels.hpp"

#if defined(__x86_64__)
#define DIXON_TARGET __attribute__((target("avx2,fma")))
#include "solve/families/dixon_kernels_body.hpp"

namespace moddet::solve {

const DixonKernels *dixon_kernels_avx2() {
  static const DixonKernels k{add_multiple_body, scale_body, mat_vec_u32_body, mat_vec_i32_body};
  return &k;
}

}  // namespace moddet::solve
#else
namespace moddet::solve {
const DixonKernels *dixon_kernels_avx2() { return nullptr; }
}  // namespace moddet::solve
#endif
