// Sparse interpolation of a black box by Zippel's variable-by-variable
// scheme: the supports (one per output) and coefficients modulo one prime
// from random evaluations, then for every further prime the coefficients of
// known supports from one evaluation per term. Probabilistic: a result is
// returned only after it agreed with the black box at fresh random points,
// and sparse_failure_bound says how likely a wrong one is to pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "solve/base/modular.hpp"

namespace moddet::solve {

// Exponent vectors of k variables, stored flat: monomial j is
// e[j*k .. j*k + k-1].
class Support {
 public:
  using Exp = std::uint32_t;
  explicit Support(int k = 0) : k_(k) {}
  int vars() const { return k_; }
  std::size_t size() const { return count_; }
  std::span<const Exp> operator[](std::size_t j) const {
    return {e_.data() + j * static_cast<std::size_t>(k_), static_cast<std::size_t>(k_)};
  }
  void push(std::span<const Exp> e) {
    e_.insert(e_.end(), e.begin(), e.end());
    ++count_;
  }
  bool operator==(const Support &o) const = default;

 private:
  int k_;
  std::size_t count_ = 0;
  std::vector<Exp> e_;
};

// A polynomial modulo one prime: a coefficient per monomial of the support.
// From sparse_discover: terms in increasing lexicographic order of their
// exponents, none zero; from sparse_coefficients: the given support's order,
// zero where the prime divides a coefficient.
struct SparsePoly {
  Support support;
  std::vector<u64> coef;
};

// out[j*outputs + o] <- output o at point j modulo p, point j at
// points[j*k .. j*k + k-1], for every point handed over. Called with many
// points at once.
using PointFunction = std::function<void(u64 p, std::span<const u64> points, std::span<u64> out)>;

struct SparseBounds {
  std::vector<i64> degree;  // on the degree in each variable (k entries)
  i64 total;                // on the total degree
};

struct SparseOptions {
  int attempts = 3;          // fresh random choices after a failed discovery
  int checks = 2;            // evaluations at fresh random points before success
  bool step_checks = true;   // one more power per value of the new variable (off: a test hook)
  std::size_t batch = 1 << 14;  // points per black-box call, at most
  int threads = 1;              // a step's solves in up to this many groups side by side
};

struct SparseResult {
  bool ok = false;
  std::vector<SparsePoly> polys;  // one per output, when ok
  u64 evaluations = 0;            // black-box points, checks included
  int attempts = 0;
  std::string failure;  // why the last attempt failed, when not ok
};

// The outputs of f, polynomials in k >= 0 variables within the bounds
// (bounds.degree has k entries), modulo the prime p, by Zippel's scheme with
// random choices from rng: variable by variable, min(D_v, total) + 1 values
// of x_v (one of them the previous step's anchor), each with t + 1 points
// at the powers of random values of the earlier variables; a transposed
// Vandermonde solve per value, a Newton interpolation per term. Not
// ok after opts.attempts failures (a check disagreed, the values of the
// monomials collided every time, or p is too small for the bounds).
SparseResult sparse_discover(const PointFunction &f, int k, int outputs, const SparseBounds &bounds, u64 p,
                             std::mt19937_64 &rng, const SparseOptions &opts = {});

// The coefficients of the given supports (outputs of them, in k variables)
// modulo the prime p: evaluations at the first max t powers of one random
// point, whose monomial values are distinct, then one transposed
// Vandermonde solve per output; then opts.checks evaluations at fresh random
// points. Not ok when a check disagrees (a term missing from a support, say
// one whose coefficient the discovery's prime divides) or the values keep
// colliding.
SparseResult sparse_coefficients(const PointFunction &f, int k, int outputs, const std::vector<Support> &supports,
                                 u64 p, std::mt19937_64 &rng, const SparseOptions &opts = {});

// An upper bound on the probability that a wrong result passes `checks`
// evaluations at fresh uniform points modulo p: the difference is a non-zero
// polynomial of total degree <= total, which vanishes at a point with
// probability <= total / p (Schwartz-Zippel), so (total / p)^checks, at most 1.
double sparse_failure_bound(i64 total, u64 p, int checks);

// The most black-box points one successful attempt of sparse_discover uses
// for outputs of at most `terms` terms each: the anchor, (t + 1) per value of
// each variable past the anchor's (t <= terms the support so far), the
// checks. For a plan's estimate; a failed attempt costs at most as much.
u64 sparse_discover_points(const SparseBounds &bounds, u64 terms, int checks);

// m[j] <- x^s[j] mod p, each monomial of s at the point x (k coordinates).
std::vector<u64> monomial_values(const Support &s, std::span<const u64> x, u64 p);

// value of sum_j coef[j] x^support[j] at the point x (k coordinates) mod p.
u64 sparse_eval(const SparsePoly &f, std::span<const u64> x, u64 p);

}  // namespace moddet::solve
