// The subproduct tree's transposed Vandermonde solve against the quadratic
// one, word for word (the solution is unique), at sizes around the leaves,
// the transforms' thresholds and the powers of two, several right-hand
// sides, primes from 2 to just below 2^63 (and primes c 2^k + 1, their own
// transform primes up to 2^k), values biased to the edges (0, 1, p - 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interp/interp.hpp"
#include "moddet.h"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"

namespace {

namespace md = moddet::detail;
using moddet_test::Rng;
using moddet_test::test_seed;
using Vec = std::vector<std::uint64_t>;

TEST(VandermondeTree, EqualsTheQuadraticSolve) {
  const auto seed = test_seed(2605);
  Rng g(seed);
  const std::uint64_t primes[] = {2,          3,          101,        65521,      4294967291u, 4611686018427387847u,
                                  9223372036854775783u, 65537u, 7340033u, 998244353u, 4611685941117976577u};
  const std::size_t sizes[] = {1, 2, 3, 16, 17, 33, 127, 128, 255, 256, 257, 511, 512, 513, 1500, 4100};
  for (const std::uint64_t p : primes)
    for (const std::size_t t : sizes) {
      if (t > p) continue;
      const std::size_t r = t % 2 == 0 ? 3 : 1;
      const Vec m = moddet_test::poly::distinct_points(g, t, p);
      Vec v(t * r);
      for (auto &x : v) x = g.edgy(p);
      Vec tree(t * r), quad(t * r);
      md::vandermonde_t_tree(m.data(), v.data(), static_cast<std::int64_t>(t), static_cast<std::int64_t>(r),
                             tree.data(), p);
      md::vandermonde_t_quadratic(m.data(), v.data(), static_cast<std::int64_t>(t), static_cast<std::int64_t>(r),
                                  quad.data(), p);
      EXPECT_EQ(tree, quad) << "seed " << seed << " p " << p << " t " << t << " r " << r;
    }
}

}  // namespace
