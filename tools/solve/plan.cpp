#include "plan.hpp"

#include <algorithm>
#include <cmath>

#include "bound.hpp"
#include "interrupt.hpp"
#include "lower_set.hpp"
#include "primes.hpp"

namespace moddet::solve {

Unit Plan::unit(i64 id) const {
  Unit u;
  u.id = id;
  u.prime_index = static_cast<int>(id / units_per_prime);
  u.first = id % units_per_prime * unit_size;
  u.count = std::min<i64>(unit_size, static_cast<i64>(evals.size()) - u.first);
  return u;
}

namespace {

mpz_class product_of(const std::vector<u64> &v, std::size_t lo, std::size_t hi) {
  if (hi - lo <= 16) {
    mpz_class r = 1;
    for (std::size_t k = lo; k < hi; ++k) mpz_mul_ui(r.get_mpz_t(), r.get_mpz_t(), v[k]);
    return r;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  return product_of(v, lo, mid) * product_of(v, mid, hi);
}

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
  mpz_class product = product_of(primes, 0, primes.size());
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

Plan make_plan(const Problem &pr, const Settings &s) {
  Plan plan;
  const int m = pr.order();
  const std::size_t ns = pr.symbols.size();
  plan.bound = coefficient_bound(pr);

  i64 top = 0;
  for (const Symbol &sym : pr.symbols) top = std::max(top, sym.bound);
  // x_k = k + 1: a symbol is never set to 0, so its position stays visible.
  if (ns > 0)
    for (i64 k = 0; k <= top; ++k) plan.points.push_back(static_cast<u64>(k + 1));

  if (ns == 0) {
    plan.evals.push_back({0, 0});
  } else if (ns == 1) {
    for (i64 k = 0; k <= top; ++k) plan.evals.push_back({static_cast<int>(k), 0});
  } else if (s.grid == Grid::Rectangular) {
    // callBB's order: index i + j (du + 1).
    for (i64 j = 0; j <= pr.symbols[1].bound; ++j)
      for (i64 i = 0; i <= pr.symbols[0].bound; ++i)
        plan.evals.push_back({static_cast<int>(i), static_cast<int>(j)});
  } else {
    plan.evals = lower_set(pr.symbols[0].bound, pr.symbols[1].bound, pr.total_bound);
  }

  if (s.prime) {
    plan.primes = {*s.prime};
  } else if (s.early) {
    RandomPrimes random(stream_seed(s.seed, Stream::EarlyPrimes));
    plan.primes = primes_for(plan.bound, [&] { return random.next(); });
  } else {
    u64 last = u64{1} << 63;
    plan.primes = primes_for(plan.bound, [&] { return last = prime_below(last); });
  }

  const i64 n = static_cast<i64>(plan.evals.size());
  // A few milliseconds of determinants of order m per unit, on either grid; on
  // the lower set whole groups of 8 points, as the batched evaluation pads a
  // batch to a multiple of 8 lanes (a unit of 1 at order 1000 would cost 8).
  i64 per = (i64{1} << 22) / (static_cast<i64>(m) * m);
  if (s.grid == Grid::LowerSet) per = (std::max<i64>(per, 1) + 7) / 8 * 8;
  plan.unit_size = std::clamp<i64>(per, 1, std::max<i64>(n, 1));
  plan.units_per_prime = (n + plan.unit_size - 1) / plan.unit_size;
  return plan;
}

}  // namespace moddet::solve
