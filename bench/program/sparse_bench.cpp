// Sparse interpolation of the generic n x n determinant (n^2 variables of
// degree 1, n! terms) modulo one prime: the support discovery, and the
// coefficients at a further prime from the known support, with evaluations
// per term and time per term against the number of terms t. The black box
// alone, timed on the same number of points, is the baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "moddet.h"
#include "solve/interpolation/sparse_interp.hpp"

namespace {

using namespace moddet::solve;

constexpr u64 kP62 = 4611686018427387847u;  // 2^62 - 57
constexpr u64 kP63 = 9223372036854775783u;  // 2^63 - 25
// The program's kind of discovery prime: c 2^32 + 1, its own transform prime.
constexpr u64 kFourier = 4611685941117976577u;

// x_{ij} = point[i*n + j]; det64sBatch over lanes of its best width.
PointFunction generic_det(int n) {
  return [n](u64 p, std::span<const u64> points, std::span<u64> out) {
    const int w = det64sBatchWidth(n);
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<u64> A(nn * static_cast<std::size_t>(w));
    for (std::size_t j0 = 0; j0 < out.size(); j0 += static_cast<std::size_t>(w)) {
      const int k = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(w), out.size() - j0));
      for (int l = 0; l < k; ++l)
        for (std::size_t e = 0; e < nn; ++e) A[e * static_cast<std::size_t>(k) + l] = points[(j0 + l) * nn + e];
      det64sBatch(A.data(), n, k, p, &out[j0]);
    }
  };
}

SparseBounds bounds(int n) { return {std::vector<i64>(static_cast<std::size_t>(n) * n, 1), n}; }

void per_term(benchmark::State &st, double terms, double evals) {
  st.counters["terms"] = terms;
  st.counters["evals/term"] = evals / terms;
  st.counters["per_term"] = benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_sparse_discover(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const PointFunction f = generic_det(n);
  SparseResult r;
  std::mt19937_64 rng(2026);
  for (auto _ : st) {
    r = sparse_discover(f, n * n, 1, bounds(n), kFourier, rng);
    if (!r.ok) st.SkipWithError(r.failure.c_str());
    benchmark::DoNotOptimize(r);
  }
  if (r.ok) per_term(st, static_cast<double>(r.polys[0].coef.size()), static_cast<double>(r.evaluations));
}

void BM_sparse_coefficients(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const PointFunction f = generic_det(n);
  std::mt19937_64 rng(2026);
  const SparseResult found = sparse_discover(f, n * n, 1, bounds(n), kFourier, rng);
  if (!found.ok) {
    st.SkipWithError(found.failure.c_str());
    return;
  }
  const std::vector<Support> supports{found.polys[0].support};
  SparseResult r;
  for (auto _ : st) {
    r = sparse_coefficients(f, n * n, 1, supports, kP62, rng);
    if (!r.ok) st.SkipWithError(r.failure.c_str());
    benchmark::DoNotOptimize(r);
  }
  per_term(st, static_cast<double>(supports[0].size()), static_cast<double>(r.evaluations));
}

// The black box alone at as many random points as the discovery used.
void BM_sparse_blackbox_baseline(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const PointFunction f = generic_det(n);
  std::mt19937_64 rng(2026);
  const SparseResult found = sparse_discover(f, n * n, 1, bounds(n), kFourier, rng);
  const std::size_t count = found.evaluations, nn = static_cast<std::size_t>(n) * n;
  std::vector<u64> points(std::min<std::size_t>(count, 1 << 14) * nn), out(points.size() / nn);
  for (auto &x : points) x = rng() % kP63;
  for (auto _ : st)
    for (std::size_t done = 0; done < count; done += out.size()) {
      f(kP63, points, out);
      benchmark::DoNotOptimize(out.data());
    }
  per_term(st, static_cast<double>(found.polys[0].coef.size()), static_cast<double>(count));
}

}  // namespace

BENCHMARK(BM_sparse_discover)->DenseRange(4, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sparse_coefficients)->DenseRange(4, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sparse_blackbox_baseline)->DenseRange(4, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
