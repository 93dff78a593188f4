// Leading principal minors of a dense matrix modulo a word prime, by one
// elimination without row exchanges: the minor of order k+1 is the one of
// order k times the k-th pivot. Where a minor vanishes the trailing Schur
// complement S has a zero corner; the following minors are then the last
// non-zero one times the leading minors of S, found by the dense determinant
// until one is non-zero, and that whole block of S becomes one pivot.
#include <cstddef>
#include <utility>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "linalg/det_kernels.hpp"
#include "moddet.h"

namespace moddet::detail {
namespace {

struct Eliminator {
  u64 *A;
  std::size_t N;
  u64 p;
  RECIP R;

  u64 &at(std::size_t i, std::size_t j) const { return A[i * N + j]; }

  // Clears column c below row `from` with the pivot row c, over columns
  // c+1..N-1. Requires at(c, c) != 0.
  void eliminate(std::size_t c, std::size_t from) const {
    const u64 inv = inv_mod(at(c, c), p);
    const u64 *pivot_row = &at(c, 0);
    for (std::size_t r = from; r < N; ++r) {
      if (at(r, c) == 0) continue;
      const Shoup su = make_shoup(mulrec(at(r, c), inv, R), R);
      u64 *row = &at(r, 0);
      row[c] = 0;
      for (std::size_t j = c + 1; j < N; ++j) row[j] = sub_mod(row[j], mul_shoup(pivot_row[j], su, p), p);
    }
  }

  // The block of rows and columns k..k+j-1 (non-singular) as one pivot:
  // elimination with row exchanges inside the block only, which leave the
  // Schur complement of the block, and so the later minors, unchanged.
  void eliminate_block(std::size_t k, std::size_t j) const {
    for (std::size_t c = k; c < k + j; ++c) {
      std::size_t r = c;
      while (at(r, c) == 0) ++r;  // found before k+j: the block is non-singular
      if (r != c)
        for (std::size_t col = k; col < N; ++col) std::swap(at(r, col), at(c, col));
      eliminate(c, c + 1);
    }
  }
};

}  // namespace
}  // namespace moddet::detail

// Requires p prime < 2^63, residues in A, d of n words not overlapping A.
extern "C" void minors64s(UINT64 *A, int n, UINT64 p, UINT64 *d) {
  using namespace moddet::detail;
  if (n <= 0) return;
  const std::size_t N = static_cast<std::size_t>(n);
  const Eliminator E{A, N, p, make_recip1(p)};
  u64 *W = nullptr;  // the work block for the dense determinants, made on the first zero
  u64 D = 1;         // the leading minor of order k
  std::size_t k = 0;
  while (k < N) {
    if (E.at(k, k) != 0) {
      D = mulrec(D, E.at(k, k), E.R);
      d[k] = D;
      E.eliminate(k, k + 1);
      ++k;
      continue;
    }
    d[k] = 0;
    if (W == nullptr) W = alloc_words((N - k) * (N - k));
    std::size_t j = 2;
    u64 block = 0;
    for (; k + j <= N; ++j) {
      for (std::size_t r = 0; r < j; ++r)
        for (std::size_t c = 0; c < j; ++c) W[r * j + c] = E.at(k + r, k + c);
      block = det_blocked(W, static_cast<int>(j), p);
      d[k + j - 1] = mulrec(D, block, E.R);
      if (block != 0) break;
    }
    if (block == 0) break;  // every later minor was 0
    E.eliminate_block(k, j);
    D = d[k + j - 1];
    k += j;
  }
  free_words(W);
}
