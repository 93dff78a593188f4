// The sparse scheme: a support found once modulo one prime, then for every
// prime t evaluations at the powers 0 .. t-1 of a random point and one
// transposed Vandermonde solve per output. Probabilistic: a support missing a
// term (one whose coefficient the discovery's prime divides, or one a check
// failed to see) gives a wrong result, which the certificate refuses.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "solve/base/primes.hpp"
#include "solve/base/status.hpp"
#include "solve/families/problem.hpp"
#include "solve/interpolation/scheme.hpp"
#include "solve/interpolation/sparse_interp.hpp"

namespace moddet::solve {

class SparseScheme final : public Scheme {
 public:
  // The terms of every output within support; seed draws each prime's point.
  SparseScheme(Support support, u64 seed);

  std::string_view name() const override { return "sparse"; }
  std::size_t dimension() const override { return static_cast<std::size_t>(support_.vars()); }
  i64 size() const override { return static_cast<i64>(support_.size()); }
  void points(u64 p, i64 first, i64 count, std::span<u64> out) const override;
  void exponents(i64 index, std::span<int> out) const override;
  // The points are powers of a random point: no range to stay off.
  u64 top_point() const override { return 0; }
  void reconstruct(u64 p, std::span<u64> values, Parallel *par) const override;
  void hash(Hasher &h) const override;

  const Support &support() const { return support_; }
  // Whether p has a point whose monomial values are distinct (every prime
  // near 2^63 has; a small modulus may not). Thread-safe, like all of it.
  bool usable(u64 p) const { return node(p) != nullptr; }

 private:
  struct Node {
    std::vector<u64> ratio;  // the point: coordinate v of evaluation k is ratio[v]^k
    std::vector<u64> value;  // each monomial at the point, distinct
  };
  const Node *node(u64 p) const;

  Support support_;
  u64 seed_;
  mutable std::mutex mutex_;
  mutable std::map<u64, std::unique_ptr<Node>> nodes_;  // by prime; null: none found
};

// The union of the outputs' supports, in the order of the first output's terms
// and then each further output's new ones.
Support support_union(const std::vector<SparsePoly> &polys, int k);

struct Discovered {
  Support support;
  u64 evaluations;  // the black-box points it took, checks included
};

// The support of every output of box modulo p by Zippel's scheme with random
// choices from seed; its black-box points split over threads. Fails with the
// discovery's last reason.
Result<Discovered> discover_support(const BlackBox &box, u64 p, u64 seed, int threads);

// The checks the discovery runs at random points before it accepts a support.
inline constexpr int kDiscoveryChecks = 2;

}  // namespace moddet::solve
