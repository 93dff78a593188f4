#include "evaluate.hpp"

#include <algorithm>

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
    // plan.evals in callBB's order, index i + j (du + 1): the unit is a run of
    // column pieces. Each piece is one callBB over u alone (i1 = i2 = u's
    // position, so x[j] lands on u), with w set here and x offset to the piece.
    const i64 rows = ns == 2 ? pr.symbols[0].bound + 1 : static_cast<i64>(plan.evals.size());
    const int pu = pr.symbols[0].position;
    for (i64 k = 0; k < u.count;) {
      const i64 e = u.first + k;
      const i64 i = e % rows, j = e / rows;
      const i64 len = std::min(rows - i, u.count - k);
      if (ns == 2) g[pr.symbols[1].position - 1] = plan.points[static_cast<std::size_t>(j)];
      callBB(g.data(), m, pu, pu, 0, len - 1, plan.points.data() + i, out + k, p, 0);
      k += len;
    }
    return;
  }
  // The unit's points in batches of interleaved lanes: lane l's generator is
  // T[i * lanes + l], the same words but at the symbols' positions. Each value
  // is detBareissSymmetric's; a lane that meets a zero pivot costs O(m^2), not
  // the dense fallback.
  const int width = detBareissSymmetricBatchWidth(m - 1);
  std::vector<u64> T(static_cast<std::size_t>(m) * static_cast<std::size_t>(std::min<i64>(width, u.count)));
  for (i64 k0 = 0; k0 < u.count; k0 += width) {
    const int lanes = static_cast<int>(std::min<i64>(width, u.count - k0));
    for (int i = 0; i < m; ++i) std::fill_n(T.begin() + i * lanes, lanes, g[i]);
    for (int l = 0; l < lanes; ++l) {
      const Exponents e = plan.evals[static_cast<std::size_t>(u.first + k0 + l)];
      if (ns >= 1) T[(pr.symbols[0].position - 1) * lanes + l] = plan.points[e.i];
      if (ns == 2) T[(pr.symbols[1].position - 1) * lanes + l] = plan.points[e.j];
    }
    detBareissSymmetricBatch(T.data(), m - 1, lanes, p, out + k0);
  }
}

}  // namespace moddet::solve
