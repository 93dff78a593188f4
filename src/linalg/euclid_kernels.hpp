// The update of the Euclidean method's long division: dst[j] <- dst[j] -
// c src[j] for 0 <= j < len. Three implementations: the portable scalar loop
// (the reference), AVX2 over 4 positions at a time and AVX-512 IFMA over 8,
// chosen by resolve(); all give exact residues, so they agree word for word.
// Requires p < 2^63, residues in dst[0..len) and src[0..len), c < p; dst and
// src do not overlap.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"
#include "linalg/bareiss_kernels.hpp"

namespace moddet::detail {

inline void euclid_update_scalar(u64 *dst, const u64 *src, std::size_t len, const Shoup &c, u64 p) noexcept {
  for (std::size_t j = 0; j < len; ++j) dst[j] = sub_mod(dst[j], mul_shoup(src[j], c, p), p);
}

// Requires cpu_has_ifma(); f = make_ifma_factor(c, p).
void euclid_update_ifma(u64 *dst, const u64 *src, std::size_t len, const IfmaFactor &f, u64 p) noexcept;

// Requires cpu_has_avx2(); c = make_shoup(c, make_recip1(p)).
void euclid_update_avx2(u64 *dst, const u64 *src, std::size_t len, const Shoup &c, u64 p) noexcept;

// The factor of one update in the form each kernel takes: s for the scalar
// and AVX2 forms, v for IFMA.
struct EuclidFactor {
  Shoup s;
  IfmaFactor v;
};

// One resolved kernel for a whole run.
struct EuclidKernel {
  Kernel form;
  RECIP rc;
  u64 p;
  EuclidKernel(Kernel k, u64 p_) : form(resolve(k)), rc(make_recip1(p_)), p(p_) {}
  EuclidFactor factor(u64 c) const noexcept {
    EuclidFactor f{};
    if (form == Kernel::Vector)
      f.v = make_ifma_factor(c, p);
    else
      f.s = make_shoup(c, rc);
    return f;
  }
  void update(u64 *dst, const u64 *src, std::size_t len, const EuclidFactor &f) const noexcept {
    if (form == Kernel::Vector)
      euclid_update_ifma(dst, src, len, f.v, p);
    else if (form == Kernel::Avx2)
      euclid_update_avx2(dst, src, len, f.s, p);
    else
      euclid_update_scalar(dst, src, len, f.s, p);
  }
};

}  // namespace moddet::detail
