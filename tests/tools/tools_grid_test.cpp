// The lower-set grid against the rectangular one (callBB, interp2var2)
// through the program: the same polynomial, byte for byte, for every symbol
// placement at small orders, random problems up to order 28 and a few up to
// order 200, over the integers and modulo small and 63-bit primes, with zero
// entries and t1 = 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::describe;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::ToolRun;

// Zero often (zero pivots, t1 = 0), else small or 30-digit entries of either sign.
std::string random_entry(Rng &rng) {
  switch (rng.below(4)) {
    case 0: return "0";
    case 1: return std::to_string(static_cast<int>(rng.below(7)) - 3);
    case 2: return std::to_string(static_cast<long>(rng.below(2001)) - 1000);
    default: {
      std::string s = rng.below(2) ? "-" : "";
      s += static_cast<char>('1' + rng.below(9));
      for (int d = 0; d < 29; ++d) s += static_cast<char>('0' + rng.below(10));
      return s;
    }
  }
}

// Order m with u at pu and w at pw (1-based; 0 leaves the symbol out).
std::string random_vector(Rng &rng, int m, int pu, int pw, bool t1_zero) {
  std::string v;
  for (int k = 1; k <= m; ++k) {
    if (k > 1) v += ',';
    v += k == pu ? "u" : k == pw ? "w" : k == 1 && t1_zero ? "0" : random_entry(rng);
  }
  return v;
}

// The modes: over the integers, modulo 2^63 - 25, and modulo a prime just
// large enough for order m's points (so that residues vanish often).
std::vector<std::vector<std::string>> modes(int m) {
  const char *small = m <= 4 ? "7" : m <= 9 ? "13" : "101";
  return {{}, {"-p", "9223372036854775783"}, {"-p", small, "--signed"}};
}

void expect_same(const std::string &vector, const std::vector<std::string> &mode) {
  std::vector<std::string> lower = mode, rect = mode;
  lower.insert(lower.end(), {"--format", "expr", "--", vector});
  rect.insert(rect.end(), {"--grid", "rectangular", "--format", "expr", "--", vector});
  const ToolRun a = run_tool(lower), b = run_tool(rect);
  ASSERT_EQ(a.status, 0) << describe(lower, a);
  ASSERT_EQ(b.status, 0) << describe(rect, b);
  EXPECT_EQ(a.out, b.out) << describe(lower, a) << '\n' << describe(rect, b);
}

TEST(Grid, LowerSetEqualsRectangularAtEveryPlacement) {
  const std::uint64_t seed = moddet_test::test_seed(1401);
  Rng rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int m = 1; m <= 6; ++m)
    for (int pu = 0; pu <= m; ++pu)
      for (int pw = 0; pw <= m; ++pw) {
        if (pu == pw && pu != 0) continue;
        const std::string v = random_vector(rng, m, pu, pw, rng.below(3) == 0);
        for (const auto &mode : modes(m)) expect_same(v, mode);
      }
}

TEST(Grid, LowerSetEqualsRectangularOnRandomProblems) {
  const std::uint64_t seed = moddet_test::test_seed(1402);
  Rng rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int round = 0; round < 24; ++round) {
    const int m = 7 + static_cast<int>(rng.below(22));
    const int symbols = 1 + round % 2;
    const int pu = 1 + static_cast<int>(rng.below(m));
    int pw = 0;
    if (symbols == 2) do
        pw = 1 + static_cast<int>(rng.below(m));
      while (pw == pu);
    const std::string v = random_vector(rng, m, pu, pw, round % 3 == 0);
    for (const auto &mode : modes(m)) expect_same(v, mode);
  }
}

// Orders on both sides of the batch widths' steps, units of many batches with
// short tails, and lanes leaving the batch at zero pivots (t1 = 0, or a prime
// barely above the points). A symbol near the end has a small degree bound,
// which keeps the larger orders' grids short.
TEST(Grid, LowerSetEqualsRectangularAcrossBatchWidths) {
  struct Case {
    int m, pu, pw;
    bool t1_zero;
  };
  constexpr Case kCases[] = {{64, 2, 3, false},   {65, 3, 2, true},     {70, 1, 5, false},
                             {160, 1, 159, true}, {161, 2, 161, false}, {170, 170, 3, false}};
  const std::uint64_t seed = moddet_test::test_seed(1404);
  Rng rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (const Case &c : kCases) {
    const std::string v = random_vector(rng, c.m, c.pu, c.pw, c.t1_zero);
    expect_same(v, {"-p", "9223372036854775783"});
    expect_same(v, {"-p", c.m < 100 ? "211" : "401", "--signed"});
  }
}

// Two symbols at positions 2 and 3 of order 100: the lower set i + j <= 100
// holds 5,151 points where the square grid holds 10,201.
TEST(Grid, EvaluationsInJson) {
  Rng rng(1403);
  const std::string v = random_vector(rng, 100, 2, 3, false);
  for (const auto &[grid, want] : {std::pair{"lower", "5151"}, {"rectangular", "10201"}}) {
    const std::vector<std::string> args{"-p", "9223372036854775783", "--json", "--grid", grid, v};
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << describe(args, r);
    EXPECT_NE(r.out.find(std::string("\"evaluations\":") + want), std::string::npos) << describe(args, r);
  }
}

}  // namespace
