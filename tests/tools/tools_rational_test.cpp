// Entries with rational constants in every family, through the program:
// random matrices (dense in x and y, symmetric Toeplitz, Toeplitz and Hankel
// with u and w, with and without --minors, and --charpoly) against PARI/GP over Q,
// over the integers and modulo a prime; the JSON coefficients read back by
// Python's Fraction; results that cancel to 0 or to integers; denominators of
// 60 digits; zero denominators and a prime that divides a denominator; and
// byte-identity when every denominator divides its numerator.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "solve/families/families.hpp"
#include "solve/run/job.hpp"
#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

namespace solve = moddet::solve;
using moddet_test::describe;
using moddet_test::digits;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::ToolRun;
using Strings = std::vector<std::string>;

// A rational constant as typed: small, a one-digit denominator, or 30-digit
// numerators over 60-digit denominators; sometimes an integer, sometimes 0.
std::string constant(Rng &rng) {
  const int style = static_cast<int>(rng.below(6));
  if (style == 0) return std::to_string(static_cast<long>(rng.below(21)) - 10);
  std::string num = style == 5 ? digits(rng, 30) : std::to_string(rng.below(30));
  const std::string den = style == 5 ? digits(rng, 60) : std::to_string(1 + rng.below(12));
  return (rng.below(2) ? "-" : "") + num + "/" + den;
}

// A dense entry in x and y with rational coefficients, in the forms the
// reader takes: c*x^a*y^b, x/d, (c*x + e)/d.
std::string dense_entry(Rng &rng) {
  std::string s;
  const int terms = static_cast<int>(rng.below(3));
  for (int t = 0; t < terms + 1; ++t) {
    if (t) s += " + ";
    const int form = static_cast<int>(rng.below(4));
    if (form == 0) s += constant(rng);
    if (form == 1) s += "(" + constant(rng) + ")*x^" + std::to_string(rng.below(3)) + "*y";
    if (form == 2) s += "x/" + std::to_string(1 + rng.below(9));
    if (form == 3) s += "(" + std::to_string(rng.below(9)) + "*y + (" + constant(rng) + "))/" + std::to_string(1 + rng.below(9));
  }
  return s;
}

constexpr const char kMinors[] = "vector(#T, k, matdet(T[1..k, 1..k]))";

struct Case {
  Strings args;                       // the program's, before --format
  std::string gp;                     // sets T, the matrix, in gp
  std::string want = "matdet(T)";     // what the program computes, in gp
};

// A list of m constants with up to two symbols u and w at random places.
Strings constants(Rng &rng, std::size_t m, bool with_symbols) {
  Strings v;
  for (std::size_t k = 0; k < m; ++k) v.push_back(constant(rng));
  if (with_symbols)
    for (const char *s : {"u", "w"})
      if (rng.below(2)) v[rng.below(m)] = s;
  return v;
}

std::string join(const Strings &v, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t k = from; k < to; ++k) s += (k > from ? "," : "") + v[k];
  return s;
}

Case random_case(Rng &rng, int index) {
  Case c;
  const int family = index % 4;
  const std::size_t m = 1 + rng.below(family == 0 ? 5 : 7);
  const bool minors = family != 0 && rng.below(2);
  const std::string ms = std::to_string(m);
  if (family == 0) {
    std::string rows;
    for (std::size_t i = 0; i < m; ++i) {
      rows += i ? "; " : "";
      for (std::size_t j = 0; j < m; ++j) rows += (j ? ", " : "") + dense_entry(rng);
    }
    c.args = {"--matrix", "dense", "--", "[" + rows + "]"};
    c.gp = "T = Mat([" + rows + "]);";
  } else if (family == 1) {
    const Strings g = constants(rng, m, true);
    c.args = {"--", join(g, 0, m)};
    c.gp = "g = [" + join(g, 0, m) + "]; T = matrix(" + ms + ", " + ms + ", i, j, g[abs(i - j) + 1]);";
  } else if (family == 2) {
    Strings g = constants(rng, 2 * m, true);
    if (g[m] == "u" || g[m] == "w" || g[0] == "u" || g[0] == "w") g[m] = g[0] = "3/7";
    g[m] = g[0];
    const std::string col = join(g, 0, m), row = join(g, m, 2 * m);
    c.args = {"--matrix", "toeplitz", "--", col + "; " + row};
    c.gp = "c = [" + col + "]; r = [" + row + "]; T = matrix(" + ms + ", " + ms +
           ", i, j, if (i >= j, c[i - j + 1], r[j - i + 1]));";
  } else {
    const Strings h = constants(rng, 2 * m - 1, true);
    c.args = {"--matrix", "hankel", "--", join(h, 0, h.size())};
    c.gp = "h = [" + join(h, 0, h.size()) + "]; T = matrix(" + ms + ", " + ms + ", i, j, h[i + j - 1]);";
  }
  if (minors) {
    c.args.insert(c.args.begin(), "--minors");
    c.want = kMinors;
  }
  return c;
}

