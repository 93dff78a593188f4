// The structured families with polynomial generator entries in many
// variables, through the program: random sparse entries in 3 to 6 variables
// with 100-digit coefficients, entries that cancel, generators whose matrices
// are singular, every leading minor; each result against Singular's det over
// ZZ[...] and gp's matdet (symbolically at small orders). The all-symbol
// symmetric Toeplitz matrix t1, ..., tn against Singular. Where a variable
// sits and its degree bound, and the bounds the certificate would refuse.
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
using moddet_test::digits;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::temp_path;
using moddet_test::ToolRun;
using Strings = std::vector<std::string>;

// A sparse polynomial in names: up to three terms of degree up to 2, small
// coefficients or (big) 100-digit ones; sometimes a constant alone.
std::string poly(Rng &rng, const Strings &names, bool big) {
  if (rng.below(5) == 0) return std::to_string(static_cast<long>(rng.below(21)) - 10);
  const int terms = 1 + static_cast<int>(rng.below(3));
  std::string s;
  for (int t = 0; t < terms; ++t) {
    std::string c = big && rng.below(2) ? digits(rng, 100) : std::to_string(1 + rng.below(9));
    const bool minus = rng.below(2) != 0;
    s += t == 0 ? (minus ? "-" : "") : (minus ? " - " : " + ");
    s += c;
    for (int d = static_cast<int>(rng.below(3)); d > 0; --d) s += "*" + names[rng.below(names.size())];
  }
  return s;
}

std::string join(const Strings &v, std::size_t from, std::size_t count, const char *sep = ", ") {
  std::string s;
  for (std::size_t k = from; k < from + count; ++k) s += (k > from ? sep : "") + v[k];
  return s;
}

// A family's input: its entries (Toeplitz: the column, then the row with r1 = c1).
struct Input {
  std::string family;
  int m;
  Strings e;
  std::string text() const {
    if (family != "toeplitz") return join(e, 0, e.size());
    const std::size_t M = static_cast<std::size_t>(m);
    return join(e, 0, M) + "; " + join(e, M, M);
  }
  // Entry (i, j) of the matrix, from 0.
  const std::string &at(int i, int j) const {
    const std::size_t M = static_cast<std::size_t>(m);
    if (family == "hankel") return e[static_cast<std::size_t>(i + j)];
    if (family == "toeplitz") return i >= j ? e[static_cast<std::size_t>(i - j)] : e[M + static_cast<std::size_t>(j - i)];
    return e[static_cast<std::size_t>(i > j ? i - j : j - i)];
  }
  // The leading k x k block's entries row by row, each in parentheses.
  Strings block(int k) const {
    Strings out;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) out.push_back("(" + at(i, j) + ")");
    return out;
  }
};

// Random entries, or a structure: every entry equal (rank one), two entries
// alternating (rank two: singular from order 3), entries that cancel when
// expanded (x - x + c), or a geometric sequence (Hankel of rank one).
Input make_input(Rng &rng, const std::string &family, int m, const Strings &names, int style, bool big) {
  Input in{family, m, {}};
  const std::size_t n = family == "toeplitz" ? 2 * static_cast<std::size_t>(m)
                        : family == "hankel" ? 2 * static_cast<std::size_t>(m) - 1
                                             : static_cast<std::size_t>(m);
  const std::string a = poly(rng, names, big), b = poly(rng, names, big);
  for (std::size_t k = 0; k < n; ++k) {
    switch (style) {
      case 1: in.e.push_back(a); break;
      case 2: in.e.push_back((family == "toeplitz" ? k % static_cast<std::size_t>(m) : k) % 2 ? b : a); break;
      case 3: {
        const std::string &x = names[rng.below(names.size())];
        in.e.push_back(x + " - " + x + " + " + poly(rng, names, big));
        break;
      }
      case 4: in.e.push_back(k == 0 ? "1" : names[0] + "^" + std::to_string(k)); break;
      default: in.e.push_back(poly(rng, names, big));
    }
  }
  if (family == "toeplitz") in.e[static_cast<std::size_t>(m)] = in.e[0];
  return in;
}

// The Singular lines that print "bad TAG" unless det of the k x k block equals E.
std::string singular_check(const Strings &names, const Strings &block, int k, const std::string &E,
                           const std::string &tag) {
  const std::string sk = std::to_string(k);
  return "ring r" + tag + " = integer, (" + join(names, 0, names.size(), ",") + "), dp;\nmatrix M[" + sk + "][" +
         sk + "] = " + join(block, 0, block.size()) + ";\nif (det(M) - (" + E + ") != 0) { print(\"bad " + tag +
         "\"); }\n";
}

