#include "solve/run/plan.hpp"
#include "solve/base/limits.hpp"

#include <algorithm>

namespace moddet::solve {

Unit Plan::unit(i64 id) const {
  Unit u;
  u.id = id;
  u.prime_index = static_cast<int>(id / units_per_prime);
  const i64 k = id % units_per_prime;
  if (unit_starts.empty()) {
    u.first = k * unit_size;
    u.count = std::min<i64>(unit_size, evaluations() - u.first);
  } else {
    u.first = unit_starts[static_cast<std::size_t>(k)];
    u.count = unit_starts[static_cast<std::size_t>(k) + 1] - u.first;
  }
  return u;
}

// Units of size until the rest of the prime is kTailShare of them, then a
// kTailShare-th of the rest each, in multiples of granule and down to a
// sixteenth of size: the last units of a prime are short, so that threads (or
// ranks) reaching the end together finish together, whatever their number. A
// prime of one unit's work stays one unit. Depends on n, size and granule only.
std::vector<i64> shrinking_units(i64 n, i64 size, i64 granule) {
  constexpr i64 kTailShare = 32;
  if (size >= n) return {0, n};
  const auto up = [&](i64 k) { return (k + granule - 1) / granule * granule; };
  const i64 least = std::max(granule, up(size / 16));
  std::vector<i64> starts{0};
  for (i64 at = 0; at < n;) {
    const i64 rest = n - at;
    const i64 share = (rest + kTailShare - 1) / kTailShare;
    const i64 take = std::min({size, std::max(least, up(share)), rest});
    at += take;
    starts.push_back(at);
  }
  return starts;
}

i64 top_bound(const Problem &pr) {
  i64 top = 0;
  for (const Variable &v : pr.variables()) top = std::max(top, v.bound);
  return top;
}

u64 dense_points(const Problem &pr, u64 cap) {
  // count[d]: exponent vectors of the variables so far of total degree d.
  const i64 total = pr.total_bound();
  std::vector<u64> count(static_cast<std::size_t>(total) + 1, 0);
  count[0] = 1;
  for (const Variable &v : pr.variables()) {
    std::vector<u64> next(count.size(), 0);
    for (i64 d = 0; d <= total; ++d)
      for (i64 e = 0; e <= v.bound && d + e <= total; ++e)
        next[static_cast<std::size_t>(d + e)] =
            std::min(cap, next[static_cast<std::size_t>(d + e)] + count[static_cast<std::size_t>(d)]);
    count = std::move(next);
  }
  u64 n = 0;
  for (const u64 c : count) n = std::min(cap, n + c);
  return n;
}

bool choose_sparse(const Problem &pr, const Settings &s, std::string *why) {
  // Past this many dense points with three or more variables, the support's
  // terms are likely far fewer than the grid's points.
  constexpr u64 kDenseLimit = u64{1} << 16;
  switch (s.interpolation) {
    case Interpolation::Dense: *why = "forced by --interpolation dense"; return false;
    case Interpolation::Sparse: *why = "forced by --interpolation sparse"; return true;
    case Interpolation::Auto: break;
  }
  const std::size_t k = pr.variables().size();
  if (k <= 2) {
    *why = "dense for " + std::to_string(k) + (k == 1 ? " variable" : " variables") + ": proven, and its points are few";
    return false;
  }
  // The sparse route takes 6 to 23 evaluations a term (measured), so it
  // loses where the terms are not far fewer than the points.
  constexpr u64 kEvaluationsPerTerm = 20;
  const u64 n = dense_points(pr, static_cast<u64>(kMaxEvaluations) + 1);
  if (n <= kDenseLimit) {
    *why = "dense: its " + std::to_string(n) + " points are few";
    return false;
  }
  if (n <= static_cast<u64>(kMaxEvaluations)) {
    const u64 cap = n / kEvaluationsPerTerm;
    if (pr.expected_terms(cap) >= cap) {
      *why = "dense: its entries fill their degrees, and its " + std::to_string(n) + " points are within " +
             std::to_string(kEvaluationsPerTerm) + " times the terms the result can be expected to have";
      return false;
    }
  }
  *why = "sparse: the dense lower set has more than " + std::to_string(kDenseLimit) + " points";
  return true;
}

Plan make_plan(const Problem &pr, const Settings &s, mpz_class bound, std::shared_ptr<const Scheme> scheme) {
  Plan plan;
  plan.bound = std::move(bound);
  plan.outputs = pr.outputs();
  plan.scheme = scheme ? std::move(scheme) : dense_scheme(pr, s.grid);

  plan.primes = s.mode.primes(plan.bound, s.seed);

  const i64 n = plan.evaluations();
  plan.unit_size = std::clamp<i64>(pr.unit_size_hint(), 1, std::max<i64>(n, 1));
  // Shorter units near the end of a prime; a hint in multiples of 8 (a batch
  // of lanes) keeps them so.
  plan.unit_starts = shrinking_units(n, plan.unit_size, plan.unit_size % 8 == 0 ? 8 : 1);
  plan.units_per_prime = static_cast<i64>(plan.unit_starts.size()) - 1;
  return plan;
}

}  // namespace moddet::solve
