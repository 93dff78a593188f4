// Words biased to the edges of a range, drawn from any source of uniform
// values: the seeded generator of the tests and the fuzzer's bytes.
#pragma once

#include <cstdint>

namespace moddet_test {

// A word of [0, n): 0, 1, n-1, n-2, 2^k, 2^k - 1, or uniform. Requires n > 0;
// src.below(m) is uniform in [0, m).
template <class Source>
std::uint64_t edge_value(Source &src, std::uint64_t n) {
  switch (src.below(8)) {
    case 0: return 0;
    case 1: return 1 % n;
    case 2: return n - 1;
    case 3: return n >= 2 ? n - 2 : 0;
    case 4: {
      const std::uint64_t k = std::uint64_t{1} << src.below(64);
      return k < n ? k : n - 1;
    }
    case 5: {
      const std::uint64_t k = (std::uint64_t{1} << src.below(64)) - 1;
      return k < n ? k : n - 1;
    }
    default: return src.below(n);
  }
}

}  // namespace moddet_test
