/*
 * Evaluates polynomials at the powers of one random point per prime and recovers their
 * coefficients on a fixed support by a transposed Vandermonde solve. The point and its monomial
 * values are drawn on a prime's first use and kept, so points and reconstruct work from the same
 * node. discover_support finds the monomials beforehand modulo one prime and merges those of all
 * outputs into one support.
 */
#include "solve/interpolation/sparse_scheme.hpp"

#include <algorithm>
#include <cassert>
#include <set>
#include <thread>

#include "moddet.h"

namespace moddet::solve {

namespace {

// Draws of a prime's point before giving up: near 2^63 a collision among t
// monomial values has probability about t^2 / 2^64 per draw.
constexpr int kDraws = 64;

}  // namespace

SparseScheme::SparseScheme(Support support, u64 seed) : support_(std::move(support)), seed_(seed) {}

// The lock is held through the draws, so threads asking for the same prime wait for one node. When
// every draw collides the entry stays null, and later calls return nullptr at once without drawing
// again.
const SparseScheme::Node *SparseScheme::node(u64 p) const {
  std::lock_guard lock(mutex_);
  auto [at, fresh] = nodes_.try_emplace(p);
  if (!fresh) return at->second.get();
  const std::size_t k = dimension();
  // The same point for a prime on every thread, rank and resume.
  std::mt19937_64 gen(mix(seed_ ^ mix(p)));
  auto n = std::make_unique<Node>();
  for (int draw = 0; draw < kDraws && p > 2; ++draw) {
    // Leaves out 0 and 1, whose powers do not vary from exponent 1 on; p > 2 keeps this range
    // non-empty.
    std::uniform_int_distribution<u64> any(2, p - 1);
    n->ratio.assign(k, 0);
    for (u64 &r : n->ratio) r = any(gen);
    n->value = monomial_values(support_, n->ratio, p);
    std::vector<u64> sorted = n->value;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
      at->second = std::move(n);
      return at->second.get();
    }
  }
  return nullptr;
}

void SparseScheme::points(u64 p, i64 first, i64 count, std::span<u64> out) const {
  assert(first >= 0 && first + count <= size());
  const Node *n = node(p);
  assert(n != nullptr);  // make_job checked the primes
  const std::size_t k = dimension();
  std::vector<u64> x(k);
  // Starting at the power first lets any slice be made on its own: with p = 7, ratio 5 and first =
  // 3, the coordinates run 6, 2, ...
  for (std::size_t v = 0; v < k; ++v) x[v] = pow_mod(n->ratio[v], static_cast<u64>(first), p);
  for (i64 e = 0; e < count; ++e)
    for (std::size_t v = 0; v < k; ++v) {
      out[static_cast<std::size_t>(e) * k + v] = x[v];
      x[v] = mul_mod(x[v], n->ratio[v], p);
    }
}

void SparseScheme::exponents(i64 index, std::span<int> out) const {
  const auto e = support_[static_cast<std::size_t>(index)];
  for (std::size_t v = 0; v < e.size(); ++v) out[v] = static_cast<int>(e[v]);
}

void SparseScheme::reconstruct(u64 p, std::span<u64> values, Parallel *) const {
  const Node *n = node(p);
  assert(n != nullptr);
  // The right-hand side is copied because the solution is written over values. Evaluation e is the
  // sum of c[j] * value[j]^e, and distinct value[j] make the solution unique.
  const std::vector<u64> v(values.begin(), values.end());
  solveVandermondeT64s(n->value.data(), v.data(), size(), values.data(), p);
}

void SparseScheme::hash(Hasher &h) const {
  h.add(std::string_view("sparse"));
  h.add(seed_);
  h.add(static_cast<u64>(support_.vars()));
  h.add(support_.size());
  for (std::size_t j = 0; j < support_.size(); ++j)
    for (const Support::Exp e : support_[j]) h.add(e);
}

Support support_union(const std::vector<SparsePoly> &polys, int k) {
  Support all(k);
  std::set<std::vector<Support::Exp>> seen;
  for (const SparsePoly &f : polys)
    for (std::size_t j = 0; j < f.support.size(); ++j) {
      const auto e = f.support[j];
      // Keeps the order of first appearance: supports {1, x} and {x, y} give 1, x, y.
      if (seen.emplace(e.begin(), e.end()).second) all.push(e);
    }
  return all;
}

Result<Discovered> discover_support(const BlackBox &box, u64 p, u64 seed, int threads) {
  const int k = static_cast<int>(box.variables().size());
  const int outputs = box.outputs();
  SparseBounds bounds{{}, box.total_bound()};
  for (const Variable &v : box.variables()) bounds.degree.push_back(v.bound);
  const std::size_t nthreads = static_cast<std::size_t>(std::max(1, threads));
  // Each batch in slices of whole points, one per thread.
  const PointFunction calls = [&](u64 q, std::span<const u64> points, std::span<u64> out) {
    // Without variables points is empty, so the count comes from out.
    const std::size_t n = k == 0 ? out.size() / static_cast<std::size_t>(outputs) : points.size() / static_cast<std::size_t>(k);
    // 100 points on 8 threads make 100 / 64 + 1 = 2 slices, 0..49 and 50..99.
    const std::size_t slices = std::min(nthreads, n / 64 + 1);
    if (slices <= 1 || k == 0) {
      box.evaluate(q, points, out);
      return;
    }
    std::vector<std::thread> pool;
    for (std::size_t s = 0; s < slices; ++s) {
      const std::size_t a = n * s / slices, b = n * (s + 1) / slices;
      pool.emplace_back([&, a, b] {
        box.evaluate(q, points.subspan(a * k, (b - a) * k), out.subspan(a * outputs, (b - a) * outputs));
      });
    }
    for (std::thread &t : pool) t.join();
  };
  std::mt19937_64 rng(seed);
  SparseOptions opts;
  opts.checks = kDiscoveryChecks;
  opts.threads = static_cast<int>(nthreads);
  const SparseResult r = sparse_discover(calls, k, outputs, bounds, p, rng, opts);
  if (!r.ok) return Result<Discovered>::fail("the sparse interpolation found no support modulo " + std::to_string(p) +
                                          ": " + r.failure + " (--interpolation dense always works)");
  return Discovered{support_union(r.polys, k), r.evaluations};
}

}  // namespace moddet::solve
