// The AVX2 pair update and Euclidean step of the batched recurrence (see
// bareiss_batch.hpp): one vector is one position of 4 lanes, each lane with
// its own multiplier. The product per lane is FmaMod's below 2^kFmaPrimeBits
// and LimbMod's above (avx2_update.hpp); both exact, so both agree with the
// scalar loop word for word.
#include <cstddef>

#include "linalg/bareiss_batch.hpp"

#if MODDET_HAVE_AVX2
#include "linalg/avx2_update.hpp"

namespace moddet::detail {
namespace {

template <class Mod>
MODDET_TARGET_AVX2 inline void pairs(const Mod &M, u64 *A, u64 *B, std::size_t lo, std::size_t hi,
                                     std::size_t stride, const BatchFactors &f, InvSteps *tick) noexcept {
  // Lane groups outside, positions inside: the group's factors stay in registers.
  for (std::size_t g = 0; g < stride; g += avx2::kLanes) {
    const typename Mod::Factor c = M.factor(f.mu + g, f.shoup + g);
    std::size_t i = hi;
    // Two rows at a time, both loaded first (row i - 1 writes B[i], which row
    // i reads): four independent chains side by side keep the pipes full,
    // where one row's chain alone waits on its own latency.
    for (; i >= lo + 2; i -= 2) {
      if (tick != nullptr) tick->step();
      u64 *a = A + (i - 1) * stride + g;
      u64 *b = B + (i - 1) * stride + g;
      const typename Mod::Value x1 = M.load(a), y1 = M.load(b);
      const typename Mod::Value x0 = M.load(a - stride), y0 = M.load(b - stride);
      const typename Mod::Value a1 = M.sub_mul(y1, x1, c), b1 = M.sub_mul(x1, y1, c);
      const typename Mod::Value a0 = M.sub_mul(y0, x0, c), b0 = M.sub_mul(x0, y0, c);
      M.store(a, a1);
      M.store(b + stride, b1);
      M.store(a - stride, a0);
      M.store(b, b0);
    }
    if (i > lo) {
      if (tick != nullptr) tick->step();
      u64 *a = A + lo * stride + g;
      u64 *b = B + lo * stride + g;
      const typename Mod::Value x = M.load(a), y = M.load(b);
      M.store(a, M.sub_mul(y, x, c));
      M.store(b + stride, M.sub_mul(x, y, c));
    }
  }
}

template <class Mod>
MODDET_TARGET_AVX2 inline void euclid(const Mod &M, u64 *A, const u64 *B, std::size_t lo, std::size_t hi,
                                      std::size_t stride, const BatchFactors &f0, const BatchFactors &f1,
                                      InvSteps *tick) noexcept {
  for (std::size_t g = 0; g < stride; g += avx2::kLanes) {
    const typename Mod::Factor c0 = M.factor(f0.mu + g, f0.shoup + g);
    const typename Mod::Factor c1 = M.factor(f1.mu + g, f1.shoup + g);
    // B[m-1] of this position is B[m] of the previous one: load each row once.
    typename Mod::Value below = M.load(B + (lo - 1) * stride + g);
    for (std::size_t m = lo; m < hi; ++m) {
      if (tick != nullptr) tick->step();
      const typename Mod::Value here = M.load(B + m * stride + g);
      const typename Mod::Value y = M.sub_mul(here, M.load(A + m * stride + g), c0);
      M.store(A + m * stride + g, M.sub_mul(below, y, c1));
      below = here;
    }
  }
}

}  // namespace

MODDET_TARGET_AVX2 void batch_pair_avx2(u64 *A, u64 *B, std::size_t lo, std::size_t hi, std::size_t stride,
                                        const BatchFactors &f, u64 p, InvSteps *tick) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && stride % avx2::kLanes == 0);
  if (fma_reduces(p))
    pairs(avx2::FmaMod(p), A, B, lo, hi, stride, f, tick);
  else
    pairs(avx2::LimbMod(p), A, B, lo, hi, stride, f, tick);
}

MODDET_TARGET_AVX2 void euclid_range_avx2(u64 *A, const u64 *B, std::size_t lo, std::size_t hi,
                                          std::size_t stride, const BatchFactors &f0, const BatchFactors &f1,
                                          u64 p, InvSteps *tick) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && stride % avx2::kLanes == 0);
  if (fma_reduces(p))
    euclid(avx2::FmaMod(p), A, B, lo, hi, stride, f0, f1, tick);
  else
    euclid(avx2::LimbMod(p), A, B, lo, hi, stride, f0, f1, tick);
}

}  // namespace moddet::detail

#else  // no AVX2: resolve() never chooses this

namespace moddet::detail {

void batch_pair_avx2(u64 *, u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &, u64,
                     InvSteps *) noexcept {
  no_vector_unit();
}
void euclid_range_avx2(u64 *, const u64 *, std::size_t, std::size_t, std::size_t, const BatchFactors &,
                       const BatchFactors &, u64, InvSteps *) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
