#include "evaluate.hpp"

#include "moddet.h"

namespace moddet::solve {

namespace {

// The generator modulo p, 0 at the symbols.
std::vector<u64> reduced_generator(const Problem &pr, u64 p) {
  std::vector<u64> g(pr.t.size());
  for (std::size_t k = 0; k < g.size(); ++k)
    g[k] = pr.t[k].symbol != 0 ? 0 : mpz_fdiv_ui(pr.t[k].value.get_mpz_t(), p);
  return g;
}

}  // namespace

void evaluate(const Problem &pr, const Settings &s, const Plan &plan, const Unit &u, u64 *out) {
  const u64 p = plan.primes[static_cast<std::size_t>(u.prime_index)];
  std::vector<u64> g = reduced_generator(pr, p);
  const int m = pr.order();
  const std::size_t ns = pr.symbols.size();

  if (s.grid == Grid::Rectangular && ns > 0) {
    // One unit is the prime's whole grid (plan.evals in callBB's order).
    const bool two = ns == 2;
    const int i1 = pr.symbols[0].position, i2 = two ? pr.symbols[1].position : i1;
    const i64 nx = two ? pr.symbols[0].bound : 0, ny = two ? pr.symbols[1].bound : pr.symbols[0].bound;
    callBB(g.data(), m, i1, i2, nx, ny, plan.points.data(), out, p, 0);
    return;
  }
  for (i64 k = 0; k < u.count; ++k) {
    const Exponents e = plan.evals[static_cast<std::size_t>(u.first + k)];
    if (ns >= 1) g[pr.symbols[0].position - 1] = plan.points[e.i];
    if (ns == 2) g[pr.symbols[1].position - 1] = plan.points[e.j];
    out[k] = detBareissSymmetric(g.data(), m - 1, p);
  }
}

}  // namespace moddet::solve
