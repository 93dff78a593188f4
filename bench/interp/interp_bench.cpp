// The black-box pipeline and Newton interpolation modulo 2^63 - 25.
//   BM_pipeline      callBB ((d+1)^2 symmetric Toeplitz determinants of order m,
//                    O(d^2 m^2)), NewtonInverses, interp2var2 in one run, with the
//                    share of each phase as counters
//   BM_interp2var2   in place on a (d+1) x (d+1) grid: O(d^3); BM_grid_copy is the
//                    copy of its input alone, the baseline
//   BM_NewtonInterp4 n points, table made once outside the loop: O(n^2)
//   BM_NewtonInverses the table itself: O(n^2) products and n inversions
//   BM_interpTree64s  n points, no table: the same result, subproduct tree from
//                    128 points
//   BM_interp2varTree64s the grid of BM_interp2var2 without a table, one tree
//                    per pass for large grids
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "moddet.h"

namespace {

using Vec = std::vector<UINT64>;
constexpr UINT64 kP63 = 9223372036854775783u;

struct GridInput {
  Vec g, X, Q;
  int m;
  std::int64_t d;
};

// A random generator of order m with its variables at positions 2 and 3, so
// that both have degree bound m; the grid uses bounds d <= m and points 0..d.
GridInput grid_input(int m, std::int64_t d) {
  GridInput in{Vec(static_cast<size_t>(m)), Vec(static_cast<size_t>(d) + 1), Vec(static_cast<size_t>(d) + 1),
               m, d};
  std::mt19937_64 gen(static_cast<std::uint64_t>(m) * 1000 + static_cast<std::uint64_t>(d));
  for (auto &e : in.g) e = gen() % kP63;
  for (size_t i = 0; i < in.X.size(); ++i) in.X[i] = i;
  NewtonInverses(in.X.data(), d + 1, in.Q.data(), kP63);
  return in;
}

void grid_args(benchmark::internal::Benchmark *b) {
  for (int m : {32, 64, 128, 256})
    for (int d : {8, 16, 32, 64}) b->Args({m, d});
}

// Values of the grid for the interpolation benchmarks: any words below p do.
Vec grid_values(std::int64_t d) {
  Vec V(static_cast<size_t>((d + 1) * (d + 1)));
  std::mt19937_64 gen(static_cast<std::uint64_t>(d));
  for (auto &v : V) v = gen() % kP63;
  return V;
}

void BM_grid_copy(benchmark::State &state) {
  const std::int64_t d = state.range(0);
  const Vec V0 = grid_values(d);
  Vec V(V0.size());
  for (auto _ : state) {
    V = V0;
    benchmark::DoNotOptimize(V.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_grid_copy)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMicrosecond);

void BM_interp2var2(benchmark::State &state) {
  const std::int64_t d = state.range(0);
  const auto in = grid_input(8, d);
  const Vec V0 = grid_values(d);
  Vec V(V0.size());
  for (auto _ : state) {
    V = V0;
    interp2var2(0, 0, d, d, d, in.X.data(), in.Q.data(), V.data(), kP63);
    benchmark::DoNotOptimize(V.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(d + 1);
}
BENCHMARK(BM_interp2var2)
    ->RangeMultiplier(2)
    ->Range(8, 64)
    ->Arg(128)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);

void BM_interp2varTree64s(benchmark::State &state) {
  const std::int64_t d = state.range(0);
  const auto in = grid_input(8, d);
  const Vec V0 = grid_values(d);
  Vec V(V0.size());
  for (auto _ : state) {
    V = V0;
    interp2varTree64s(d, d, in.X.data(), V.data(), kP63);
    benchmark::DoNotOptimize(V.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_interp2varTree64s)
    ->RangeMultiplier(2)
    ->Range(8, 64)
    ->Arg(128)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);

void BM_pipeline(benchmark::State &state) {
  const auto in = grid_input(static_cast<int>(state.range(0)), state.range(1));
  Vec V(static_cast<size_t>((in.d + 1) * (in.d + 1))), Q(in.X.size());
  double eval = 0, inv = 0, interp = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = clock::now();
    callBB(in.g.data(), in.m, 2, 3, in.d, in.d, in.X.data(), V.data(), kP63, 0);
    auto t1 = clock::now();
    NewtonInverses(in.X.data(), in.d + 1, Q.data(), kP63);
    auto t2 = clock::now();
    interp2var2(0, 0, in.d, in.d, in.d, in.X.data(), Q.data(), V.data(), kP63);
    auto t3 = clock::now();
    benchmark::DoNotOptimize(V.data());
    benchmark::ClobberMemory();
    eval += std::chrono::duration<double>(t1 - t0).count();
    inv += std::chrono::duration<double>(t2 - t1).count();
    interp += std::chrono::duration<double>(t3 - t2).count();
  }
  const double total = eval + inv + interp;
  state.counters["callBB_%"] = 100 * eval / total;
  state.counters["inverses_%"] = 100 * inv / total;
  state.counters["interp_%"] = 100 * interp / total;
  state.counters["dets"] = benchmark::Counter(
      static_cast<double>(V.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_pipeline)->Apply(grid_args)->Unit(benchmark::kMillisecond);

struct NewtonInput {
  Vec x, y, q, c;
};

NewtonInput newton_input(std::int64_t n) {
  NewtonInput in{Vec(static_cast<size_t>(n)), Vec(static_cast<size_t>(n)), Vec(static_cast<size_t>(n)),
                 Vec(static_cast<size_t>(n))};
  std::mt19937_64 gen(static_cast<std::uint64_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    in.x[i] = kP63 - 1 - 3 * static_cast<UINT64>(i);  // distinct, near p
    in.y[i] = gen() % kP63;
  }
  NewtonInverses(in.x.data(), n, in.q.data(), kP63);
  return in;
}

void newton_args(benchmark::internal::Benchmark *b) {
  for (int n : {100, 250, 500, 1000, 2000, 4000}) b->Arg(n);
}

void BM_NewtonInterp4(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  auto in = newton_input(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(NewtonInterp4(in.x.data(), in.y.data(), in.q.data(), n, in.c.data(), kP63));
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NewtonInterp4)
    ->Apply(newton_args)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNSquared);

void BM_NewtonInverses(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  auto in = newton_input(n);
  for (auto _ : state) {
    NewtonInverses(in.x.data(), n, in.q.data(), kP63);
    benchmark::DoNotOptimize(in.q.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_NewtonInverses)
    ->Apply(newton_args)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oNSquared);

}  // namespace

BENCHMARK_MAIN();

void BM_interpTree64s(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  auto in = newton_input(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(interpTree64s(in.x.data(), in.y.data(), n, in.c.data(), kP63));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_interpTree64s)->Apply(newton_args)->Unit(benchmark::kMicrosecond);