// An order-n matrix of fractions (and y when with_y), for --charpoly and for
// orders where the dense family's divisor route runs.
Case constant_case(Rng &rng, int n, bool charpoly, bool with_y) {
  std::string rows;
  for (int i = 0; i < n; ++i) {
    rows += i ? "; " : "";
    for (int j = 0; j < n; ++j) rows += (j ? ", " : "") + constant(rng) + (with_y && rng.below(3) == 0 ? "*y" : "");
  }
  Case c{{"--matrix", "dense", "--", "[" + rows + "]"}, "T = Mat([" + rows + "]);"};
  if (charpoly) {
    c.args.insert(c.args.begin(), "--charpoly");
    c.want = "matdet(x*matid(#T) - T)";
  }
  return c;
}

// Results that cancel (to 0, to an integer, to 0 in every term but one), and
// nine variables by sparse interpolation (named apart from the gp variables
// that other cases set: c, g, h, r).
const Case kFixed[] = {
    {{"--interpolation", "sparse", "--matrix", "dense", "--", "[a/2, b/3, l; d, e/5, f/7; m, n, -q/11]"},
     "T = [a/2, b/3, l; d, e/5, f/7; m, n, -q/11];"},
    {{"--interpolation", "sparse", "--matrix", "dense", "--", "[a/2, b/2, l; a, b, l/3; m, n, q/11]"},
     "T = [a/2, b/2, l; a, b, l/3; m, n, q/11];"},
    {{"--matrix", "dense", "--", "[1/3, 1/3; 1/3, 1/3]"}, "T = [1/3, 1/3; 1/3, 1/3];"},
    {{"--matrix", "dense", "--", "[x/2, 1/2; x, 1]"}, "T = [x/2, 1/2; x, 1];"},
    {{"--matrix", "dense", "--", "[1/2, 1/2; -1/2, 3/2]"}, "T = [1/2, 1/2; -1/2, 3/2];"},
    {{"--matrix", "dense", "--", "[x/6 + 1/6, y/10; 5/3, (x + 1)/y^0]"}, "T = [x/6 + 1/6, y/10; 5/3, x + 1];"},
    {{"--", "2/3,2/3,2/3"}, "T = matrix(3, 3, i, j, 2/3);"},
    {{"--minors", "--", "1/2,u,1/2"}, "g = [1/2, u, 1/2]; T = matrix(3, 3, i, j, g[abs(i - j) + 1]);", kMinors},
    {{"--charpoly", "--matrix", "dense", "--", "[1/2, 0; 0, 1/2]"}, "T = [1/2, 0; 0, 1/2];", "(x - 1/2)^2"},
};

// One gp line that adds index to bad unless the program's expression E
// (a polynomial, or the vector of minors) equals matdet's.
std::string gp_check(const Case &c, const std::string &e, const std::string &index, const std::string &prime) {
  const std::string &want = c.want;
  std::string s = c.gp + " E = " + e + ";";
  if (prime.empty()) return s + " if (" + want + " != E, listput(bad, " + index + "));\n";
  return s + " if (Mod(1, " + prime + ") * (" + want + " - E) != 0, listput(bad, \"p " + index + "\"));\n";
}

