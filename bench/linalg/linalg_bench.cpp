// Dense determinant and the two symmetric Toeplitz determinants at
// p = 2^63 - 25. det64s works in place, so its timing includes the copy of the
// input, which BM_matrix_copy times alone. The counters give the time per
// elementary update: n^3/3 for elimination, (n+1)^2 for the recurrence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "linalg/det_kernels.hpp"
#include "moddet.h"

namespace {

constexpr UINT64 kP63 = 9223372036854775783u;
using Vec = std::vector<UINT64>;

const Vec& random_residues(size_t len) {
  static std::map<size_t, Vec> cache;
  auto it = cache.find(len);
  if (it == cache.end()) {
    std::mt19937_64 gen(0x5eed + len);
    Vec v(len);
    for (auto& x : v) x = gen() % kP63;
    it = cache.emplace(len, std::move(v)).first;
  }
  return it->second;
}

// Seconds per update, printed with an SI prefix (n = nanoseconds).
benchmark::Counter per_update(double updates) {
  return benchmark::Counter(updates, benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

double cube_third(int64_t n) { return static_cast<double>(n) * n * n / 3.0; }

void BM_matrix_copy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Vec& in = random_residues(static_cast<size_t>(n) * n);
  Vec work(in.size());
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), work.begin());
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_update"] = per_update(cube_third(n));
}
BENCHMARK(BM_matrix_copy)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_det64s(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Vec& in = random_residues(static_cast<size_t>(n) * n);
  Vec work(in.size());
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), work.begin());
    benchmark::DoNotOptimize(det64s(work.data(), n, kP63));
  }
  state.counters["per_update"] = per_update(cube_third(n));
}
BENCHMARK(BM_det64s)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// The column-by-column elimination that det64s's blocked kernel replaces.
void BM_det_elim(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Vec& in = random_residues(static_cast<size_t>(n) * n);
  Vec work(in.size());
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), work.begin());
    benchmark::DoNotOptimize(moddet::detail::det_elim(work.data(), n, kP63));
  }
  state.counters["per_update"] = per_update(cube_third(n));
}
BENCHMARK(BM_det_elim)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_tdet64s(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const Vec& t = random_residues(static_cast<size_t>(order));
  Vec W(static_cast<size_t>(order) * order);
  for (auto _ : state) benchmark::DoNotOptimize(tdet64s(t.data(), order, kP63, W.data()));
  state.counters["per_update"] = per_update(cube_third(order));
}
BENCHMARK(BM_tdet64s)
    ->RangeMultiplier(2)
    ->Range(64, 2048)
    ->Unit(benchmark::kMillisecond);

void BM_detBareissSymmetric(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const Vec& t = random_residues(static_cast<size_t>(order));
  for (auto _ : state) benchmark::DoNotOptimize(detBareissSymmetric(t.data(), order - 1, kP63));
  state.counters["per_update"] = per_update(static_cast<double>(order) * order);
}
BENCHMARK(BM_detBareissSymmetric)
    ->RangeMultiplier(2)
    ->Range(64, 2048)
    ->Unit(benchmark::kMillisecond);

// Baseline for the choice of product: the same recurrence with every product
// by division (fast path only; the inputs have no zero pivot).
UINT64 bareiss_by_division(const UINT64* t, int n, UINT64 p) {
  using namespace moddet::detail;
  const size_t N = static_cast<size_t>(n);
  u64* R = alloc_words(2 * N + 1);
  u64* S = alloc_words(2 * N + 1);
  u64* Q = alloc_words(N + 1);
  for (size_t m = 0; m <= 2 * N; ++m) R[m] = t[m < N ? N - m : m - N];
  Q[0] = inv_mod(t[0], p);
  u64 h = t[0];
  for (size_t k = 1; k < N; ++k) {
    const u64 mu = mul_mod_div(R[N + k], Q[k - 1], p);
    for (size_t m = k; m <= N; ++m) S[m] = sub_mod(R[m], mul_mod_div(R[2 * N + k - m], mu, p), p);
    Q[k] = inv_mod(S[N], p);
    h = mul_mod_div(h, S[N], p);
    for (size_t m = N + k + 1; m <= 2 * N; ++m)
      S[m] = sub_mod(R[m], mul_mod_div(R[2 * N + k - m], mu, p), p);
    std::swap(R, S);
  }
  u64 det = h;
  if (N >= 1)
    det = mul_mod_div(
        sub_mod(R[N], mul_mod_div(mul_mod_div(R[2 * N], Q[N - 1], p), R[2 * N], p), p), h, p);
  free_words(R);
  free_words(S);
  free_words(Q);
  return det;
}

void BM_detBareissSymmetric_division(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const Vec& t = random_residues(static_cast<size_t>(order));
  if (bareiss_by_division(t.data(), order - 1, kP63) != detBareissSymmetric(t.data(), order - 1, kP63)) {
    state.SkipWithError("division baseline disagrees");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bareiss_by_division(t.data(), order - 1, kP63));
  state.counters["per_update"] = per_update(static_cast<double>(order) * order);
}
BENCHMARK(BM_detBareissSymmetric_division)
    ->RangeMultiplier(2)
    ->Range(64, 2048)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
