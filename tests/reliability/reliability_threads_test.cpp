// Concurrency: the library keeps no state, so eight threads running the
// determinant, interpolation and pipeline routines at once on their own
// arrays must get exactly the single-threaded results. The test is also run
// under ThreadSanitizer, which reports any shared write.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "moddet.h"
#include "support/rng.hpp"

namespace {

using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::test_seed;

constexpr int kThreads = 8;
constexpr int kRounds = 10;

// One thread's inputs; run() writes only its own copies and returns every
// result as one vector of words.
struct Work {
  UINT64 p = 0, small_p = 0;
  std::vector<std::vector<UINT64>> dense;  // matrices of order dense_n
  int dense_n = 0;
  std::vector<std::vector<UINT64>> toeplitz;  // generators, many zeros mod small_p
  std::vector<UINT64> x, y;                   // interpolation points and values
  std::vector<UINT64> g;                      // pipeline generator
  int i1 = 0, i2 = 0;
  std::int64_t nx = 0, ny = 0;

  explicit Work(std::uint64_t seed) {
    Rng rng(seed);
    p = kPrimes[8 + rng.below(4)];
    small_p = kPrimes[1 + rng.below(4)];  // 3, 5, 7 or 11: zero pivots are common
    dense_n = 6 + static_cast<int>(rng.below(5));
    for (int k = 0; k < 4; ++k) {
      std::vector<UINT64> a(static_cast<std::size_t>(dense_n * dense_n));
      for (auto &e : a) e = rng.below(3) == 0 ? 0 : rng.edgy(p);
      dense.push_back(a);
    }
    for (int k = 0; k < 12; ++k) {
      std::vector<UINT64> t(1 + rng.below(10));
      for (auto &e : t) e = rng.below(3) == 0 ? 0 : rng.below(small_p);
      toeplitz.push_back(t);
    }
    // Enough distinct points for the grid below, whose bounds reach 12.
    const std::size_t npts = 14 + rng.below(6);
    while (x.size() < npts) {
      UINT64 xi = rng.edgy(p);
      bool fresh = true;
      for (UINT64 e : x) fresh = fresh && e != xi;
      if (!fresh) continue;
      x.push_back(xi);
      y.push_back(rng.edgy(p));
    }
    const int m = 4 + static_cast<int>(rng.below(3));
    for (int k = 0; k < m; ++k) g.push_back(rng.below(p));
    i1 = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(m)));
    i2 = 1 + static_cast<int>(rng.below(static_cast<std::uint64_t>(m)));
    nx = static_cast<std::int64_t>(2 * m);
    ny = static_cast<std::int64_t>(2 * m);
  }

  std::vector<UINT64> run() const {
    std::vector<UINT64> out;
    for (const auto &a0 : dense) {
      std::vector<UINT64> a = a0;
      out.push_back(det64s(a.data(), dense_n, p));
      out.insert(out.end(), a.begin(), a.end());  // the elimination's end state
    }
    // The same matrices as one interleaved batch.
    const std::size_t k = dense.size(), nn = dense[0].size();
    std::vector<UINT64> batch(nn * k), dets(k);
    for (std::size_t l = 0; l < k; ++l)
      for (std::size_t e = 0; e < nn; ++e) batch[e * k + l] = dense[l][e];
    det64sBatch(batch.data(), dense_n, static_cast<int>(k), p, dets.data());
    out.insert(out.end(), dets.begin(), dets.end());
    out.insert(out.end(), batch.begin(), batch.end());
    for (const auto &t : toeplitz) {
      const int n = static_cast<int>(t.size());
      std::vector<UINT64> W(t.size() * t.size());
      out.push_back(tdet64s(t.data(), n, small_p, W.data()));
      out.push_back(detBareissSymmetric(t.data(), n - 1, small_p));
      // The same generator modulo the large prime takes the fast path.
      out.push_back(detBareissSymmetric(t.data(), n - 1, p));
    }
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    std::vector<UINT64> q(x.size()), c(x.size());
    NewtonInverses(x.data(), n, q.data(), p);
    const std::int64_t d = NewtonInterp4(x.data(), y.data(), q.data(), n, c.data(), p);
    out.push_back(static_cast<UINT64>(d));
    out.insert(out.end(), c.begin(), c.end());
    const RECIP R = recip1(p);
    for (UINT64 xi : x) out.push_back(poleval(c.data(), d, xi, p, R));

    // The pipeline: grid of determinants, then the coefficients.
    const std::size_t cells = static_cast<std::size_t>((nx + 1) * (ny + 1));
    std::vector<UINT64> v(cells);
    const std::int64_t tally =
        callBB(g.data(), static_cast<int>(g.size()), i1, i2, nx, ny, x.data(), v.data(), p, 5);
    out.push_back(static_cast<UINT64>(tally));
    out.insert(out.end(), v.begin(), v.end());
    interp2var2(0, 0, nx, ny, nx > ny ? nx : ny, x.data(), q.data(), v.data(), p);
    out.insert(out.end(), v.begin(), v.end());
    return out;
  }
};

TEST(ReliabilityThreads, EightThreadsMatchSingleThreadedResults) {
  const std::uint64_t seed = test_seed(0x7ead5);
  std::vector<Work> work;
  for (int k = 0; k < kThreads; ++k) work.emplace_back(seed + static_cast<std::uint64_t>(k));
  std::vector<std::vector<UINT64>> want;
  for (const auto &w : work) want.push_back(w.run());

  std::vector<std::vector<std::vector<UINT64>>> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> pool;
  for (int k = 0; k < kThreads; ++k)
    pool.emplace_back([&, k] {
      start.arrive_and_wait();  // all threads inside the library together
      for (int r = 0; r < kRounds; ++r)
        got[static_cast<std::size_t>(k)].push_back(work[static_cast<std::size_t>(k)].run());
    });
  for (auto &t : pool) t.join();

  for (int k = 0; k < kThreads; ++k)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_EQ(got[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)],
                want[static_cast<std::size_t>(k)])
          << "seed " << seed << ", thread " << k << ", round " << r;
}

// All threads on one shared read-only input: reading the same arrays at once
// is allowed too.
TEST(ReliabilityThreads, SharedReadOnlyInputs) {
  const std::uint64_t seed = test_seed(0x5ba7ed);
  const Work w(seed);
  const std::vector<UINT64> want = w.run();
  std::vector<std::vector<UINT64>> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> pool;
  for (int k = 0; k < kThreads; ++k)
    pool.emplace_back([&, k] {
      start.arrive_and_wait();
      got[static_cast<std::size_t>(k)] = w.run();
    });
  for (auto &t : pool) t.join();
  for (int k = 0; k < kThreads; ++k)
    EXPECT_EQ(got[static_cast<std::size_t>(k)], want) << "seed " << seed << ", thread " << k;
}

}  // namespace
