/*
 * Plugs all leading minors of one symmetric Toeplitz matrix into the structured base: one call
 * fills every order, and single orders are recomputed densely or by recurrence to check them.
 */
#include "solve/families/symmetric_minors.hpp"

#include "moddet.h"

namespace moddet::solve {

namespace {

std::vector<Structured::Slot> slots_of(const SymmetricToeplitz &t) {
  std::vector<Structured::Slot> slots;
  // The size read before each push is the current symbol's index; positions count from 1, entries
  // from 0.
  for (const Symbol &s : t.symbols)
    slots.push_back({s.name,
                     {static_cast<std::size_t>(s.position - 1)},
                     s.bound,
                     t.where_text(slots.size()),
                     t.where_json(slots.size())});
  return slots;
}

}  // namespace

SymmetricMinors::SymmetricMinors(const SymmetricToeplitz &t)
    : Structured(t.order(), t.t, slots_of(t), true), whole_(t) {}

void SymmetricMinors::compute(const std::vector<u64> &v, u64 p, u64 *out) const {
  minorsSymmetricToeplitz(v.data(), order(), p, out);
}

void SymmetricMinors::dense_block(const std::vector<u64> &v, int k, u64 *M) const {
  const std::size_t K = static_cast<std::size_t>(k);
  // Comparing first keeps the unsigned difference from wrapping.
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) M[i * K + j] = v[i > j ? i - j : j - i];
}

u64 SymmetricMinors::other_route(const std::vector<u64> &v, int k, u64 p) const {
  // Order k uses v[0..k-1], so the last index is passed.
  return detSymmetricToeplitz(v.data(), k - 1, p);
}

// Row i: t(i+1), ..., t1, ..., t(m-i).
std::vector<mpz_class> SymmetricMinors::row_norms2(const std::vector<mpz_class> &a) const {
  const std::size_t m = static_cast<std::size_t>(order());
  const std::vector<mpz_class> pt = square_prefix(a);
  std::vector<mpz_class> rows(m);
  // Both prefixes hold the diagonal, so one is subtracted: m = 4, i = 1 gives a1, a0, a1, a2
  // squared.
  for (std::size_t i = 0; i < m; ++i) rows[i] = pt[i + 1] + pt[m - i] - pt[1];
  return rows;
}

}  // namespace moddet::solve
