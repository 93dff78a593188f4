// Transposed Vandermonde solves: the coefficients c of a sum of t terms with
// distinct values m come back from its values at the powers e < t, by
// solveVandermondeT64s and by the batch form (every side as alone), on both
// sides of the subproduct tree's crossover.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#include "support/words.hpp"

using moddet_fuzz::distinct_points;
using moddet_fuzz::draw_prime;
using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using moddet_test::addm;
using moddet_test::mulm;

namespace {

using Words = std::vector<std::uint64_t>;

// v[e] = sum_j c[j] m[j]^e for e < t.
Words power_sums(const Words &m, const std::uint64_t *c, std::uint64_t p) {
  const std::size_t t = m.size();
  Words v(t, 0), pw(t, 1 % p);
  for (std::size_t e = 0; e < t; ++e)
    for (std::size_t j = 0; j < t; ++j) {
      v[e] = addm(v[e], mulm(c[j], pw[j], p), p);
      pw[j] = mulm(pw[j], m[j], p);
    }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t p = draw_prime(in);
  std::size_t t = in.below(20);
  if (in.below(16) == 0) t = 120 + in.below(20);
  if (in.below(64) == 0) t = 200 + in.below(300);
  if (t > p) t = static_cast<std::size_t>(p);
  const std::size_t r = 1 + in.below(3);
  const Words m = distinct_points(in, t, p);
  const unsigned zeros = in.byte();
  Words c(t * r), v;
  for (auto &x : c) x = in.byte() < zeros ? 0 : in.edgy(p);
  for (std::size_t s = 0; s < r; ++s) {
    const Words vs = power_sums(m, c.data() + s * t, p);
    v.insert(v.end(), vs.begin(), vs.end());
  }
  const std::int64_t ts = static_cast<std::int64_t>(t);
  Words got(t * r + 1, 7);
  solveVandermondeTBatch64s(m.data(), v.data(), ts, static_cast<std::int64_t>(r), got.data(), p);
  if (got.back() != 7) mismatch("solveVandermondeTBatch64s wrote past c[r*t-1]");
  got.pop_back();
  if (got != c) {
    print_words("m", m.data(), m.size());
    print_words("c", c.data(), c.size());
    print_words("got", got.data(), got.size());
    mismatch("solveVandermondeTBatch64s does not give back the coefficients");
  }
  Words one(t);
  solveVandermondeT64s(m.data(), v.data(), ts, one.data(), p);
  if (!std::equal(one.begin(), one.end(), c.begin())) mismatch("solveVandermondeT64s differs from the batch");
  return 0;
}
