// The symmetric Toeplitz recurrence at p = 2^63 - 25 with each update kernel
// forced: the scalar loop and AVX-512 IFMA. The counter gives the time per
// (n+1)^2, about one update each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "linalg/bareiss_kernels.hpp"
#include "moddet.h"

namespace {

using namespace moddet::detail;
constexpr UINT64 kP63 = 9223372036854775783u;

std::vector<UINT64> generator(int order) {
  std::mt19937_64 gen(0x70e9 + static_cast<unsigned>(order));
  std::vector<UINT64> t(static_cast<size_t>(order));
  for (auto& x : t) x = gen() % kP63;
  return t;
}

void run(benchmark::State& state, Kernel kernel) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<UINT64> t = generator(n + 1);
  for (auto _ : state) benchmark::DoNotOptimize(det_bareiss_with(t.data(), n, kP63, kernel));
  const double updates = static_cast<double>(n + 1) * (n + 1);
  state.counters["per_update"] = benchmark::Counter(
      updates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_bareiss_scalar(benchmark::State& state) { run(state, Kernel::Scalar); }
void BM_bareiss_vector(benchmark::State& state) {
  if (!cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  run(state, Kernel::Vector);
}

BENCHMARK(BM_bareiss_scalar)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bareiss_vector)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