std::string chomp(const std::string &s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

TEST(ToolRational, ResultsMatchMatdetOverTheRationalsAndModuloPrimes) {
  if (shell("command -v gp").empty() || shell("command -v python3").empty())
    FAIL() << "gp or python3 not found: bash .ci/install-deps.sh installs them";
  const std::uint64_t seed = moddet_test::test_seed(2626);
  Rng rng(seed);
  std::vector<Case> cases(std::begin(kFixed), std::end(kFixed));
  for (int n = 0; n < 48; ++n) cases.push_back(random_case(rng, n));
  for (int n = 1; n <= 6; ++n) cases.push_back(constant_case(rng, n, true, n % 2 == 0));
  for (int n : {10, 12, 16}) cases.push_back(constant_case(rng, n, false, false));
  std::string script = "bad = List();\n", json_lines;
  std::vector<std::size_t> json_cases;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case &c = cases[n];
    Strings args = {"--format", "expr"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun expr = run_tool(args);
    ASSERT_EQ(expr.status, 0) << describe(args, expr);
    script += gp_check(c, chomp(expr.out), std::to_string(n), "");
    // A prime of 62 bits (no denominator of 60 digits has it as a factor
    // but by a chance of 2^-60) and a small one that may divide one.
    for (const char *p : {"4611686018427387847", "13"}) {
      Strings mod = {"-p", p};
      mod.insert(mod.end(), args.begin(), args.end());
      const ToolRun r = run_tool(mod);
      if (r.status == 2) {
        EXPECT_EQ(r.err, "moddet: the prime " + std::string(p) +
                             " divides a denominator of the entries: no residue modulo it (see moddet --help)\n")
            << describe(mod, r);
        script += c.gp + " if (lcm(apply(t -> denominator(content(t)), concat(Vec(T)))) % " + p + " != 0, listput(bad, \"refused " +
                  std::to_string(n) + "\"));\n";
        continue;
      }
      ASSERT_EQ(r.status, 0) << describe(mod, r);
      script += gp_check(c, chomp(r.out), std::to_string(n), p);
    }
    if (c.want == "matdet(T)") {
      Strings json = {"--json"};
      json.insert(json.end(), c.args.begin(), c.args.end());
      const ToolRun j = run_tool(json);
      ASSERT_EQ(j.status, 0) << describe(json, j);
      json_lines += j.out;
      json_cases.push_back(n);
    }
  }
  // Each JSON coefficient a string that Fraction reads, in lowest terms, with
  // no denominator when it is 1; written back as a gp expression.
  const std::string json_path = moddet_test::temp_path("json");
  std::ofstream(json_path) << json_lines;
  const std::string from_json = shell(
      "python3 -c '\n"
      "import json, sys\n"
      "from fractions import Fraction\n"
      "for line in open(sys.argv[1]):\n"
      "    d = json.loads(line)\n"
      "    terms = []\n"
      "    for t in d[\"terms\"]:\n"
      "        c = Fraction(t[\"coefficient\"])\n"
      "        assert str(c) == t[\"coefficient\"], t\n"
      "        mono = \"\".join(\"*%s^%d\" % (s[\"name\"], t[s[\"name\"]]) for s in d[\"symbols\"])\n"
      "        terms.append(\"(%s)%s\" % (c, mono))\n"
      "    print(\" + \".join(terms) or \"0\")\n"
      "' " +
      json_path);
  std::remove(json_path.c_str());
  const Strings polys = moddet_test::lines(from_json);
  ASSERT_EQ(polys.size(), json_cases.size()) << from_json;
  for (std::size_t k = 0; k < polys.size(); ++k)
    script += gp_check(cases[json_cases[k]], polys[k], "\"json " + std::to_string(json_cases[k]) + "\"", "");
  script += "print(\"bad: \", Vec(bad));\n";
  std::string path;
  const std::string out = moddet_test::run_gp(script, "bad: []\n", path);
  EXPECT_EQ(out, "bad: []\n") << "seed " << seed << ", script " << path;
}

TEST(ToolRational, ZeroDenominatorsAndPrimesDividingOneAreRefused) {
  struct Bad {
    Strings args;
    std::string message;
  };
  const Bad cases[] = {
      {{"--", "1,2/0,u"}, "entry 2 of the generator vector: division by zero"},
      {{"--matrix", "toeplitz", "--", "1,-3/0; 1,2"}, "entry 2 of the first column: division by zero"},
      {{"--matrix", "hankel", "--", "1,2,0/0"}, "entry 3 of the sequence: division by zero"},
      {{"--minors", "--matrix", "hankel", "--", "1,2,5/0"}, "entry 3 of the sequence: division by zero"},
      {{"--matrix", "dense", "--", "[1, 2/(1 - 1)]"}, "row 1, column 2: division by zero"},
      {{"-p", "3", "--", "1/6,u"}, "the prime 3 divides a denominator of the entries: no residue modulo it"},
      {{"-p", "7", "--matrix", "toeplitz", "--", "1,2; 1,1/14"},
       "the prime 7 divides a denominator of the entries: no residue modulo it"},
      {{"-p", "5", "--minors", "--matrix", "hankel", "--", "1,2/25,3"},
       "the prime 5 divides a denominator of the entries: no residue modulo it"},
      {{"-p", "2", "--matrix", "dense", "--", "[x/2, 1; 1, 1]"},
       "the prime 2 divides a denominator of the entries: no residue modulo it"},
      {{"-p", "1000000007", "--matrix", "dense", "--", "[1/3, 1; 1, 1/1000000007]"},
       "the prime 1000000007 divides a denominator of the entries: no residue modulo it"},
      {{"-p", "3", "--charpoly", "--matrix", "dense", "--", "[1/3, 1; 1, 1]"},
       "the prime 3 divides a denominator of the entries: no residue modulo it"},
      {{"--", "1,u/(u - 1)"}, "entry 2 of the generator vector: '/' divides by a constant, not by a polynomial"},
  };
  for (const Bad &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_EQ(r.out, "") << describe(c.args, r);
    EXPECT_EQ(r.err, "moddet: " + c.message + " (see moddet --help)\n") << describe(c.args, r);
  }
  // A denominator that cancels (2/2) leaves no denominator for the prime to divide.
  const ToolRun r = run_tool({"-p", "3", "--format", "expr", "--matrix", "dense", "--", "[6/3, 1; 1, 3/3]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
}

TEST(ToolRational, IntegralFractionsGiveTheIntegerMatrixBytes) {
  struct Pair {
    Strings fractions, integers;
  };
  const Pair pairs[] = {
      {{"--matrix", "dense", "--", "[[4/2, x/1], [6/3*y, (2*x + 2)/2]]"},
       {"--matrix", "dense", "--", "[[2, x], [2*y, x + 1]]"}},
      {{"--matrix", "dense", "--charpoly", "--", "[[4/2, 0/5], [-9/3, 1]]"},
       {"--matrix", "dense", "--charpoly", "--", "[[2, 0], [-3, 1]]"}},
  };
  for (const Pair &p : pairs)
    for (const Strings &format : {Strings{}, Strings{"--json"}, Strings{"--format", "expr"}, Strings{"-p", "7"}}) {
      Strings a = format, b = format;
      a.insert(a.end(), p.fractions.begin(), p.fractions.end());
      b.insert(b.end(), p.integers.begin(), p.integers.end());
      const ToolRun x = run_tool(a), y = run_tool(b);
      EXPECT_EQ(x.status, 0) << describe(a, x);
      EXPECT_EQ(x.out, y.out) << describe(a, x) << describe(b, y);
    }
  // A structured generator echoes its entries as typed; the result is the same.
  for (const Strings &format : {Strings{"--format", "expr"}, Strings{"--minors", "--format", "expr"}}) {
    Strings a = format, b = format;
    a.insert(a.end(), {"--", "4/2,u,-6/3,w"});
    b.insert(b.end(), {"--", "2,u,-2,w"});
    const ToolRun x = run_tool(a), y = run_tool(b);
    EXPECT_EQ(x.status, 0) << describe(a, x);
    EXPECT_EQ(x.out, y.out) << describe(a, x) << describe(b, y);
  }
}

// Threads change no byte of a rational result.
TEST(ToolRational, ThreadsGiveTheSameBytes) {
  const Strings inputs[] = {
      {"--matrix", "dense", "--", "[[1/2*x + 3/4, x/3, y], [-5/6, y^2/7, 2/9], [x*y, 1/11, x - 1/3]]"},
      {"--minors", "--matrix", "toeplitz", "--", "1/2,u,3/4,-1/5; 1/2,w,7/9,11/13"},
  };
  for (const Strings &in : inputs)
    for (const Strings &format : {Strings{}, Strings{"--json"}}) {
      Strings one = {"-j", "1"}, four = {"-j", "4"};
      for (Strings *a : {&one, &four}) {
        a->insert(a->end(), format.begin(), format.end());
        a->insert(a->end(), in.begin(), in.end());
      }
      const ToolRun x = run_tool(one), y = run_tool(four);
      EXPECT_EQ(x.status, 0) << describe(one, x);
      EXPECT_EQ(x.out, y.out) << describe(one, x) << describe(four, y);
    }
}

// The scale is part of what names a run: "1/2, 1" and "1, 2" make the same
// integer generator, scaled by 2 or not, and must not share a checkpoint.
TEST(ToolRational, TheScaleIsPartOfTheRunHash) {
  const solve::Family *f = solve::find_family("symmetric-toeplitz");
  ASSERT_NE(f, nullptr);
  auto hash_of = [&](const char *text) {
    solve::Parsed p = f->parse(text, false);
    EXPECT_TRUE(p) << p.error();
    solve::Result<solve::Job> job = solve::make_job(*p, solve::Settings{});
    EXPECT_TRUE(job) << job.error();
    return solve::run_hash(*job);
  };
  EXPECT_FALSE(hash_of("1/2, 1, u") == hash_of("1, 2, u"));
  EXPECT_TRUE(hash_of("1/2, 1, u") == hash_of("2/4, 3/3, u"));
  const solve::Family *d = solve::find_family("dense");
  ASSERT_NE(d, nullptr);
  solve::Parsed a = d->parse("[x/2, 1; 1, 1]", false), b = d->parse("[x, 2; 1, 1]", false);
  ASSERT_TRUE(a && b);
  solve::Result<solve::Job> ja = solve::make_job(*a, solve::Settings{}), jb = solve::make_job(*b, solve::Settings{});
  ASSERT_TRUE(ja && jb);
  EXPECT_FALSE(solve::run_hash(*ja) == solve::run_hash(*jb));
}

}  // namespace