std::string gp_check(const Strings &block, int k, const std::string &E, const std::string &tag) {
  const std::string sk = std::to_string(k);
  return "if (matdet(matrix(" + sk + ", " + sk + ", i, j, [" + join(block, 0, block.size()) + "][(i - 1) * " + sk +
         " + j])) != " + E + ", listput(bad, \"" + tag + "\"));\n";
}

// Splits "[a, b, c]" (the expr of --minors) at its top-level commas.
Strings minors_list(const std::string &out) {
  Strings got;
  std::string cur;
  int depth = 0;
  for (std::size_t k = 1; k + 2 < out.size(); ++k) {
    const char c = out[k];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && depth == 0) {
      got.push_back(cur);
      cur.clear();
      ++k;  // the blank after it
      continue;
    }
    cur += c;
  }
  got.push_back(cur);
  return got;
}

void expect_clean(const std::string &sing, const std::string &gp, std::uint64_t seed) {
  const std::string sp = temp_path("sing"), gpp = temp_path("gp");
  std::ofstream(sp) << sing << "print(\"done\");\nquit;\n";
  std::ofstream(gpp) << "default(debugmem, 0);\ndefault(parisizemax, 2^30);\nbad = List();\n" << gp << "print(\"bad: \", Vec(bad));\n";
  const std::string sout = shell("Singular -q " + sp + " < /dev/null 2>&1");
  const std::string gout = shell("gp -q -f " + gpp + " < /dev/null 2>&1");
  EXPECT_EQ(sout, "done\n") << "seed " << seed << ", script " << sp;
  EXPECT_EQ(gout, "bad: []\n") << "seed " << seed << ", script " << gpp;
  if (sout == "done\n") std::remove(sp.c_str());
  if (gout == "bad: []\n") std::remove(gpp.c_str());
}

void need_oracles() {
  if (shell("command -v Singular").empty()) FAIL() << "Singular not found: bash .ci/install-deps.sh installs it";
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
}

TEST(ToolStructuredPoly, ManyVariablesMatchSingularAndGp) {
  need_oracles();
  const std::uint64_t seed = moddet_test::test_seed(2601);
  Rng rng(seed);
  const Strings pool = {"x", "y", "z", "t1", "t2", "lam", "E_3"};
  std::string sing, gp;
  int id = 0;
  for (const char *family : {"symmetric-toeplitz", "toeplitz", "hankel"}) {
    for (int c = 0; c < 15; ++c) {
      const int vars = 3 + c % 4, m = 1 + c % 7, style = c % 5;
      Strings names;
      for (std::size_t v = rng.below(pool.size()); names.size() < static_cast<std::size_t>(vars);
           v = (v + 1) % pool.size())
        names.push_back(pool[v]);
      const bool big = c % 3 == 0;
      const Input in = make_input(rng, family, m, names, style, big);
      const Strings args = {"--matrix", family, "--format", "expr", "--", in.text()};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      const std::string E = r.out.substr(0, r.out.size() - 1), tag = std::to_string(id++);
      if (style == 1 && m >= 2) EXPECT_EQ(E, "0") << describe(args, r);
      if (style == 2 && m >= 3) EXPECT_EQ(E, "0") << describe(args, r);
      sing += singular_check(names, in.block(m), m, E, tag);
      if (m <= 5) gp += gp_check(in.block(m), m, E, tag);
    }
  }
  expect_clean(sing, gp, seed);
}

TEST(ToolStructuredPoly, MinorsInManyVariablesMatchSingular) {
  need_oracles();
  const std::uint64_t seed = moddet_test::test_seed(2602);
  Rng rng(seed);
  const Strings names = {"a", "b", "c", "d"};
  std::string sing, gp;
  int id = 0;
  for (const char *family : {"symmetric-toeplitz", "toeplitz", "hankel"}) {
    for (int style : {0, 2, 3}) {
      const int m = 5;
      const Input in = make_input(rng, family, m, names, style, style == 3);
      const Strings args = {"--matrix", family, "--minors", "--format", "expr", "--", in.text()};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      const Strings got = minors_list(r.out);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(m)) << r.out;
      for (int k = 1; k <= m; ++k) {
        const std::string tag = std::to_string(id++);
        sing += singular_check(names, in.block(k), k, got[static_cast<std::size_t>(k - 1)], tag);
        gp += gp_check(in.block(k), k, got[static_cast<std::size_t>(k - 1)], tag);
      }
    }
  }
  expect_clean(sing, gp, seed);
}

