// The symmetric Toeplitz determinant at p = 2^63 - 25 (and, for the AVX2
// form's floating-point reduction, 2^50 - 27), order m: the batched
// recurrence (each form forced, k lanes) against detBareissSymmetric one
// point at a time; 1 to 7 lanes all together against one at a time and the
// choice between them; and detSymmetricToeplitz against both paths of
// detBareissSymmetric and the dense tdet64s. per_update is the time per
// point divided by m^2.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_util.hpp"
#include "linalg/bareiss_batch.hpp"
#include "moddet.h"

namespace {

using namespace moddet::detail;
using moddet_bench::kP63;

// k generators of the given order, interleaved; lane 0 first; the first
// zero_head entries of every lane zero.
std::vector<UINT64> batch(int order, int k, int zero_head) {
  // The seed depends on order and k but not on the kernel or zero_head. Every form timed at the
  // same size therefore sees the same numbers, and a run with zeroed leading entries differs from
  // the plain one only in those entries.
  std::mt19937_64 gen(0xba7c + static_cast<unsigned>(order) * 131u + static_cast<unsigned>(k));
  std::vector<UINT64> T(static_cast<size_t>(order) * static_cast<size_t>(k));
  for (auto &x : T) x = gen() % kP63;
  // Entry i of lane l sits at i * k + l. With k = 8, entry 1 of lane 3 is T[11], and zero_head = 2
  // clears T[0] to T[15].
  for (int i = 0; i < zero_head && i < order; ++i)
    for (int l = 0; l < k; ++l) T[static_cast<size_t>(i * k + l)] = 0;
  return T;
}

// One iteration handles all the points, so the divisor is order squared times points. This makes a
// batch of k lanes directly comparable with a single-point run: order 64 with k = 8 counts 64 * 64
// * 8 = 32768.
void per_update(benchmark::State &state, int order, int points) {
  moddet_bench::set_per_update(state, static_cast<double>(order) * order * points);
}

constexpr UINT64 kP50 = (UINT64{1} << 50) - 27;

// Common body of the batched benchmarks. The arguments are the order and the lane count; the
// kernel is forced by the caller, while path selects how the lanes are grouped, with Auto leaving
// that choice to the library.
void run_batch(benchmark::State &state, Kernel kernel, int zero_head = 0, BatchPath path = BatchPath::Auto,
               UINT64 p = kP63) {
  const int order = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  std::vector<UINT64> T = batch(order, k, zero_head);
  // The entries were drawn below kP63, so this changes nothing for the default prime but brings
  // them into range for kP50. Entries zeroed by zero_head stay zero.
  for (auto &x : T) x %= p;
  std::vector<UINT64> d(static_cast<size_t>(k));
  for (auto _ : state) {
    // The determinant routine takes the order minus one, so a generator of order entries is passed
    // as order - 1. One result per lane is written to d, which is allocated before the loop and so
    // stays out of the timing.
    det_bareiss_batch_with(T.data(), order - 1, k, p, d.data(), kernel, path);
    benchmark::DoNotOptimize(d.data());
    benchmark::ClobberMemory();
  }
  per_update(state, order, k);
}

void BM_batch_scalar(benchmark::State &state) { run_batch(state, Kernel::Scalar); }
void BM_batch_vector(benchmark::State &state) {
  if (!cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  run_batch(state, Kernel::Vector);
}

// Marks the run as skipped and returns false when the processor lacks the instructions. Callers
// must test the result, because marking alone does not stop them from calling the kernel.
bool has_avx2(benchmark::State &state) {
  if (!cpu_has_avx2()) state.SkipWithError("no AVX2 and FMA on this processor");
  return cpu_has_avx2();
}
void BM_batch_avx2(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2);
}
// Same kernel and shapes as BM_batch_avx2 with only the prime changed, so the gap between the two
// rows shows the effect of the modulus. BM_batch_scalar_p50 is the scalar counterpart at this
// prime.
void BM_batch_avx2_p50(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2, 0, BatchPath::Auto, kP50);
}
void BM_batch_scalar_p50(benchmark::State &state) {
  run_batch(state, Kernel::Scalar, 0, BatchPath::Auto, kP50);
}
// Two leading zeros send every lane to the batched Euclid, so this row measures that route with
// the AVX2 kernel rather than the recurrence.
void BM_batch_avx2_t01zero(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2, 2);
}
void BM_batch_avx2_t01zero_p50(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2, 2, BatchPath::Auto, kP50);
}

