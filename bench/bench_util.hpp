// What the benchmark programs share: seeded inputs built once, outside the
// timed loops, and the counter of time per elementary update.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "moddet.h"

namespace moddet_bench {

constexpr UINT64 kP63 = 9223372036854775783u;  // 2^63 - 25
constexpr UINT64 kP60 = 1152921504606846883u;  // 2^60 - 93

// len uniform residues mod p from the given seed, made on first use and kept
// for the whole run.
inline const std::vector<UINT64> &residues(std::size_t len, UINT64 p, std::uint64_t seed) {
  static std::map<std::tuple<std::size_t, UINT64, std::uint64_t>, std::vector<UINT64>> cache;
  auto [it, fresh] = cache.try_emplace({len, p, seed});
  if (fresh) {
    std::mt19937_64 gen(seed);
    it->second.resize(len);
    for (auto &x : it->second) x = gen() % p;
  }
  return it->second;
}

// Seconds per update, printed with an SI prefix, for `updates` per iteration.
inline void set_per_update(benchmark::State &state, double updates) {
  state.counters["per_update"] = benchmark::Counter(
      updates, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace moddet_bench
