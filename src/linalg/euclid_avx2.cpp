// The AVX2 form of the Euclidean method's update (see euclid_kernels.hpp):
// FmaMod below 2^kFmaPrimeBits, LimbMod above (avx2_update.hpp), both exact.
#include <cstddef>

#include "linalg/euclid_kernels.hpp"

#if MODDET_HAVE_AVX2
#include "linalg/avx2_update.hpp"

namespace moddet::detail {
namespace {

template <class Mod>
MODDET_TARGET_AVX2 inline void update(const Mod &M, u64 *dst, const u64 *src, std::size_t len, const Shoup &c,
                                      u64 p) noexcept {
  const typename Mod::Factor f = M.factor(c);
  std::size_t j = 0;
  // Two vectors at a time: two independent chains side by side.
  for (; j + 2 * avx2::kLanes <= len; j += 2 * avx2::kLanes) {
    const typename Mod::Value a0 = M.sub_mul(M.load(src + j), M.load(dst + j), f);
    const typename Mod::Value a1 = M.sub_mul(M.load(src + j + 4), M.load(dst + j + 4), f);
    M.store(dst + j, a0);
    M.store(dst + j + 4, a1);
  }
  for (; j + avx2::kLanes <= len; j += avx2::kLanes)
    M.store(dst + j, M.sub_mul(M.load(src + j), M.load(dst + j), f));
  // The last few words one at a time (masked stores are slow on AMD Zen).
  euclid_update_scalar(dst + j, src + j, len - j, c, p);
}

}  // namespace

MODDET_TARGET_AVX2 void euclid_update_avx2(u64 *dst, const u64 *src, std::size_t len, const Shoup &c,
                                           u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0 && c.w < p);
  if (fma_reduces(p))
    update(avx2::FmaMod(p), dst, src, len, c, p);
  else
    update(avx2::LimbMod(p), dst, src, len, c, p);
}

}  // namespace moddet::detail

#else  // no AVX2: resolve() never chooses it

namespace moddet::detail {

void euclid_update_avx2(u64 *, const u64 *, std::size_t, const Shoup &, u64) noexcept { no_vector_unit(); }

}  // namespace moddet::detail

#endif
