// The plan's memory against the peak resident memory of the run it plans, for
// dense matrices (their parsed entries the larger part, the divisor's solve,
// each thread's matrices), tables of leading minors (a remaindering per
// order, polynomials whose small orders are of low degree) and threads. Not a timed test: the child's
// peak comes from wait4's ru_maxrss, which keeps the larger of the forked
// test's and the program's, so each input is written and freed before the fork. The band is wide on purpose: the peak moves
// with the allocator's arenas and with which threads happen to run pieces on a
// loaded machine; the plan aims within 25 % (these cases measured 0.9x to
// 1.25x), the test asks for 0.7x to 1.4x.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::ToolRun;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string number(Rng &rng, int digits) {
  std::string s = rng.below(2) ? "-" : "";
  s += static_cast<char>('1' + rng.below(9));
  for (int d = 1; d < digits; ++d) s += static_cast<char>('0' + rng.below(10));
  return s;
}

// n * n entries of digits digits, a row a line.
std::string dense_text(Rng &rng, int n, int digits) {
  std::string s;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) s += (c ? " " : "") + number(rng, digits);
    s += '\n';
  }
  return s;
}

// count entries, the one at symbol_at (if any) the symbol u.
std::string vector_text(Rng &rng, int count, int digits, int symbol_at = -1) {
  std::string s;
  for (int k = 0; k < count; ++k) s += (k ? "," : "") + (k == symbol_at ? std::string("u") : number(rng, digits));
  return s;
}

// A column and a row of count entries, the first shared.
std::string toeplitz_text(Rng &rng, int count, int digits) {
  const std::string column = vector_text(rng, count, digits);
  return column + ";" + column.substr(0, column.find(',')) + "," + vector_text(rng, count - 1, digits);
}

// The plan's "memory: X MiB" (or KiB, GiB) in KiB; -1 when absent.
double planned_kib(const std::string &plan) {
  const std::size_t at = plan.find("memory:");
  if (at == std::string::npos) return -1;
  double v = 0;
  char unit[4] = {};
  if (std::sscanf(plan.c_str() + at, "memory: %lf %3s", &v, unit) != 2) return -1;
  const std::string u = unit;
  return u == "GiB" ? v * 1024 * 1024 : u == "MiB" ? v * 1024 : u == "KiB" ? v : v / 1024;
}

TEST(PlanMemory, WithinTheBandOfThePeak) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
  struct Case {
    const char *what;
    std::vector<std::string> args;  // the input file is appended
    std::string (*input)(Rng &);
  };
  Rng rng(271);
  const Case cases[] = {
      {"dense order 300, 10 digits", {"--matrix", "dense", "-j", "1"}, [](Rng &r) { return dense_text(r, 300, 10); }},
      {"dense order 300, 10 digits, 4 threads",
       {"--matrix", "dense", "-j", "4"},
       [](Rng &r) { return dense_text(r, 300, 10); }},
      {"dense order 700 modulo a prime",
       {"--matrix", "dense", "-p", "1000003", "-j", "4"},
       [](Rng &r) { return dense_text(r, 700, 10); }},
      {"symmetric Toeplitz minors to 500, 20 digits",
       {"--minors", "-j", "2"},
       [](Rng &r) { return vector_text(r, 500, 20); }},
      {"Hankel minors to 300, 30 digits",
       {"--matrix", "hankel", "--minors", "-j", "3"},
       [](Rng &r) { return vector_text(r, 599, 30); }},
      // The divisor's solve, planned before the run, is the peak here.
      {"dense order 500, 2 digits, divisor", {"--matrix", "dense", "-j", "2"},
       [](Rng &r) { return dense_text(r, 500, 2); }},
      // Each thread's matrix and residues; a polynomial's remaindering.
      {"dense order 200, one symbol, 8 threads",
       {"--matrix", "dense", "-j", "8"},
       [](Rng &r) {
         std::string t = dense_text(r, 200, 10);
         return t.replace(0, t.find(' '), "x+7");
       }},
      // A table's small orders have small coefficients and few of them.
      {"symmetric Toeplitz minors to 100, one symbol",
       {"--minors", "-j", "2"},
       [](Rng &r) { return vector_text(r, 100, 10, 1); }},
      {"Toeplitz order 1000, 10 digits, 15 threads",
       {"--matrix", "toeplitz", "-j", "15"},
       [](Rng &r) { return toeplitz_text(r, 1000, 10); }},
  };
  const std::string path = moddet_test::temp_path("planmem");
  ASSERT_FALSE(path.empty());
  for (const Case &c : cases) {
    {
      std::string input = c.input(rng);
      FILE *f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fwrite(input.data(), 1, input.size(), f);
      std::fclose(f);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", path});
    std::vector<std::string> plan_args = args;
    plan_args.push_back("--plan");
    const ToolRun plan = run_tool(plan_args);
    ASSERT_EQ(plan.status, 0) << c.what << ": " << plan.err;
    const double planned = planned_kib(plan.out);
    ASSERT_GT(planned, 0) << c.what << ": " << plan.out;
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    const double peak = static_cast<double>(run.max_rss_kib);
    std::printf("%s: planned %.0f KiB, peak %.0f KiB\n", c.what, planned, peak);
    EXPECT_GE(peak, 0.7 * planned) << c.what << ": planned " << planned << " KiB, peak " << peak << " KiB";
    EXPECT_LE(peak, 1.4 * planned) << c.what << ": planned " << planned << " KiB, peak " << peak << " KiB";
  }
  std::remove(path.c_str());
}

// Under an address-space limit the plan runs (its calibration times the
// threads that fit) and reports what the run needs: within the band of the
// peak a run of 15 threads reaches, and past the limit, so it warns.
TEST(PlanMemory, PlanRunsUnderAnAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer reserves address space of its own";
  Rng rng(314);
  const std::string path = moddet_test::temp_path("planlimit");
  ASSERT_FALSE(path.empty());
  {
    const std::string input = dense_text(rng, 1000, 9);
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  const std::vector<std::string> args = {"--matrix", "dense", "-j", "15", "-f", path};
  std::vector<std::string> plan_args = args;
  plan_args.push_back("--plan");
  moddet_test::ToolIo limited;
  limited.address_space = 400'000'000;
  const ToolRun plan = run_tool(plan_args, limited);
  EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
  const double planned = planned_kib(plan.out);
  ASSERT_GT(planned, 0) << plan.out;
  EXPECT_GT(planned * 1024, 400e6 * 0.9) << plan.out;
  EXPECT_NE(plan.err.find("will likely run out of memory"), std::string::npos) << plan.err;
  const ToolRun run = run_tool({"-p", "1000003", "--matrix", "dense", "-j", "15", "-f", path, "--plan"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The same matrix modulo a prime plans without the divisor's solve: less.
  EXPECT_LT(planned_kib(run.out), planned) << run.out;
  std::remove(path.c_str());
}

}  // namespace