// t[0] = 0 in every lane: all start at step 3. t[0] = t[1] = 0: all leave the
// recurrence for the batched Euclid.
void BM_batch_vector_t0zero(benchmark::State &state) {
  if (!cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  run_batch(state, Kernel::Vector, 1);
}
void BM_batch_scalar_t0zero(benchmark::State &state) { run_batch(state, Kernel::Scalar, 1); }
void BM_batch_vector_t01zero(benchmark::State &state) {
  if (!cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  run_batch(state, Kernel::Vector, 2);
}
void BM_batch_scalar_t01zero(benchmark::State &state) { run_batch(state, Kernel::Scalar, 2); }

// A few lanes all together (padded to 8) against one at a time: where the
// batch's choice of path for a short last group comes from.
bool has_ifma(benchmark::State &state) {
  // Works as has_avx2 does: the skip is recorded here, and the caller avoids the vector kernel by
  // testing the returned value.
  if (!cpu_has_ifma()) state.SkipWithError("no AVX-512 IFMA on this processor");
  return cpu_has_ifma();
}
// Wide, Narrow and Auto are run on identical inputs for each order and lane count. Auto should be
// read against the faster of the other two rows to judge whether the library's choice suits this
// machine.
void BM_few_vector_wide(benchmark::State &state) {
  if (has_ifma(state)) run_batch(state, Kernel::Vector, 0, BatchPath::Wide);
}
void BM_few_vector_narrow(benchmark::State &state) {
  if (has_ifma(state)) run_batch(state, Kernel::Vector, 0, BatchPath::Narrow);
}
void BM_few_vector_auto(benchmark::State &state) {
  if (has_ifma(state)) run_batch(state, Kernel::Vector);
}
void BM_few_avx2_wide(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2, 0, BatchPath::Wide);
}
void BM_few_avx2_narrow(benchmark::State &state) {
  if (has_avx2(state)) run_batch(state, Kernel::Avx2, 0, BatchPath::Narrow);
}
void BM_few_scalar_wide(benchmark::State &state) { run_batch(state, Kernel::Scalar, 0, BatchPath::Wide); }
void BM_few_scalar_narrow(benchmark::State &state) { run_batch(state, Kernel::Scalar, 0, BatchPath::Narrow); }
void BM_few_scalar_auto(benchmark::State &state) { run_batch(state, Kernel::Scalar); }

// One generator per call, as callBB evaluates: the baseline of the batch.
template <UINT64 (*Det)(const UINT64 *, int, UINT64)>
void one_at_a_time(benchmark::State &state, int zero_head) {
  // Det is a template argument, so each instantiation calls one fixed function rather than going
  // through a runtime pointer. It must follow the convention of taking the order minus one.
  const int order = static_cast<int>(state.range(0));
  // With one lane the interleaved layout is just the plain generator, since i * 1 + 0 = i, so
  // batch also serves the unbatched routines.
  const std::vector<UINT64> t = batch(order, 1, zero_head);
  for (auto _ : state) benchmark::DoNotOptimize(Det(t.data(), order - 1, kP63));
  per_update(state, order, 1);
}

// The zero_head of 0 leaves the random t[0] in place; the _t0zero variants below pass 1 to force
// it to zero, which changes the path taken.
void BM_detBareissSymmetric(benchmark::State &state) { one_at_a_time<detBareissSymmetric>(state, 0); }
void BM_detSymmetricToeplitz(benchmark::State &state) { one_at_a_time<detSymmetricToeplitz>(state, 0); }
// t[0] = 0: detBareissSymmetric falls back to the dense method.
void BM_detBareissSymmetric_t0zero(benchmark::State &state) { one_at_a_time<detBareissSymmetric>(state, 1); }
void BM_detSymmetricToeplitz_t0zero(benchmark::State &state) {
  one_at_a_time<detSymmetricToeplitz>(state, 1);
}
void BM_tdet64s(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const std::vector<UINT64> t = batch(order, 1, 0);
  // Workspace for the dense method, a full order by order matrix. It is allocated once outside the
  // loop so that allocation is not timed.
  std::vector<UINT64> W(static_cast<size_t>(order) * static_cast<size_t>(order));
  // Unlike the routines run through one_at_a_time, tdet64s takes the order itself, not the order
  // minus one.
  for (auto _ : state) benchmark::DoNotOptimize(tdet64s(t.data(), order, kP63, W.data()));
  per_update(state, order, 1);
}

void orders_and_widths(benchmark::internal::Benchmark *b) {
  for (int order : {32, 64, 128, 256, 512})
    for (int k : {8, 16, 32, 64, 128}) b->Args({order, k});
}
// The same orders as in recommended_widths, so each single-point row has a batched row of equal
// order to be compared with.
void orders(benchmark::internal::Benchmark *b) {
  for (int order : {32, 64, 128, 200, 256, 512}) b->Arg(order);
}

// Lane counts stay below 8, the width to which the wide path pads. At k = 1 that path carries
// seven unused lanes, at k = 7 only one, so the sweep shows where padding starts to pay off.
void few_lanes(benchmark::internal::Benchmark *b) {
  for (int order : {32, 64, 128, 200, 400, 1000})
    for (int k : {1, 2, 3, 4, 5, 6, 7}) b->Args({order, k});
}
BENCHMARK(BM_few_vector_wide)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_vector_narrow)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_vector_auto)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_avx2_wide)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_avx2_narrow)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_scalar_wide)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_scalar_narrow)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_few_scalar_auto)->Apply(few_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_scalar)->Apply(orders_and_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_vector)->Apply(orders_and_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_avx2)->Apply(orders_and_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_avx2_p50)->Apply(orders_and_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_scalar_p50)->Apply(orders_and_widths)->Unit(benchmark::kMicrosecond);
void recommended_widths(benchmark::internal::Benchmark *b) {
  // The library is asked for its preferred lane count, again with the order minus one as argument.
  // The second range value is thus whatever it recommends for that order, not a fixed width.
  for (int order : {32, 64, 128, 200, 256, 512}) b->Args({order, detBareissSymmetricBatchWidth(order - 1)});
}
// BM_batch_vector was already registered with the grid of widths above; this second registration
// adds rows at the recommended widths. An order and width present in both lists is run twice.
BENCHMARK(BM_batch_vector)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_vector_t0zero)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_scalar)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_scalar_t0zero)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_vector_t01zero)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_scalar_t01zero)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_avx2_t01zero)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_batch_avx2_t01zero_p50)->Apply(recommended_widths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_detBareissSymmetric)->Apply(orders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_detSymmetricToeplitz)->Apply(orders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_detBareissSymmetric_t0zero)->Apply(orders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_detSymmetricToeplitz_t0zero)->Apply(orders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tdet64s)->Apply(orders)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
