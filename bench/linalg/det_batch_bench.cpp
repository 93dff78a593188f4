// The batched dense determinant against det64s one matrix at a time, on k
// random matrices of order n mod 2^63 - 25: det64sBatch (the kernel the
// processor picks) and each form forced. The work is in place, so every
// iteration copies its input first, the batch and the single matrices
// alike. The scalar forms of both beside them: the machine without IFMA. per_update is the time per n^3/3
// updates of one matrix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_util.hpp"
#include "linalg/det_batch.hpp"
#include "linalg/gemm_kernels.hpp"
#include "moddet.h"

namespace {

namespace md = moddet::detail;
using moddet_bench::kP63;
using moddet_bench::residues;
using moddet_bench::set_per_update;
using Vec = std::vector<UINT64>;

double cube_third(int n) { return static_cast<double>(n) * n * n / 3.0; }

// Arguments n and k.
template <typename F>
void one_at_a_time(benchmark::State &state, F f) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const Vec &in = residues(nn * k, kP63, 0xba7);
  Vec work(nn);
  for (auto _ : state) {
    for (int l = 0; l < k; ++l) {
      std::copy(in.begin() + l * nn, in.begin() + (l + 1) * nn, work.begin());
      benchmark::DoNotOptimize(f(work.data(), n, kP63));
    }
    benchmark::ClobberMemory();
  }
  set_per_update(state, cube_third(n) * k);
}

template <typename F>
void batched(benchmark::State &state, F f, UINT64 p = kP63) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  const Vec &in = residues(static_cast<std::size_t>(n) * n * k, p, 0xba7);
  Vec work(in.size()), d(static_cast<std::size_t>(k));
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), work.begin());
    f(work.data(), n, k, p, d.data());
    benchmark::DoNotOptimize(d.data());
    benchmark::ClobberMemory();
  }
  set_per_update(state, cube_third(n) * k);
}

void BM_det64s(benchmark::State &state) { one_at_a_time(state, det64s); }
// det64s's elimination with its scalar kernel: what det64s is without IFMA.
void BM_det64s_scalar(benchmark::State &state) {
  one_at_a_time(state,
                [](UINT64 *a, int n, UINT64 p) { return md::det_blocked_with(a, n, p, md::Kernel::Scalar); });
}
void BM_det64sBatch(benchmark::State &state) { batched(state, det64sBatch); }
void BM_batch_scalar(benchmark::State &state) {
  batched(state, [](UINT64 *A, int n, int k, UINT64 p, UINT64 *d) {
    md::det_batch_with(A, n, k, p, d, md::Kernel::Scalar);
  });
}
void BM_batch_ifma(benchmark::State &state) {
  if (!md::cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA");
    return;
  }
  batched(state, [](UINT64 *A, int n, int k, UINT64 p, UINT64 *d) {
    md::det_batch_with(A, n, k, p, d, md::Kernel::Vector);
  });
}
// The AVX2 form at 2^63 - 25 (32-bit limbs) and 2^50 - 27 (floating-point
// reduction).
void avx2(benchmark::State &state, UINT64 p) {
  if (!md::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 and FMA");
    return;
  }
  batched(
      state,
      [](UINT64 *A, int n, int k, UINT64 q, UINT64 *d) { md::det_batch_with(A, n, k, q, d, md::Kernel::Avx2); },
      p);
}
void BM_batch_avx2(benchmark::State &state) { avx2(state, kP63); }
void BM_batch_avx2_p50(benchmark::State &state) { avx2(state, (UINT64{1} << 50) - 27); }

// The orders of the comparison at det64sBatchWidth(n) lanes.
void at_width(benchmark::internal::Benchmark *b) {
  b->ArgNames({"n", "k"});
  for (int n : {8, 16, 32, 64}) b->Args({n, det64sBatchWidth(n)});
  b->Unit(benchmark::kMicrosecond);
}
// The lane counts behind det64sBatchWidth.
void widths(benchmark::internal::Benchmark *b) {
  b->ArgNames({"n", "k"});
  for (int n : {4, 8, 12, 16, 24, 32, 48, 64, 96, 128})
    for (int k : {8, 16, 32, 64, 128}) b->Args({n, k});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_det64s)->Apply(at_width);
BENCHMARK(BM_det64sBatch)->Apply(at_width);
// Where the scalar batch stops paying against det64s's scalar kernel.
void scalar_orders(benchmark::internal::Benchmark *b) {
  b->ArgNames({"n", "k"});
  for (int n : {8, 16, 24, 32, 40, 48, 64, 96, 128}) b->Args({n, 16});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_det64s_scalar)->Apply(scalar_orders);
BENCHMARK(BM_batch_scalar)->Apply(scalar_orders);
BENCHMARK(BM_batch_ifma)->Apply(widths);
BENCHMARK(BM_batch_avx2)->Apply(scalar_orders);
BENCHMARK(BM_batch_avx2_p50)->Apply(scalar_orders);

}  // namespace

BENCHMARK_MAIN();
