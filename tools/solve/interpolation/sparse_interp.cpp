#include "solve/interpolation/sparse_interp.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "moddet.h"

namespace moddet::solve {

namespace {

// Fresh values of the monomials before giving up on a step.
constexpr int kRedraws = 20;

// From this many terms on, a step's sides are solved in groups on threads:
// each group builds its own tree, which below pays less than a thread.
constexpr std::size_t kParallelTerms = 256;

u64 uniform(std::mt19937_64 &rng, u64 lo, u64 hi) { return std::uniform_int_distribution<u64>(lo, hi)(rng); }

}  // namespace

// One table of powers per variable.
std::vector<u64> monomial_values(const Support &s, std::span<const u64> x, u64 p) {
  const int k = s.vars();
  std::vector<Support::Exp> top(static_cast<std::size_t>(k), 0);
  for (std::size_t j = 0; j < s.size(); ++j)
    for (int l = 0; l < k; ++l) top[l] = std::max(top[l], s[j][l]);
  std::vector<std::size_t> base(static_cast<std::size_t>(k) + 1, 0);
  for (int l = 0; l < k; ++l) base[l + 1] = base[l] + top[l] + 1;
  std::vector<u64> table(base[k]);
  for (int l = 0; l < k; ++l) {
    table[base[l]] = 1 % p;
    for (Support::Exp d = 1; d <= top[l]; ++d) table[base[l] + d] = mul_mod(table[base[l] + d - 1], x[l], p);
  }
  std::vector<u64> m(s.size());
  for (std::size_t j = 0; j < s.size(); ++j) {
    u64 v = 1 % p;
    for (int l = 0; l < k; ++l)
      if (s[j][l] != 0) v = mul_mod(v, table[base[l] + s[j][l]], p);
    m[j] = v;
  }
  return m;
}

namespace {

bool all_distinct(std::vector<u64> v) {
  std::sort(v.begin(), v.end());
  return std::adjacent_find(v.begin(), v.end()) == v.end();
}

// The black box in calls of at most opts.batch points, counting them; the
// points are made call by call, so that only one call's are held.
struct Calls {
  const PointFunction &f;
  int k, outputs;
  std::size_t batch;
  u64 count = 0;
  // out (outputs words per point) <- f at n points, fill(j, x) writing
  // point j's k coordinates into x, for j = 0, 1, ... in order.
  template <class Fill>
  void run(u64 p, std::size_t n, std::vector<u64> &out, Fill fill) {
    const std::size_t step = std::max<std::size_t>(batch, 1), ku = static_cast<std::size_t>(k);
    out.assign(n * static_cast<std::size_t>(outputs), 0);
    std::vector<u64> points(std::min(n, step) * ku);
    for (std::size_t j = 0; j < n; j += step) {
      const std::size_t m = std::min(step, n - j);
      for (std::size_t i = 0; i < m; ++i) fill(j + i, points.data() + i * ku);
      f(p, std::span<const u64>(points).first(m * ku), std::span<u64>(out).subspan(j * outputs, m * outputs));
    }
    count += n;
  }
  void run_at(u64 p, const std::vector<u64> &x, std::vector<u64> &out) {
    run(p, 1, out, [&](std::size_t, u64 *y) { std::copy(x.begin(), x.end(), y); });
  }
};

// Whether every output agrees with f at `checks` fresh uniform points.
bool checks_pass(Calls &calls, const std::vector<SparsePoly> &polys, u64 p, std::mt19937_64 &rng, int checks) {
  const int k = calls.k;
  for (int c = 0; c < checks; ++c) {
    std::vector<u64> x(static_cast<std::size_t>(k)), out;
    for (auto &v : x) v = uniform(rng, 0, p - 1);
    calls.run_at(p, x, out);
    for (std::size_t o = 0; o < polys.size(); ++o)
      if (sparse_eval(polys[o], x, p) != out[o]) return false;
  }
  return true;
}

// Random residues for variables 0..v-1 (1 above) whose monomial values are
// distinct within every support; empty when kRedraws draws all collide.
std::vector<std::vector<u64>> distinct_values(const std::vector<const Support *> &supports, int k, int v, u64 p,
                                              std::mt19937_64 &rng, std::vector<u64> &alpha) {
  for (int draw = 0; draw < kRedraws; ++draw) {
    alpha.assign(static_cast<std::size_t>(k), 1 % p);
    for (int l = 0; l < v; ++l) alpha[l] = uniform(rng, 1, p - 1);
    std::vector<std::vector<u64>> m;
    bool ok = true;
    for (const Support *s : supports) {
      m.push_back(monomial_values(*s, alpha, p));
      if (!all_distinct(m.back())) {
        ok = false;
        break;
      }
    }
    if (ok) return m;
  }
  return {};
}

// c[s*t + j] <- coefficient j of the side s from its values at the powers
// e < t; vals[(s*stride + e)*outputs + o] holds output o's values. With
// threads > 1 the sides in as many groups side by side, each solved on its
// own (the solution is unique: the same words in any grouping).
std::vector<u64> solve_sides(const std::vector<u64> &m, const std::vector<u64> &vals, std::size_t sides,
                             std::size_t stride, int outputs, int o, u64 p, int threads) {
  const std::size_t t = m.size();
  std::vector<u64> rhs(sides * t), c(sides * t);
  for (std::size_t s = 0; s < sides; ++s)
    for (std::size_t e = 0; e < t; ++e) rhs[s * t + e] = vals[(s * stride + e) * outputs + o];
  const std::size_t groups = std::min<std::size_t>(sides, static_cast<std::size_t>(std::max(threads, 1)));
  const auto solve = [&](std::size_t g) {
    const std::size_t a = sides * g / groups, b = sides * (g + 1) / groups;
    if (a < b)
      solveVandermondeTBatch64s(m.data(), rhs.data() + a * t, static_cast<int64_t>(t), static_cast<int64_t>(b - a),
                                c.data() + a * t, p);
  };
  if (groups <= 1 || t < kParallelTerms) {
    solveVandermondeTBatch64s(m.data(), rhs.data(), static_cast<int64_t>(t), static_cast<int64_t>(sides), c.data(),
                              p);
    return c;
  }
  std::vector<std::thread> pool;
  for (std::size_t g = 1; g < groups; ++g) pool.emplace_back(solve, g);
  solve(0);
  for (std::thread &th : pool) th.join();
  return c;
}

// sum_j c[j] m[j]^e mod p.
u64 power_sum(const u64 *c, const std::vector<u64> &m, u64 e, u64 p) {
  u64 v = 0;
  for (std::size_t j = 0; j < m.size(); ++j) v = add_mod(v, mul_mod(c[j], pow_mod(m[j], e, p), p), p);
  return v;
}

struct Attempt {
  std::vector<SparsePoly> polys;
  std::string failure;  // empty on success
};

// One run of Zippel's scheme with fresh random choices.
Attempt zippel(Calls &calls, const SparseBounds &bounds, u64 p, std::mt19937_64 &rng, const SparseOptions &opts) {
  const int k = calls.k, outputs = calls.outputs;
  Attempt a;
  // The anchor: variables not yet added take these values.
  std::vector<u64> anchor(static_cast<std::size_t>(k));
  for (auto &c : anchor) c = uniform(rng, 0, p - 1);
  std::vector<u64> out;
  calls.run_at(p, anchor, out);
  a.polys.assign(static_cast<std::size_t>(outputs), SparsePoly{Support(k), {}});
  const std::vector<Support::Exp> zero(static_cast<std::size_t>(k), 0);
  for (int o = 0; o < outputs; ++o)
    if (out[o] != 0) {
      a.polys[o].support.push(zero);
      a.polys[o].coef.push_back(out[o]);
    }

  for (int v = 0; v < k; ++v) {
    const i64 D = std::min(bounds.degree[v], bounds.total);
    if (D <= 0) continue;
    if (static_cast<u64>(D) >= p) {
      a.failure = "the prime is too small for the degree bounds";
      return a;
    }
    // D + 1 distinct values of x_v; the first is the anchor's, whose
    // coefficients the previous step found.
    std::vector<u64> b{anchor[v]};
    while (b.size() < static_cast<std::size_t>(D) + 1) {
      const u64 x = uniform(rng, 0, p - 1);
      if (std::find(b.begin(), b.end(), x) == b.end()) b.push_back(x);
    }
    std::vector<const Support *> supports;
    std::size_t T = 0;
    for (const auto &f : a.polys) {
      supports.push_back(&f.support);
      T = std::max(T, f.support.size());
    }
    std::vector<u64> alpha;
    const auto m = distinct_values(supports, k, v, p, rng, alpha);
    if (m.empty()) {
      a.failure = "the values of the monomials collide";
      return a;
    }
    // Points (alpha^e, b_s, anchor) for s = 1..D, e = 0..T: the powers
    // below t find the coefficients, power t checks them.
    const std::size_t stride = T + 1, sides = static_cast<std::size_t>(D);
    std::vector<u64> pw(static_cast<std::size_t>(v));
    calls.run(p, sides * stride, out, [&](std::size_t j, u64 *x) {
      if (j % stride == 0) std::fill(pw.begin(), pw.end(), 1 % p);
      for (int l = 0; l < v; ++l) {
        x[l] = pw[l];
        pw[l] = mul_mod(pw[l], alpha[l], p);
      }
      x[v] = b[j / stride + 1];
      for (int l = v + 1; l < k; ++l) x[l] = anchor[l];
    });

    std::vector<u64> q(b.size());
    NewtonInverses(b.data(), static_cast<int64_t>(b.size()), q.data(), p);
    for (int o = 0; o < outputs; ++o) {
      SparsePoly &f = a.polys[o];
      const std::size_t t = f.support.size();
      if (t == 0) {
        for (std::size_t s = 0; s < sides && opts.step_checks; ++s)
          if (out[s * stride * outputs + o] != 0) {
            a.failure = "a term outside the support";
            return a;
          }
        continue;
      }
      const auto c = solve_sides(m[o], out, sides, stride, outputs, o, p, opts.threads);
      if (opts.step_checks)
        for (std::size_t s = 0; s < sides; ++s)
          if (power_sum(&c[s * t], m[o], t, p) != out[(s * stride + t) * outputs + o]) {
            a.failure = "a term outside the support";
            return a;
          }
      // Each coefficient as a polynomial in x_v through its D + 1 values. The
      // terms stay in lexicographic order: the old ones were, and x_v's
      // exponents come in increasing order after them.
      SparsePoly g{Support(k), {}};
      std::vector<u64> y(b.size()), poly(b.size());
      std::vector<Support::Exp> e(static_cast<std::size_t>(k));
      for (std::size_t j = 0; j < t; ++j) {
        y[0] = f.coef[j];
        for (std::size_t s = 0; s < sides; ++s) y[s + 1] = c[s * t + j];
        const i64 deg = NewtonInterp4(b.data(), y.data(), q.data(), static_cast<int64_t>(b.size()), poly.data(), p);
        const auto ej = f.support[j];
        std::copy(ej.begin(), ej.end(), e.begin());
        const i64 used = std::accumulate(ej.begin(), ej.end(), i64{0});
        for (i64 d = 0; d <= deg; ++d) {
          if (poly[d] == 0) continue;
          if (used + d > bounds.total) {
            a.failure = "a term beyond the degree bounds";
            return a;
          }
          e[v] = static_cast<Support::Exp>(d);
          g.support.push(e);
          g.coef.push_back(poly[d]);
        }
      }
      f = std::move(g);
    }
  }
  if (!checks_pass(calls, a.polys, p, rng, opts.checks)) a.failure = "a check at a random point disagrees";
  return a;
}

}  // namespace

u64 sparse_eval(const SparsePoly &f, std::span<const u64> x, u64 p) {
  const auto m = monomial_values(f.support, x, p);
  u64 v = 0;
  for (std::size_t j = 0; j < m.size(); ++j) v = add_mod(v, mul_mod(f.coef[j], m[j], p), p);
  return v;
}

SparseResult sparse_discover(const PointFunction &f, int k, int outputs, const SparseBounds &bounds, u64 p,
                             std::mt19937_64 &rng, const SparseOptions &opts) {
  Calls calls{f, k, outputs, opts.batch};
  SparseResult r;
  for (r.attempts = 1; r.attempts <= std::max(opts.attempts, 1); ++r.attempts) {
    Attempt a = zippel(calls, bounds, p, rng, opts);
    if (a.failure.empty()) {
      r.ok = true;
      r.polys = std::move(a.polys);
      break;
    }
    r.failure = std::move(a.failure);
  }
  r.attempts = std::min(r.attempts, std::max(opts.attempts, 1));
  r.evaluations = calls.count;
  return r;
}

SparseResult sparse_coefficients(const PointFunction &f, int k, int outputs, const std::vector<Support> &supports,
                                 u64 p, std::mt19937_64 &rng, const SparseOptions &opts) {
  Calls calls{f, k, outputs, opts.batch};
  SparseResult r;
  r.attempts = 1;
  std::vector<u64> alpha;
  std::vector<const Support *> each;
  for (const auto &s : supports) each.push_back(&s);
  const auto m = distinct_values(each, k, k, p, rng, alpha);
  if (m.empty()) {
    r.failure = "the values of the monomials collide";
    return r;
  }
  std::size_t T = 0;
  for (const auto &s : supports) T = std::max(T, s.size());
  std::vector<u64> out, pw(static_cast<std::size_t>(k), 1 % p);
  calls.run(p, T, out, [&](std::size_t, u64 *x) {
    for (int l = 0; l < k; ++l) {
      x[l] = pw[l];
      pw[l] = mul_mod(pw[l], alpha[l], p);
    }
  });
  for (int o = 0; o < outputs; ++o) {
    const std::size_t t = supports[o].size();
    const auto c = t == 0 ? std::vector<u64>{} : solve_sides(m[o], out, 1, T, outputs, o, p, 1);
    // Coefficients zero modulo this prime stay as terms of the support.
    r.polys.push_back(SparsePoly{supports[o], c});
  }
  r.ok = checks_pass(calls, r.polys, p, rng, opts.checks);
  if (!r.ok) r.failure = "a check at a random point disagrees";
  r.evaluations = calls.count;
  return r;
}

u64 sparse_discover_points(const SparseBounds &bounds, u64 terms, int checks) {
  u64 n = 1 + static_cast<u64>(std::max(checks, 0));
  for (i64 d : bounds.degree) n += static_cast<u64>(std::max<i64>(std::min(d, bounds.total), 0)) * (terms + 1);
  return n;
}

double sparse_failure_bound(i64 total, u64 p, int checks) {
  const double q = std::min(1.0, static_cast<double>(std::max<i64>(total, 0)) / static_cast<double>(p));
  return std::pow(q, std::max(checks, 0));
}

}  // namespace moddet::solve
