#include "pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "arith/word.hpp"
#include "moddet.h"

namespace moddet_cli {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Result run(const Problem &pr) {
  Result r;
  const int m = static_cast<int>(pr.t.size());
  const i64 top = pr.top;
  std::vector<u64> g(m), X(static_cast<std::size_t>(top) + 1), Q(X.size());
  for (int k = 0; k < m; ++k) g[k] = pr.t[k].value;  // 0 stands in at the symbols
  for (std::size_t i = 0; i < X.size(); ++i) X[i] = i;

  // One symbol: the grid is one column, and callBB's inner store at the
  // symbol's position is the one that counts.
  const bool two = pr.symbols.size() == 2;
  const int i1 = pr.symbols[0].position, i2 = two ? pr.symbols[1].position : i1;
  const i64 nx = two ? pr.symbols[0].bound : 0, ny = two ? pr.symbols[1].bound : pr.symbols[0].bound;
  std::vector<u64> V(static_cast<std::size_t>((nx + 1) * (ny + 1)));

  auto t0 = std::chrono::steady_clock::now();
  r.evaluations = callBB(g.data(), m, i1, i2, nx, ny, X.data(), V.data(), pr.p, 0);
  r.t_eval = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  NewtonInverses(X.data(), top + 1, Q.data(), pr.p);
  r.t_inv = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  interp2var2(0, 0, nx, ny, top, X.data(), Q.data(), V.data(), pr.p);
  r.t_interp = ms_since(t0);

  for (i64 j = 0; j <= ny; ++j)
    for (i64 i = 0; i <= nx; ++i) {
      u64 c = V[static_cast<std::size_t>(i + j * (nx + 1))];
      if (c == 0) continue;
      r.terms.push_back(two ? Term{{i, j}, c} : Term{{j, 0}, c});
    }
  std::sort(r.terms.begin(), r.terms.end(), [](const Term &a, const Term &b) {
    i64 da = a.e[0] + a.e[1], db = b.e[0] + b.e[1];
    return da != db ? da > db : a.e[0] > b.e[0];
  });

  // Self-check at a point beyond the interpolation points in every coordinate.
  t0 = std::chrono::steady_clock::now();
  std::mt19937_64 gen(pr.seed);
  std::uniform_int_distribution<u64> off_grid(static_cast<u64>(top) + 1, pr.p - 1);
  r.point[0] = off_grid(gen);
  r.point[1] = two ? off_grid(gen) : 0;
  const RECIP R = recip1(pr.p);
  if (two) {
    // Horner in w over the rows, each row a polynomial in u.
    u64 acc = 0;
    for (i64 j = ny; j >= 0; --j)
      acc = add64s(moddet::detail::mulrec(acc, r.point[1], R),
                   poleval(V.data() + j * (nx + 1), nx, r.point[0], pr.p, R), pr.p);
    r.poly_value = acc;
  } else {
    r.poly_value = poleval(V.data(), ny, r.point[0], pr.p, R);
  }
  std::vector<u64> sub = g;
  for (std::size_t s = 0; s < pr.symbols.size(); ++s) sub[pr.symbols[s].position - 1] = r.point[s];
  r.det_value = detBareissSymmetric(sub.data(), m - 1, pr.p);
  r.t_check = ms_since(t0);
  return r;
}

}  // namespace moddet_cli
