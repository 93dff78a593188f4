// The structured determinants and leading minors at p = 2^63 - 25 beside
// detBareissSymmetric: detHankel, detToeplitz, detSymmetricToeplitz (Euclid),
// and minorsHankel, minorsSymmetricToeplitz, minorsToeplitz, on random inputs
// (no vanishing minor) and, for the minors, with one vanishing minor in the
// middle and with every odd-order minor vanishing (t[even] = 0), where the
// recurrences restart. per_update is the time per order^2.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "bench_util.hpp"
#include "linalg/hankel_euclid.hpp"
#include "moddet.h"
#include "support/structured.hpp"
#include "support/zero_minor.hpp"

namespace {

using moddet_bench::kP63;
using moddet_bench::residues;
using moddet_bench::set_per_update;
using Vec = std::vector<UINT64>;

// The counter is inverted into seconds per order^2, so it stays about flat as the order grows if
// the routine is quadratic. At order 256 one iteration counts as 65536 updates.
void per_order_squared(benchmark::State &state, int order) {
  set_per_update(state, static_cast<double>(order) * order);
}

// Argument: the order. Inputs of 2 * order values, seeded.
const Vec &values(int order) { return residues(2 * static_cast<std::size_t>(order), kP63, 0x4a4e); }

void BM_detBareissSymmetric(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &t = values(order);
  // The second argument is the highest index of t, one less than the order, whereas detHankel and
  // detToeplitz below take the order itself.
  for (auto _ : state) benchmark::DoNotOptimize(detBareissSymmetric(t.data(), order - 1, kP63));
  per_order_squared(state, order);
}
void BM_detSymmetricToeplitz(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &t = values(order);
  for (auto _ : state) benchmark::DoNotOptimize(detSymmetricToeplitz(t.data(), order - 1, kP63));
  per_order_squared(state, order);
}
void BM_detHankel(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &h = values(order);
  // A Hankel matrix of this order has 2 * order - 1 distinct entries, so the last of the seeded
  // values is spare.
  for (auto _ : state) benchmark::DoNotOptimize(detHankel(h.data(), order, kP63));
  per_order_squared(state, order);
}
void BM_detToeplitz(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec &v = values(order);
  // The two halves of the seeded values serve as the two generator vectors, order words each.
  for (auto _ : state) benchmark::DoNotOptimize(detToeplitz(v.data(), v.data() + order, order, kP63));
  per_order_squared(state, order);
}
// Inputs by kind: 0 random; 1 one vanishing minor at order/2; 2 every
// odd-order minor vanishing (symmetric: t[even] = 0; Hankel: h[even] = 0).
UINT64 fast_minor(const Vec &t, std::size_t j, UINT64 p) {
  // Gives the leading minor of order j, which depends on t[0..j-1] alone; the call wants the
  // highest index, hence j - 1.
  return detSymmetricToeplitz(t.data(), static_cast<int>(j) - 1, p);
}

Vec symmetric_input(int order, long kind) {
  // A copy, because residues returns a cached vector that the other benchmarks also read; the
  // edits below must not reach it.
  Vec t(values(order).begin(), values(order).begin() + order);
  if (kind == 1) moddet_test::plant_zero_minor(t, t.size() / 2, kP63, fast_minor);
  // With t[even] = 0 an entry is nonzero only where row and column differ in parity. At order 3,
  // rows 0 and 2 both have their nonzeros in column 1 alone, so they are dependent and the minor
  // is 0; any odd order has the same imbalance.
  if (kind == 2)
    for (std::size_t i = 0; i < t.size(); i += 2) t[i] = 0;
  return t;
}

Vec hankel_input(int order, long kind) {
  // Exactly the 2 * order - 1 entries h[0..2 * order - 2] of the matrix, again copied so that the
  // cached values stay intact.
  Vec h(values(order).begin(), values(order).begin() + 2 * order - 1);
  const std::size_t j = static_cast<std::size_t>(order) / 2;
  // h[2j - 2] is the bottom right corner of the leading block of order j and occurs nowhere else
  // in it, so that minor is affine in this value and can be solved for zero. For order 256, j is
  // 128 and the entry is h[254]. The lambda captures h by reference and therefore sees the changed
  // entry.
  if (kind == 1)
    moddet_test::plant_affine_zero(h[2 * j - 2], kP63,
                                   [&] { return detHankel(h.data(), static_cast<int>(j), kP63); });
  // Entry (i, k) is h[i + k], so zeros at even indices leave the same parity pattern as in
  // symmetric_input.
  if (kind == 2)
    for (std::size_t i = 0; i < h.size(); i += 2) h[i] = 0;
  return h;
}

// c and r one after the other; kind 2: c[even] = r[even] = 0.
Vec toeplitz_input(int order, long kind) {
  const std::size_t n = static_cast<std::size_t>(order);
  Vec v(values(order).begin(), values(order).begin() + 2 * order);
  // Both words stand for the corner entry of the matrix, so the two vectors are made to agree
  // there before any minor is computed.
  v[0] = v[n];
  if (kind == 1) {
    const std::size_t j = n / 2;
    // v[j - 1] is the far end of the first vector within the leading block of order j. It sits in
    // one corner of that block and nowhere else in it, so the minor is affine in it. For order 256
    // this is v[127].
    moddet_test::plant_affine_zero(
        v[j - 1], kP63, [&] { return detToeplitz(v.data(), v.data() + n, static_cast<int>(j), kP63); });
  }
  if (kind == 2)
    for (std::size_t i = 0; i < n; i += 2) v[i] = v[n + i] = 0;
  return v;
}

void BM_minorsHankel(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  // The input, including the planted zero, is prepared before timing. The routine writes its order
  // results to d, so the input needs no copy per iteration.
  const Vec h = hankel_input(order, state.range(1));
  Vec d(static_cast<std::size_t>(order));
  for (auto _ : state) {
    minorsHankel(h.data(), order, kP63, d.data());
    benchmark::ClobberMemory();
  }
  per_order_squared(state, order);
}
void BM_minorsSymmetricToeplitz(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec t = symmetric_input(order, state.range(1));
  Vec d(static_cast<std::size_t>(order));
  for (auto _ : state) {
    minorsSymmetricToeplitz(t.data(), order, kP63, d.data());
    benchmark::ClobberMemory();
  }
  per_order_squared(state, order);
}
void BM_minorsToeplitz(benchmark::State &state) {
  const int order = static_cast<int>(state.range(0));
  const Vec v = toeplitz_input(order, state.range(1));
  Vec d(static_cast<std::size_t>(order));
  for (auto _ : state) {
    minorsToeplitz(v.data(), v.data() + order, order, kP63, d.data());
    benchmark::ClobberMemory();
  }
  per_order_squared(state, order);
}

// The Hankel determinant by hankel_euclid with each update kernel forced, at
// 2^63 - 25 and, for the AVX2 form's floating-point reduction, 2^50 - 27.
void euclid_forced(benchmark::State &state, moddet::detail::Kernel kernel, UINT64 p) {
  namespace md = moddet::detail;
  // Forcing a kernel bypasses the choice by processor, so the vector forms are checked first;
  // running one without its instructions would stop the program. The scalar form needs no check.
  if ((kernel == md::Kernel::Avx2 && !md::cpu_has_avx2()) ||
      (kernel == md::Kernel::Vector && !md::cpu_has_ifma())) {
    state.SkipWithError("no such vector unit on this processor");
    return;
  }
  const int order = static_cast<int>(state.range(0));
  // L is the number of Hankel entries, 511 for order 256, and each work buffer gets one word more.
  const std::size_t N = static_cast<std::size_t>(order), L = 2 * N - 1;
  const Vec &h = residues(L, p, 0x4a4f);
  Vec a(L + 1), b(L + 1);
  for (auto _ : state) {
    // The entries go in reversed, h[0] to b[L - 1] and h[L - 1] to b[0]. The buffers are work
    // space, so b is reloaded for each run; this is inside the timing but linear, against the
    // order^2 counted.
    for (std::size_t j = 0; j < L; ++j) b[L - 1 - j] = h[j];
    benchmark::DoNotOptimize(
        md::hankel_euclid(md::HankelWork{a.data(), b.data(), nullptr, nullptr}, L, N, p, nullptr, kernel));
  }
  per_order_squared(state, order);
}
constexpr UINT64 kP50 = (UINT64{1} << 50) - 27;
void BM_euclid_scalar(benchmark::State &state) { euclid_forced(state, moddet::detail::Kernel::Scalar, kP63); }
void BM_euclid_avx2(benchmark::State &state) { euclid_forced(state, moddet::detail::Kernel::Avx2, kP63); }
void BM_euclid_ifma(benchmark::State &state) { euclid_forced(state, moddet::detail::Kernel::Vector, kP63); }
void BM_euclid_scalar_p50(benchmark::State &state) {
  euclid_forced(state, moddet::detail::Kernel::Scalar, kP50);
}
void BM_euclid_avx2_p50(benchmark::State &state) { euclid_forced(state, moddet::detail::Kernel::Avx2, kP50); }

// Each order is four times the last, so a quadratic routine takes about sixteen times as long per
// step while per_update stays level.
void orders(benchmark::internal::Benchmark *b) {
  for (int n : {256, 1024, 4096}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}
void kinds(benchmark::internal::Benchmark *b) {
  // The pair must stay in the order n, kind, since the benchmarks read them as range(0) and
  // range(1).
  for (long kind : {0, 1}) {
    for (int n : {256, 1024, 4096}) b->Args({n, kind});
  }
  // Every other minor vanishing: quadratic work per restart, so small orders.
  for (int n : {256, 1024}) b->Args({n, 2});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_detBareissSymmetric)->Apply(orders);
BENCHMARK(BM_detSymmetricToeplitz)->Apply(orders);
BENCHMARK(BM_detHankel)->Apply(orders);
BENCHMARK(BM_euclid_scalar)->Apply(orders);
BENCHMARK(BM_euclid_avx2)->Apply(orders);
BENCHMARK(BM_euclid_ifma)->Apply(orders);
BENCHMARK(BM_euclid_scalar_p50)->Apply(orders);
BENCHMARK(BM_euclid_avx2_p50)->Apply(orders);
BENCHMARK(BM_detToeplitz)->Apply(orders);
BENCHMARK(BM_minorsHankel)->Apply(kinds);
BENCHMARK(BM_minorsSymmetricToeplitz)->Apply(kinds);
BENCHMARK(BM_minorsToeplitz)->Apply(kinds);

}  // namespace

BENCHMARK_MAIN();
