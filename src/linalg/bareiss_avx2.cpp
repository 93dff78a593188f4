// The AVX2 form of the pair update of the symmetric Toeplitz recurrence (see
// bareiss_kernels.hpp): 4 positions per vector, FmaMod below
// 2^kFmaPrimeBits and LimbMod above (avx2_update.hpp), both exact. The last
// positions below a whole block go through the scalar loop, which gives the
// same residues.
#include <cstddef>

#include "linalg/bareiss_kernels.hpp"

#if MODDET_HAVE_AVX2
#include "linalg/avx2_update.hpp"

namespace moddet::detail {
namespace {

// The pair update over [lo, hi), downwards, two blocks of 4 at a time, both
// loaded first (the lower block writes B at the upper block's first
// position); tick() runs once per two blocks.
template <class Mod, class Tick>
MODDET_TARGET_AVX2 inline void pairs(const Mod &M, u64 *A, u64 *B, std::size_t lo, std::size_t hi,
                                     const Shoup &mu, u64 p, Tick tick) noexcept {
  const typename Mod::Factor c = M.factor(mu);
  constexpr std::size_t L = avx2::kLanes;
  std::size_t i = hi;
  for (; i >= lo + 2 * L; i -= 2 * L) {
    const typename Mod::Value a1 = M.load(A + i - L), b1 = M.load(B + i - L);
    const typename Mod::Value a0 = M.load(A + i - 2 * L), b0 = M.load(B + i - 2 * L);
    M.store(A + i - L, M.sub_mul(b1, a1, c));
    M.store(B + i - L + 1, M.sub_mul(a1, b1, c));
    M.store(A + i - 2 * L, M.sub_mul(b0, a0, c));
    M.store(B + i - 2 * L + 1, M.sub_mul(a0, b0, c));
    tick();
  }
  if (i >= lo + L) {
    const typename Mod::Value a = M.load(A + i - L), b = M.load(B + i - L);
    M.store(A + i - L, M.sub_mul(b, a, c));
    M.store(B + i - L + 1, M.sub_mul(a, b, c));
    i -= L;
  }
  bareiss_pair_scalar(A, B, lo, i, mu, p);
}

template <class Tick>
MODDET_TARGET_AVX2 inline void pairs(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Shoup &mu, u64 p,
                                     Tick tick) noexcept {
  if (fma_reduces(p))
    pairs(avx2::FmaMod(p), A, B, lo, hi, mu, p, tick);
  else
    pairs(avx2::LimbMod(p), A, B, lo, hi, mu, p, tick);
}

}  // namespace

MODDET_TARGET_AVX2 void bareiss_pair_avx2(u64 *A, u64 *B, std::size_t lo, std::size_t hi, const Shoup &mu,
                                          u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && mu.w < p);
  pairs(A, B, lo, hi, mu, p, [] {});
}

MODDET_TARGET_AVX2 u64 bareiss_step_avx2(u64 *A, u64 *B, std::size_t n, std::size_t k, const Shoup &mu, u64 p,
                                         u64 d) noexcept {
  MODDET_ASSERT(1 <= k && k < n && d != 0 && d < p);
  // The inversion is a chain of divisions that none of the updates needs:
  // spread through the blocks, it runs in their shadow instead of after them.
  InvSteps inv(d, p);
  pairs(A, B, k, n + 1, mu, p, [&inv] { inv.step(); });
  return inv.result(p);
}

}  // namespace moddet::detail

#else  // no AVX2: resolve() never chooses these

namespace moddet::detail {

void bareiss_pair_avx2(u64 *, u64 *, std::size_t, std::size_t, const Shoup &, u64) noexcept {
  no_vector_unit();
}
u64 bareiss_step_avx2(u64 *, u64 *, std::size_t, std::size_t, const Shoup &, u64, u64) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
