// The determinants: the dense one (det64s) and its blocked elimination with
// each kernel forced, beside the column-by-column reference; the symmetric
// Toeplitz ones (tdet64s, detBareissSymmetric) with each update kernel
// forced and every product by division as a baseline. Routines that work in
// place copy their input inside the timing, which BM_matrix_copy times
// alone. per_update is the time per n^3/3 updates for elimination and per
// (n+1)^2 for the recurrence.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "arith/fatal.hpp"
#include "arith/word.hpp"
#include "bench_util.hpp"
#include "linalg/bareiss_kernels.hpp"
#include "linalg/gemm_kernels.hpp"
#include "moddet.h"
#include "support/exact_det.hpp"

namespace {

namespace md = moddet::detail;
using moddet_bench::kP63;
using moddet_bench::residues;
using moddet_bench::set_per_update;
using Vec = std::vector<UINT64>;
constexpr UINT64 kPrimes[] = {moddet_bench::kP63, moddet_bench::kP60};

// The conversion comes first so that the product is formed in double: 2048^3 is 2^33, which would
// overflow an int.
double cube_third(int n) { return static_cast<double>(n) * n * n / 3.0; }

// ---- dense: arguments n and the index of p in kPrimes ----

template <typename F>
void dense(benchmark::State &state, F f) {
  const int n = static_cast<int>(state.range(0));
  const UINT64 p = kPrimes[state.range(1)];
  // The matrix is cached by size, modulus and seed, so each kernel eliminates the same one and the
  // timings can be compared directly.
  const Vec &in = residues(static_cast<std::size_t>(n) * n, p, 0x15eed);
  Vec work(in.size());
  for (auto _ : state) {
    // Restores the input before each call. Without it the second iteration would start from
    // whatever the elimination left in work.
    std::copy(in.begin(), in.end(), work.begin());
    benchmark::DoNotOptimize(f(work.data(), n, p));
    benchmark::ClobberMemory();
  }
  set_per_update(state, cube_third(n));
}

void BM_matrix_copy(benchmark::State &state) {
  // Reading one word gives the harness a result while adding almost nothing to the copy; subtract
  // this time from the others at the same n and p for the elimination alone.
  dense(state, [](UINT64 *a, int, UINT64) { return a[0]; });
}
void BM_det64s(benchmark::State &state) { dense(state, det64s); }
void BM_det_blocked_scalar(benchmark::State &state) {
  dense(state, [](UINT64 *a, int n, UINT64 p) { return md::det_blocked_with(a, n, p, md::Kernel::Scalar); });
}
void BM_det_blocked_ifma(benchmark::State &state) {
  // det_blocked_with is told which kernel to run, so the processor is checked here, and the
  // benchmark reports an error instead of executing unsupported instructions.
  if (!md::cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA");
    return;
  }
  dense(state, [](UINT64 *a, int n, UINT64 p) { return md::det_blocked_with(a, n, p, md::Kernel::Vector); });
}
void BM_det_blocked_avx2(benchmark::State &state) {
  if (!md::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 and FMA");
    return;
  }
  dense(state, [](UINT64 *a, int n, UINT64 p) { return md::det_blocked_with(a, n, p, md::Kernel::Avx2); });
}
// The column-by-column elimination the blocked one is tested against, in
// 128-bit arithmetic with % (tests/support/exact_det.hpp).
void BM_column_elim(benchmark::State &state) { dense(state, moddet_test::exact::column_elim); }

void dense_orders(benchmark::internal::Benchmark *b) {
  b->ArgNames({"n", "p"});
  // p is an index into kPrimes, not a modulus, so each benchmark runs ten cases: five orders for
  // each of two primes.
  for (int64_t p : {0, 1})
    for (int64_t n : {64, 128, 256, 512, 1024}) b->Args({n, p});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_matrix_copy)->Apply(dense_orders);
BENCHMARK(BM_det64s)->Apply(dense_orders);
BENCHMARK(BM_det_blocked_scalar)->Apply(dense_orders);
BENCHMARK(BM_det_blocked_ifma)->Apply(dense_orders);
BENCHMARK(BM_det_blocked_avx2)->Apply(dense_orders);
// Three of the orders in dense_orders, at the first prime, so these rows have direct counterparts
// among the blocked ones.
BENCHMARK(BM_column_elim)->Args({64, 0})->Args({256, 0})->Args({512, 0})->Unit(benchmark::kMicrosecond);

// ---- symmetric Toeplitz at p = 2^63 - 25: argument the order ----

const Vec &generator(int order) { return residues(static_cast<std::size_t>(order), kP63, 0x70e9); }

void BM_tdet64s(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &t = generator(order);
  // tdet64s gets a workspace of order^2 words, allocated once outside the timing; t is passed as
  // const and needs no copy.
  Vec W(static_cast<std::size_t>(order) * order);
  for (auto _ : state) benchmark::DoNotOptimize(tdet64s(t.data(), order, kP63, W.data()));
  // Counted as elimination, by order^3/3, while the recurrence below is counted by order^2.
  // Compare the two by total time, not by per_update.
  set_per_update(state, cube_third(order));
}
BENCHMARK(BM_tdet64s)->RangeMultiplier(2)->Range(64, 2048)->Unit(benchmark::kMillisecond);

void BM_detBareissSymmetric(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &t = generator(order);
  for (auto _ : state) benchmark::DoNotOptimize(detBareissSymmetric(t.data(), order - 1, kP63));
  set_per_update(state, static_cast<double>(order) * order);
}
BENCHMARK(BM_detBareissSymmetric)->RangeMultiplier(2)->Range(64, 2048)->Unit(benchmark::kMillisecond);

void bareiss(benchmark::State &state, md::Kernel kernel) {
  // The argument is the highest index, so 64 here means order 65, while 64 in
  // BM_detBareissSymmetric means order 64.
  const int order = static_cast<int>(state.range(0)) + 1;
  const Vec &t = generator(order);
  for (auto _ : state) benchmark::DoNotOptimize(md::det_bareiss_with(t.data(), order - 1, kP63, kernel));
  set_per_update(state, static_cast<double>(order) * order);
}
void BM_bareiss_scalar(benchmark::State &state) { bareiss(state, md::Kernel::Scalar); }
void BM_bareiss_vector(benchmark::State &state) {
  if (!md::cpu_has_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  bareiss(state, md::Kernel::Vector);
}
BENCHMARK(BM_bareiss_scalar)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bareiss_vector)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);
void BM_bareiss_avx2(benchmark::State &state) {
  if (!md::cpu_has_avx2()) {
    state.SkipWithError("no AVX2 and FMA on this processor");
    return;
  }
  bareiss(state, md::Kernel::Avx2);
}
BENCHMARK(BM_bareiss_avx2)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Baseline for the choice of product: the same recurrence with every product
// by division (fast path only; the inputs have no zero pivot).
UINT64 bareiss_by_division(const UINT64 *t, int n, UINT64 p) {
  using namespace moddet::detail;
  // The matrix has order N + 1 and reads t[0..N].
  const std::size_t N = static_cast<std::size_t>(n);
  u64 *R = alloc_words(2 * N + 1);
  u64 *S = alloc_words(2 * N + 1);
  u64 *Q = alloc_words(N + 1);
  // Lays the generator out mirrored around index N, so R[m] = t[|m - N|]. For N = 3 the row is t3
  // t2 t1 t0 t1 t2 t3.
  for (std::size_t m = 0; m <= 2 * N; ++m) R[m] = t[m < N ? N - m : m - N];
  // Q[k] holds the inverse of pivot k, for use in the next step. The first pivot is t[0], which
  // must be nonzero mod p.
  Q[0] = inv_mod(t[0], p);
  u64 h = t[0];
  for (std::size_t k = 1; k < N; ++k) {
    const u64 mu = mul_mod_div(R[N + k], Q[k - 1], p);
    // Each entry is combined with its mirror 2N + k - m from the previous step, so the results go
    // to a second array; updating R in place would overwrite values still to be read. Slots N + 1
    // to N + k would become zero and are skipped, and later steps do not read them. For N = 3 and
    // k = 1 the two loops fill slots 1 to 3 and 5 to 6.
    for (std::size_t m = k; m <= N; ++m) S[m] = sub_mod(R[m], mul_mod_div(R[2 * N + k - m], mu, p), p);
    Q[k] = inv_mod(S[N], p);
    // S[N] is the new pivot, so h, the product of the pivots so far, is the leading minor of order
    // k + 1.
    h = mul_mod_div(h, S[N], p);
    for (std::size_t m = N + k + 1; m <= 2 * N; ++m)
      S[m] = sub_mod(R[m], mul_mod_div(R[2 * N + k - m], mu, p), p);
    // Exchanges pointers, not words: the new row becomes the input of the next step and the old
    // one its output.
    std::swap(R, S);
  }
  u64 det = h;
  // The last step needs just the entry at N, so it is done without a sweep and its pivot is not
  // inverted; a zero determinant is therefore no obstacle here. For N = 1 with t = (3, 1) it gives
  // (3 - 1/3) * 3 = 8, which is 3^2 - 1^2. For N = 0 the guard avoids Q[N - 1] and the result is
  // t[0].
  if (N >= 1)
    det = mul_mod_div(sub_mod(R[N], mul_mod_div(mul_mod_div(R[2 * N], Q[N - 1], p), R[2 * N], p), p), h, p);
  free_words(R);
  free_words(S);
  free_words(Q);
  return det;
}

void BM_detBareissSymmetric_division(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &t = generator(order);
  // Compared once before timing, on the same cached input that the loop uses, so a baseline that
  // computes something else is reported instead of timed.
  if (bareiss_by_division(t.data(), order - 1, kP63) != detBareissSymmetric(t.data(), order - 1, kP63)) {
    state.SkipWithError("division baseline disagrees");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(bareiss_by_division(t.data(), order - 1, kP63));
  set_per_update(state, static_cast<double>(order) * order);
}
// Same orders as BM_detBareissSymmetric, so the rows pair up.
BENCHMARK(BM_detBareissSymmetric_division)
    ->RangeMultiplier(2)
    ->Range(64, 2048)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
