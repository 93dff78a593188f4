// The AVX2 kernels of the batched dense elimination (det_batch.hpp): one
// vector is one position of 4 lanes, each lane with its own factor; the
// product is FmaMod's below 2^kFmaPrimeBits and LimbMod's above
// (avx2_update.hpp), both exact. A last group of fewer than 4 lanes is
// loaded and stored under a mask.
#include <cstddef>

#include "linalg/det_batch.hpp"

#if MODDET_HAVE_AVX2
#include "linalg/avx2_update.hpp"

namespace moddet::detail {
namespace {

// Full groups by plain loads and stores, the last short one under a mask:
// masked stores are slow on some processors (AMD Zen).
template <class Mod>
struct Full {
  const Mod &M;
  MODDET_TARGET_AVX2 typename Mod::Value load(const u64 *w) const noexcept { return M.load(w); }
  MODDET_TARGET_AVX2 void store(u64 *w, typename Mod::Value v) const noexcept { M.store(w, v); }
};
template <class Mod>
struct Masked {
  const Mod &M;
  __m256i m;
  MODDET_TARGET_AVX2 typename Mod::Value load(const u64 *w) const noexcept { return M.load(w, m); }
  MODDET_TARGET_AVX2 void store(u64 *w, typename Mod::Value v) const noexcept { M.store(w, m, v); }
};

template <class Mod, class Io>
MODDET_TARGET_AVX2 inline void scale_group(const Mod &M, const Io &io, u64 *row, std::size_t cols,
                                           std::size_t k, const typename Mod::Factor &c) noexcept {
  for (std::size_t j = 0; j < cols; ++j) {
    u64 *x = row + j * k;
    io.store(x, M.sub_mul(io.load(x), Mod::zero(), c));
  }
}

template <class Mod>
MODDET_TARGET_AVX2 inline void scale(const Mod &M, u64 *row, std::size_t cols, std::size_t k,
                                     const BatchFactors &s) noexcept {
  for (std::size_t g = 0; g < k; g += avx2::kLanes) {
    const typename Mod::Factor c = M.factor(s.mu + g, s.shoup + g);
    if (g + avx2::kLanes <= k)
      scale_group(M, Full<Mod>{M}, row + g, cols, k, c);
    else
      scale_group(M, Masked<Mod>{M, avx2::group_mask(k, g)}, row + g, cols, k, c);
  }
}

// Two positions at a time: two independent chains side by side. One step of
// the inversion per two updates: each step's division takes longer than an
// update.
template <class Mod, class Io>
MODDET_TARGET_AVX2 inline void rank1_group(const Mod &M, const Io &io, u64 *a, const u64 *u, std::size_t len,
                                           std::size_t k, const typename Mod::Factor &c,
                                           InvSteps *tick) noexcept {
  std::size_t j = 0;
  for (; j + 2 <= len; j += 2, a += 2 * k, u += 2 * k) {
    if (tick != nullptr) tick->step();
    const typename Mod::Value a0 = M.sub_mul(io.load(u), io.load(a), c);
    const typename Mod::Value a1 = M.sub_mul(io.load(u + k), io.load(a + k), c);
    io.store(a, a0);
    io.store(a + k, a1);
  }
  if (j < len) io.store(a, M.sub_mul(io.load(u), io.load(a), c));
}

template <class Mod>
MODDET_TARGET_AVX2 inline void rank1(const Mod &M, u64 *A, std::size_t n, std::size_t k, std::size_t k0,
                                     std::size_t i0, std::size_t rows, std::size_t j0, std::size_t W,
                                     const BatchFactors &f, InvSteps *tick) noexcept {
  const u64 *U = A + (k0 * n + j0) * k;
  const std::size_t len = n - j0;
  for (std::size_t r = 0; r < rows; ++r) {
    u64 *Ai = A + ((i0 + r) * n + j0) * k;
    // Lane groups outside, positions inside: the group's factor stays in
    // registers, and one row of the batch stays in the near cache.
    for (std::size_t g = 0; g < k; g += avx2::kLanes) {
      const typename Mod::Factor c = M.factor(f.mu + r * W + g, f.shoup + r * W + g);
      if (g + avx2::kLanes <= k)
        rank1_group(M, Full<Mod>{M}, Ai + g, U + g, len, k, c, tick);
      else
        rank1_group(M, Masked<Mod>{M, avx2::group_mask(k, g)}, Ai + g, U + g, len, k, c, tick);
    }
  }
}

}  // namespace

MODDET_TARGET_AVX2 void batch_scale_avx2_rows(u64 *row, std::size_t cols, std::size_t k,
                                              const BatchFactors &s, u64 p) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  if (fma_reduces(p))
    scale(avx2::FmaMod(p), row, cols, k, s);
  else
    scale(avx2::LimbMod(p), row, cols, k, s);
}

MODDET_TARGET_AVX2 void batch_rank1_avx2(u64 *A, std::size_t n, std::size_t k, std::size_t k0, std::size_t i0,
                                         std::size_t rows, std::size_t j0, std::size_t W,
                                         const BatchFactors &f, u64 p, InvSteps *tick) noexcept {
  MODDET_ASSERT(p >> 63 == 0);
  if (fma_reduces(p))
    rank1(avx2::FmaMod(p), A, n, k, k0, i0, rows, j0, W, f, tick);
  else
    rank1(avx2::LimbMod(p), A, n, k, k0, i0, rows, j0, W, f, tick);
}

}  // namespace moddet::detail

#else  // no AVX2: resolve() never chooses this

namespace moddet::detail {

void batch_scale_avx2_rows(u64 *, std::size_t, std::size_t, const BatchFactors &, u64) noexcept {
  no_vector_unit();
}
void batch_rank1_avx2(u64 *, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t,
                      std::size_t, const BatchFactors &, u64, InvSteps *) noexcept {
  no_vector_unit();
}

}  // namespace moddet::detail

#endif
