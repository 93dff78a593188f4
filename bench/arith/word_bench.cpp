// The reduction by the reciprocal against the division, on a long vector.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "arith/word.hpp"
#include "moddet.h"

namespace {

// This is 2^63 - 25, so the sum of two residues stays below 2^64 and fits a UINT64.
constexpr UINT64 kP63 = 9223372036854775783u;
constexpr size_t kLen = 1 << 16;

struct Operands {
  std::vector<UINT64> a, b;
  // The fixed seed gives the benchmarks here the same operand pairs from run to run, each reduced
  // below the modulus.
  Operands() : a(kLen), b(kLen) {
    std::mt19937_64 gen(1);
    for (size_t i = 0; i < kLen; ++i) {
      a[i] = gen() % kP63;
      b[i] = gen() % kP63;
    }
  }
};
const Operands &operands() {
  // Built on the first call and shared afterwards. The benchmarks fetch it before their timed
  // loop, so generating the vectors is not measured.
  static const Operands ops;
  return ops;
}

// Exported function per product, as a host calls it.
void BM_mul64s(benchmark::State &state) {
  const auto &o = operands();
  for (auto _ : state) {
    UINT64 acc = 0;
    // Folding the products into acc makes each result count, and DoNotOptimize then keeps the
    // compiler from dropping the loop.
    for (size_t i = 0; i < kLen; ++i) acc ^= mul64s(o.a[i], o.b[i], kP63);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLen));
}
BENCHMARK(BM_mul64s);

void BM_mulrec64(benchmark::State &state) {
  const auto &o = operands();
  // The reciprocal is made once outside the timed loop, so the figure shows the cost per product
  // without the setup.
  const RECIP r = recip1(kP63);
  for (auto _ : state) {
    UINT64 acc = 0;
    for (size_t i = 0; i < kLen; ++i) acc ^= mulrec64(o.a[i], o.b[i], r);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLen));
}
BENCHMARK(BM_mulrec64);

// The inline forms that the library's loops use.
void BM_inline_mul_mod_div(benchmark::State &state) {
  const auto &o = operands();
  for (auto _ : state) {
    UINT64 acc = 0;
    // Same operands and modulus as BM_mul64s, so the two differ in the product routine alone.
    for (size_t i = 0; i < kLen; ++i) acc ^= moddet::detail::mul_mod_div(o.a[i], o.b[i], kP63);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLen));
}
BENCHMARK(BM_inline_mul_mod_div);

void BM_inline_mulrec(benchmark::State &state) {
  const auto &o = operands();
  const RECIP r = recip1(kP63);
  for (auto _ : state) {
    UINT64 acc = 0;
    for (size_t i = 0; i < kLen; ++i) acc ^= moddet::detail::mulrec(o.a[i], o.b[i], r);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLen));
}
BENCHMARK(BM_inline_mulrec);

}  // namespace

BENCHMARK_MAIN();
