// The dense family's expectation of the terms of its outputs.
#include <algorithm>
#include <limits>
#include <vector>

#include "solve/families/dense.hpp"

namespace moddet::solve {

namespace {

// The exponent vectors within the polynomial's own degree in each variable
// and its total degree, at most cap.
u64 own_lower_set(const Poly &f, std::size_t k, u64 cap) {
  const i64 total = f.total_degree();
  std::vector<u64> count(static_cast<std::size_t>(total) + 1, 0), next;
  count[0] = 1;
  for (std::size_t v = 0; v < k; ++v) {
    const int d = f.degree(static_cast<int>(v));
    if (d <= 0) continue;
    next.assign(count.size(), 0);
    for (i64 s = 0; s <= total; ++s)
      for (i64 e = 0; e <= d && s + e <= total; ++e) {
        u64 &slot = next[static_cast<std::size_t>(s + e)];
        slot = std::min(cap, slot + count[static_cast<std::size_t>(s)]);
      }
    count.swap(next);
  }
  u64 n = 0;
  for (const u64 c : count) n = std::min(cap, n + c);
  return n;
}

}  // namespace

u64 Dense::expected_terms(u64 cap) const {
  // Work past which the count is not worth its time.
  constexpr u64 kMaxSteps = u64{1} << 25;
  // The characteristic polynomial's variable is not among the entries'.
  if (what_ == DenseWhat::Charpoly) return 0;
  const DenseMatrix &m = *m_;
  const std::size_t k = m.variables.size();
  if (k == 0) return std::min<u64>(cap, 1);

  // Entries with few of the terms their degrees allow (monomials, sparse
  // polynomials) leave most of the rows' sum out of the result: no estimate.
  u64 terms = 0, room = 0;
  for (const Poly &f : m.entries) {
    if (f.is_zero()) continue;
    terms += f.terms().size();
    room += own_lower_set(f, k, u64{1} << 32);
  }
  if (4 * terms < 3 * room) return 0;

  // Exponent vectors packed in mixed radix: digit v below the determinant's
  // degree bound in variable v plus one, so sums never carry.
  std::vector<u64> weight(k);
  u64 span = 1;
  for (std::size_t v = 0; v < k; ++v) {
    u64 d = 0;
    for (int r = 0; r < m.order; ++r) {
      int top = 0;
      for (int c = 0; c < m.order; ++c) top = std::max(top, m.at(r, c).degree(static_cast<int>(v)));
      d += static_cast<u64>(top);
    }
    weight[v] = span;
    if (span > std::numeric_limits<u64>::max() / (d + 1)) return 0;
    span *= d + 1;
  }

  std::vector<u64> sum{0}, row, next;
  u64 steps = 0, most = 1;
  for (int r = 0; r < m.order; ++r) {
    row.clear();
    for (int c = 0; c < m.order; ++c)
      for (const Term &t : m.at(r, c).terms()) {
        u64 key = 0;
        for (std::size_t v = 0; v < k; ++v) key += static_cast<u64>(t.exponent(v)) * weight[v];
        row.push_back(key);
      }
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    if (row.empty()) return most;  // the outputs from this order on are 0

    steps += sum.size() * row.size();
    if (steps > kMaxSteps) return cap;  // a sum this costly to form is large
    next.clear();
    for (const u64 a : sum)
      for (const u64 b : row) next.push_back(a + b);
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    sum.swap(next);
    most = std::max<u64>(most, sum.size());
    if (most >= cap) return cap;
  }
  return most;
}

}  // namespace moddet::solve
