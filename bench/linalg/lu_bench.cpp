// The blocked elimination behind det64s with each kernel forced, beside the
// column-by-column elimination, at p = 2^63 - 25 and 2^60 - 93. Every routine
// works in place, so each timing includes the copy of the input, which
// BM_matrix_copy_lu times alone. per_update is the time per n^3/3 updates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "linalg/det_kernels.hpp"
#include "linalg/gemm_kernels.hpp"
#include "moddet.h"

namespace {

namespace md = moddet::detail;
using Vec = std::vector<UINT64>;
// The second benchmark argument is an index into this array, so a report row with p:0 is 2^63 - 25
// and p:1 is 2^60 - 93.
constexpr UINT64 kPrimes[] = {9223372036854775783u /* 2^63-25 */,
                              1152921504606846883u /* 2^60-93 */};

// Returns the same input for a given n and p to every benchmark, so the kernels are compared on
// equal data. The seed is fixed, and the reference stays valid when later sizes are added because
// std::map does not move its elements.
const Vec& residues(int n, UINT64 p) {
  static std::map<std::pair<int, UINT64>, Vec> cache;
  auto it = cache.find({n, p});
  if (it == cache.end()) {
    std::mt19937_64 gen(0x15eedu + static_cast<unsigned>(n) + p % 1000);
    Vec v(static_cast<size_t>(n) * n);
    for (auto& x : v) x = gen() % p;
    it = cache.emplace(std::make_pair(n, p), std::move(v)).first;
  }
  return it->second;
}

void set_counters(benchmark::State& state, int n) {
  // The rate flag multiplies by the iteration count and divides by time; kInvert turns updates per
  // second into seconds per update. For n = 64 one iteration counts as 262144/3, about 87381
  // updates.
  state.counters["per_update"] =
      benchmark::Counter(static_cast<double>(n) * n * n / 3.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename F>
void run(benchmark::State& state, F f) {
  const int n = static_cast<int>(state.range(0));
  const UINT64 p = kPrimes[state.range(1)];
  const Vec& in = residues(n, p);
  Vec work(in.size());
  for (auto _ : state) {
    // The routine overwrites its matrix, so each iteration needs a fresh copy; without it, later
    // iterations would eliminate an already reduced matrix.
    std::copy(in.begin(), in.end(), work.begin());
    benchmark::DoNotOptimize(f(work.data(), n, p));
    benchmark::ClobberMemory();
  }
  set_counters(state, n);
}

// Goes through the same loop with a trivial read in place of the elimination, which gives the copy
// cost to subtract from the other rows.
void BM_matrix_copy_lu(benchmark::State& state) {
  run(state, [](UINT64* a, int, UINT64) { return a[0]; });
}

void BM_det_blocked_scalar(benchmark::State& state) {
  run(state, [](UINT64* a, int n, UINT64 p) {
    return md::det_blocked_with(a, n, p, md::Kernel::Scalar);
  });
}

void BM_det_blocked_ifma(benchmark::State& state) {
  // SkipWithError only marks the run, so the return is needed to keep the forced vector kernel
  // from executing on a processor without these instructions.
  if (!md::cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA");
    return;
  }
  run(state, [](UINT64* a, int n, UINT64 p) {
    return md::det_blocked_with(a, n, p, md::Kernel::Vector);
  });
}

void BM_det_elim(benchmark::State& state) {
  run(state, [](UINT64* a, int n, UINT64 p) { return md::det_elim(a, n, p); });
}

void orders(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "p"});
  for (int64_t p : {0, 1})
    for (int64_t n : {64, 128, 256, 512, 1024}) b->Args({n, p});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_matrix_copy_lu)->Apply(orders);
BENCHMARK(BM_det_blocked_scalar)->Apply(orders);
BENCHMARK(BM_det_blocked_ifma)->Apply(orders);
BENCHMARK(BM_det_elim)->Apply(orders);

}  // namespace

BENCHMARK_MAIN();
