#include "solve/run/plan.hpp"

#include <algorithm>
#include <cmath>

#include "solve/base/bounds.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/base/primes.hpp"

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

namespace {

// As many primes from next() as make their product exceed 2 * bound, at least
// one. The count comes from the primes' logarithms, then the product, built
// as a tree, settles it exactly: linear in the bound's size up to a log, where
// multiplying one prime at a time is quadratic. A signal returns fewer primes
// (the caller sees the signal and drops the plan).
template <class Next>
std::vector<u64> primes_for(const mpz_class &bound, Next next) {
  const mpz_class target = 2 * bound;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, target.get_mpz_t());
  const double want = target > 0 ? static_cast<double>(exponent) + std::log2(mantissa) : 0;
  std::vector<u64> primes;
  for (double have = 0; primes.empty() || have <= want + 1e-6;) {
    if (primes.size() % 1024 == 1023 && interrupt_signal() != 0) return primes;
    primes.push_back(next());
    have += std::log2(static_cast<double>(primes.back()));
  }
  mpz_class product = solve::product(primes);
  while (product <= target) {
    primes.push_back(next());
    mpz_mul_ui(product.get_mpz_t(), product.get_mpz_t(), primes.back());
  }
  for (mpz_class rest; primes.size() > 1; primes.pop_back(), product = rest) {
    mpz_divexact_ui(rest.get_mpz_t(), product.get_mpz_t(), primes.back());
    if (rest <= target) break;
  }
  return primes;
}

}  // namespace

i64 top_bound(const Problem &pr) {
  i64 top = 0;
  for (const Variable &v : pr.variables()) top = std::max(top, v.bound);
  return top;
}

Plan make_plan(const Problem &pr, const Settings &s) {
  Plan plan;
  plan.bound = pr.coefficient_bound();
  plan.outputs = pr.outputs();
  plan.scheme = dense_scheme(pr, s.grid);

  switch (s.mode.kind()) {
    case Mode::Kind::Modular: plan.primes = {s.mode.prime()}; break;
    case Mode::Kind::Early: {
      RandomPrimes random(stream_seed(s.seed, Stream::EarlyPrimes));
      plan.primes = primes_for(plan.bound, [&] { return random.next(); });
      break;
    }
    case Mode::Kind::Proven: {
      u64 last = u64{1} << 63;
      plan.primes = primes_for(plan.bound, [&] { return last = prime_below(last); });
      break;
    }
  }

  const i64 n = plan.evaluations();
  plan.unit_size = std::clamp<i64>(pr.unit_size_hint(), 1, std::max<i64>(n, 1));
  // Shorter units near the end of a prime; a hint in multiples of 8 (a batch
  // of lanes) keeps them so.
  plan.unit_starts = shrinking_units(n, plan.unit_size, plan.unit_size % 8 == 0 ? 8 : 1);
  plan.units_per_prime = static_cast<i64>(plan.unit_starts.size()) - 1;
  return plan;
}

}  // namespace moddet::solve