// t1, ..., tn: every entry its own symbol; n!-ish terms with cancellation.
// Also scaled by 100-digit constants, on differences that cancel in part, and
// alternating (a zero determinant).
TEST(ToolStructuredPoly, AllSymbolSymmetricToeplitzMatchesSingular) {
  need_oracles();
  const std::uint64_t seed = moddet_test::test_seed(2603);
  Rng rng(seed);
  std::string sing, gp;
  int id = 0;
  auto check = [&](int n, const Strings &t, const Strings &names, const char *want) {
    Input in{"symmetric-toeplitz", n, t};
    const Strings args = {"--format", "expr", "--", in.text()};
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << describe(args, r);
    const std::string E = r.out.substr(0, r.out.size() - 1);
    if (want != nullptr) EXPECT_EQ(E, want) << describe(args, r);
    sing += singular_check(names, in.block(n), n, E, std::to_string(id++));
  };
  for (int n = 8; n <= 10; ++n) {
    Strings t, names;
    for (int k = 1; k <= n; ++k) names.push_back("t" + std::to_string(k));
    check(n, names, names, nullptr);
    if (n > 8) continue;
    Strings scaled, diffs, alternating;
    for (int k = 0; k < n; ++k) {
      scaled.push_back(digits(rng, 100) + "*" + names[static_cast<std::size_t>(k)]);
      diffs.push_back(k == 0 ? names[0] : names[static_cast<std::size_t>(k)] + " - " + names[static_cast<std::size_t>(k - 1)]);
      alternating.push_back(names[static_cast<std::size_t>(k % 2)]);
    }
    check(n, scaled, names, nullptr);
    check(n, diffs, names, nullptr);
    check(n, alternating, names, "0");
  }
  // Small orders by gp's matdet too.
  for (int n = 2; n <= 6; ++n) {
    Strings names;
    for (int k = 1; k <= n; ++k) names.push_back("t" + std::to_string(k));
    Input in{"symmetric-toeplitz", n, names};
    const ToolRun r = run_tool({"--format", "expr", "--", in.text()});
    ASSERT_EQ(r.status, 0) << r.err;
    gp += gp_check(in.block(n), n, r.out.substr(0, r.out.size() - 1), "t" + std::to_string(n));
  }
  expect_clean(sing, gp, seed);
}

// Both interpolation schemes give the same bytes on polynomial generators.
TEST(ToolStructuredPoly, DenseAndSparseAgree) {
  Rng rng(moddet_test::test_seed(2604));
  const Strings names = {"p", "q", "r"};
  for (const char *family : {"symmetric-toeplitz", "toeplitz", "hankel"}) {
    for (bool minors : {false, true}) {
      const Input in = make_input(rng, family, 4, names, 0, false);
      Strings base = {"--matrix", family, "--format", "expr"};
      if (minors) base.push_back("--minors");
      Strings outs;
      for (const char *scheme : {"dense", "sparse"}) {
        Strings args = base;
        args.insert(args.end(), {"--interpolation", scheme, "--", in.text()});
        const ToolRun r = run_tool(args);
        ASSERT_EQ(r.status, 0) << describe(args, r);
        outs.push_back(r.out);
      }
      EXPECT_EQ(outs[0], outs[1]) << family << " " << in.text();
    }
  }
}

// Where a variable sits is said when it is entries alone, in one place; the
// degree bounds are the rows' (or columns') sums of the largest degrees.
TEST(ToolStructuredPoly, SymbolsLineSaysWhereAndBounds) {
  struct Case {
    Strings args;
    std::string symbols, det;
  };
  const Case cases[] = {
      {{"--matrix", "toeplitz", "x, y; x, z + 1"},
       "symbols: x on the diagonal (degree bound 2), y at column entry 2 (degree bound 1), z (degree bound 1)",
       "x^2 - y*z - y"},
      {{"--matrix", "toeplitz", "1, u; 1, u"}, "symbols: u (degree bound 2)", "-u^2 + 1"},
      {{"a^2, b, a"}, "symbols: a (degree bound 6), b at position 2 (degree bound 3)",
       "a^6 - a^4 - 2*a^2*b^2 + 2*a*b^2"},
      {{"--matrix", "hankel", "s, 0, s*t^3"}, "symbols: s (degree bound 2), t (degree bound 3)", "s^2*t^3"},
      {{"u, 3, w"}, "symbols: u at position 1 (degree bound 3), w at position 3 (degree bound 2)",
       "u^3 - u*w^2 - 18*u + 18*w"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    ASSERT_EQ(r.status, 0) << describe(c.args, r);
    EXPECT_NE(r.out.find(c.symbols + "\n"), std::string::npos) << describe(c.args, r);
    Strings e = c.args;
    e.insert(e.begin(), {"--format", "expr"});
    EXPECT_EQ(run_tool(e).out, c.det + "\n") << describe(e, r);
  }
}

}  // namespace
