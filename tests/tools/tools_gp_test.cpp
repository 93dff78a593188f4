// The program's integer results against PARI/GP: random generators of every
// order from 1 to 30 with zero, one or two symbols at random positions and
// entries from 0 and +-1 up to 40 digits. One gp process checks every case:
// the --format expr line against matdet (symbolically for small cases, at
// three random integer points otherwise), the --json terms (read by Python's
// json module) against the expr line, and --early against the proven rule.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::describe;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::temp_path;
using moddet_test::ToolRun;

struct Case {
  std::vector<std::string> t;  // entries as given to the program
  bool symbolic;               // compare with matdet over Z[u, w]
};

Case random_case(Rng &rng, int index) {
  // Every order twice, with two different numbers of symbols.
  const int m = 1 + (index / 2) % 30;
  const int symbols = index % 3;
  Case c;
  // Mixed, all +-M, a large leading entry, many zeros, and M plus a slow walk,
  // plain or with alternating signs (where differences or sums of rows bound).
  const int style = static_cast<int>(rng.below(6));
  mpz_class M = 0;
  for (int d = 0; d < 1 + static_cast<int>(rng.below(40)); ++d)
    M = M * 10 + static_cast<unsigned long>(rng.below(10));
  mpz_class walk = M;
  for (int k = 0; k < m; ++k) {
    mpz_class v;
    const int size = static_cast<int>(rng.below(4));
    if (size == 0) v = static_cast<long>(rng.below(3)) - 1;
    if (size == 1) v = static_cast<long>(rng.below(41)) - 20;
    if (size >= 2) {
      v = 0;
      const int digits = size == 2 ? 1 + static_cast<int>(rng.below(12)) : 40;
      for (int d = 0; d < digits; ++d) v = v * 10 + static_cast<unsigned long>(rng.below(10));
      if (rng.below(2)) v = -v;
    }
    if (style == 1) v = rng.below(2) ? M : mpz_class(-M);
    if (style == 2 && k == 0) v = M * M;
    if (style == 3 && rng.below(3) != 0) v = 0;
    walk += static_cast<long>(rng.below(7)) - 3;
    if (style >= 4) v = style == 5 && k % 2 ? mpz_class(-walk) : walk;
    c.t.push_back(v.get_str());
  }
  // Symbols at distinct random positions.
  const char names[2] = {'u', 'w'};
  for (int s = 0; s < symbols && s < m; ++s) {
    int k;
    do k = static_cast<int>(rng.below(m));
    while (c.t[k] == "u" || c.t[k] == "w");
    c.t[k] = std::string(1, names[s]);
  }
  c.symbolic = symbols == 0 || (symbols == 1 && m <= 16) || m <= 8;
  return c;
}

TEST(ToolGp, IntegerResultsMatchMatdet) {
  if (shell("command -v gp").empty() || shell("command -v python3").empty())
    FAIL() << "gp or python3 not found: bash .ci/install-deps.sh installs them";
  const std::uint64_t seed = moddet_test::test_seed(4242);
  Rng rng(seed);
  constexpr int kCases = 60;
  std::string script = "setrand(7); bad = List();\n";
  std::string json_lines;
  for (int n = 0; n < kCases; ++n) {
    const Case c = random_case(rng, n);
    std::string vec;
    for (std::size_t k = 0; k < c.t.size(); ++k) vec += (k ? "," : "") + c.t[k];
    const std::vector<std::string> args = {"--format", "expr", "--", vec};
    const ToolRun expr = run_tool(args);
    ASSERT_EQ(expr.status, 0) << describe(args, expr);
    const ToolRun json = run_tool({"--json", "--", vec});
    ASSERT_EQ(json.status, 0) << describe({"--json", vec}, json);
    const ToolRun early = run_tool({"--early", "--seed", std::to_string(n), "--format", "expr", "--", vec});
    ASSERT_EQ(early.status, 0) << describe({"--early", vec}, early);
    EXPECT_EQ(early.out, expr.out) << "case " << n << ": " << vec;
    json_lines += json.out;

    const std::string m = std::to_string(c.t.size());
    script += "g = [" + vec + "]; T = matrix(" + m + ", " + m + ", i, j, g[abs(i - j) + 1]);\n";
    script += "E = " + expr.out.substr(0, expr.out.size() - 1) + ";\n";
    if (c.symbolic) {
      script += "if (matdet(T) != E, listput(bad, " + std::to_string(n) + "));\n";
    } else {
      script +=
          "for (r = 1, 3, a = random(2^64) - 2^63; b = random(2^64) - 2^63; "
          "if (matdet(substvec(T, [u, w], [a, b])) != substvec(E, [u, w], [a, b]), "
          "listput(bad, " +
          std::to_string(n) + ")));\n";
    }
    script += "JE[" + std::to_string(n + 1) + "] = E;\n";
  }
  script = "JE = vector(" + std::to_string(kCases) + ");\n" + script;

  // The JSON objects through Python's reader: every coefficient a string of an
  // exact integer, written back as a gp expression.
  const std::string json_path = temp_path("json");
  std::ofstream(json_path) << json_lines;
  const std::string from_json = shell(
      "python3 -c '\n"
      "import json, sys\n"
      "for line in open(sys.argv[1]):\n"
      "    d = json.loads(line)\n"
      "    terms = []\n"
      "    for t in d[\"terms\"]:\n"
      "        assert isinstance(t[\"coefficient\"], str)\n"
      "        c = int(t[\"coefficient\"])\n"
      "        mono = \"\".join(\"*%s^%d\" % (s[\"name\"], t[s[\"name\"]]) for s in d[\"symbols\"])\n"
      "        terms.append(\"(%d)%s\" % (c, mono))\n"
      "    print(\" + \".join(terms) or \"0\")\n"
      "' " +
      json_path);
  std::remove(json_path.c_str());
  const std::vector<std::string> polys = moddet_test::lines(from_json);
  ASSERT_EQ(polys.size(), static_cast<std::size_t>(kCases)) << from_json;
  for (int n = 0; n < kCases; ++n)
    script += "if (JE[" + std::to_string(n + 1) + "] != " + polys[n] + ", listput(bad, \"json " +
              std::to_string(n) + "\"));\n";
  script += "print(\"bad: \", Vec(bad));\n";

  const std::string gp_path = temp_path("gp");
  std::ofstream(gp_path) << script;
  const std::string out = shell("gp -q -f " + gp_path + " < /dev/null 2>&1");
  EXPECT_EQ(out, "bad: []\n") << "seed " << seed << ", script " << gp_path;
  if (out == "bad: []\n") std::remove(gp_path.c_str());
}

}  // namespace
