// The dense elimination of det64s over a batch of matrices of one order,
// interleaved lane by lane: entry (i, j) of lane l at (i * n + j) * k + l, so
// one position of consecutive lanes is contiguous. Every step eliminates one
// column in every live lane; the lanes' pivots are inverted together.
//
// The kernels below work on one step k. Factors are per lane, in rows of
// W = batch_stride(k) words (lanes past k hold 0):
//   scale:  row[j][l] <- row[j][l] * s.mu[l]               for j < cols
//   rank1:  A[i][j][l] <- A[i][j][l] - f.mu[r][l] * U[j][l] for r < rows,
//           i = i0 + r, j0 <= j < n, U the pivot row
// with BatchFactors as the batched recurrence makes them (bareiss_batch.hpp):
// the scalar and AVX2 forms read mu and shoup, the IFMA form mu, q0 and q1.
// All give exact residues, so they agree word for word.
#pragma once

#include <cstddef>

#include "arch/simd.hpp"
#include "arith/word.hpp"
#include "linalg/bareiss_batch.hpp"

namespace moddet::detail {

// Requires row of cols positions of k lanes, residues, s.mu[l] < p.
inline void batch_scale_scalar(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s,
                               u64 p) noexcept {
  for (std::size_t j = 0; j < cols; ++j) {
    u64 *x = row + j * k;
    for (std::size_t l = 0; l < k; ++l) x[l] = mul_shoup(x[l], Shoup{s.mu[l], s.shoup[l]}, p);
  }
}

// A: the n x n batch of k lanes; rows i0 .. i0+rows-1 and the pivot row k0
// (U = row k0) are read from column j0 on. tick, when not null, takes steps
// of an inversion that runs in the shadow of the updates. Requires residues,
// f.mu < p, the pivot row not among the updated ones.
inline void batch_rank1_scalar(u64 *A, std::size_t n, std::size_t k, std::size_t k0, std::size_t i0,
                               std::size_t rows, std::size_t j0, std::size_t W, const BatchFactors &f, u64 p,
                               InvSteps *tick) noexcept {
  const u64 *U = A + k0 * n * k;
  for (std::size_t r = 0; r < rows; ++r) {
    if (tick != nullptr) tick->step();
    u64 *Ai = A + (i0 + r) * n * k;
    const u64 *mu = f.mu + r * W, *sh = f.shoup + r * W;
    for (std::size_t j = j0; j < n; ++j) {
      u64 *a = Ai + j * k;
      const u64 *u = U + j * k;
      for (std::size_t l = 0; l < k; ++l) a[l] = sub_mod(a[l], mul_shoup(u[l], Shoup{mu[l], sh[l]}, p), p);
    }
  }
}

// The same on AVX-512 IFMA, 8 lanes at a time with a masked last group.
// Require cpu_has_ifma(); q0, q1 the limbs of floor(mu 2^104 / p)
// (batch_scale_ifma); for the scale, mu holds p - s (so that 0 - x mu is x s).
void batch_scale_ifma_rows(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s, u64 p) noexcept;
void batch_rank1_ifma(u64 *A, std::size_t n, std::size_t k, std::size_t k0, std::size_t i0, std::size_t rows,
                      std::size_t j0, std::size_t W, const BatchFactors &f, u64 p, InvSteps *tick) noexcept;

// The same on AVX2, 4 lanes at a time with a masked last group. Require
// cpu_has_avx2(); mu and shoup as for the scalar form, and for the scale mu
// holds p - s, shoup its Shoup quotient.
void batch_scale_avx2_rows(u64 *row, std::size_t cols, std::size_t k, const BatchFactors &s, u64 p) noexcept;
void batch_rank1_avx2(u64 *A, std::size_t n, std::size_t k, std::size_t k0, std::size_t i0, std::size_t rows,
                      std::size_t j0, std::size_t W, const BatchFactors &f, u64 p, InvSteps *tick) noexcept;

// det64sBatch with the given kernel; Vector requires cpu_has_ifma(), Avx2
// cpu_has_avx2().
void det_batch_with(u64 *A, int n, int k, u64 p, u64 *d, Kernel kernel);

}  // namespace moddet::detail
