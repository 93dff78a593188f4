// The Toeplitz and Hankel families and --minors of every family, through the
// program: integer results against PARI/GP's matdet at orders 1 to 40 with
// zero, one and two symbols and entries up to 40 digits, and on inputs whose
// leading minors vanish (linear recurrences, all-equal entries, zero blocks);
// --minors against one run per order; the b-file byte for byte; the bad
// inputs of the new options and families.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::describe;
using moddet_test::lines;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::ToolRun;
using Strings = std::vector<std::string>;

std::string join(const Strings &v, std::size_t from, std::size_t count) {
  std::string s;
  for (std::size_t k = from; k < from + count; ++k) s += (k > from ? "," : "") + v[k];
  return s;
}

// An integer of one of the test's sizes: 0 or +-1, up to +-20, up to 12
// digits, or 40 digits.
std::string entry(Rng &rng) {
  const int size = static_cast<int>(rng.below(4));
  if (size == 0) return std::to_string(static_cast<long>(rng.below(3)) - 1);
  if (size == 1) return std::to_string(static_cast<long>(rng.below(41)) - 20);
  mpz_class v = 0;
  const int digits = size == 2 ? 1 + static_cast<int>(rng.below(12)) : 40;
  for (int d = 0; d < digits; ++d) v = v * 10 + static_cast<unsigned long>(rng.below(10));
  if (rng.below(2)) v = -v;
  return v.get_str();
}

// One input of a family: its entries (Toeplitz: column, then row, with the
// row's first entry the column's), and how gp builds the matrix of order k.
struct Input {
  std::string family;
  Strings e;
  int m;
  std::string text() const {
    if (family != "toeplitz") return join(e, 0, e.size());
    return join(e, 0, static_cast<std::size_t>(m)) + "; " +
           join(e, static_cast<std::size_t>(m), static_cast<std::size_t>(m));
  }
  // The input of the leading order-k block alone.
  std::string prefix(int k) const {
    const std::size_t K = static_cast<std::size_t>(k);
    if (family == "toeplitz") return join(e, 0, K) + "; " + join(e, static_cast<std::size_t>(m), K);
    if (family == "hankel") return join(e, 0, 2 * K - 1);
    return join(e, 0, K);
  }
  // gp: the matrix M of order k from the vector V of entries.
  std::string gp_matrix(const std::string &k) const {
    if (family == "toeplitz")
      return "matrix(" + k + ", " + k + ", i, j, if(i >= j, V[i - j + 1], V[" + std::to_string(m) +
             " + j - i + 1]))";
    if (family == "hankel") return "matrix(" + k + ", " + k + ", i, j, V[i + j - 1])";
    return "matrix(" + k + ", " + k + ", i, j, V[abs(i - j) + 1])";
  }
};

// Entries of order m with structure: random; a linear recurrence (zero
// minors past its order); all equal; a zero block; zeros but one.
Input make_input(Rng &rng, const std::string &family, int m, int style, int symbols) {
  Input in{family, {}, m};
  const std::size_t n = family == "toeplitz" ? 2 * static_cast<std::size_t>(m)
                        : family == "hankel" ? 2 * static_cast<std::size_t>(m) - 1
                                             : static_cast<std::size_t>(m);
  const std::string same = entry(rng);
  for (std::size_t k = 0; k < n; ++k) in.e.push_back(style == 2 ? same : entry(rng));
  if (style == 1) {  // a(k) = a(k-1) + 2 a(k-2) - a(k-3), from small starts
    for (std::size_t k = 0; k < n; ++k) {
      mpz_class v = static_cast<long>(rng.below(5)) - 2;
      if (k >= 3) v = mpz_class(in.e[k - 1]) + 2 * mpz_class(in.e[k - 2]) - mpz_class(in.e[k - 3]);
      in.e[k] = v.get_str();
    }
  }
  if (style == 3) {
    const std::size_t s = rng.below(n), z = 1 + rng.below(n - s);
    for (std::size_t k = s; k < s + z; ++k) in.e[k] = "0";
  }
  if (family == "toeplitz") in.e[static_cast<std::size_t>(m)] = in.e[0];
  const char names[2] = {'u', 'w'};
  const std::size_t places = family == "toeplitz" ? n - 1 : n;
  for (int s = 0; s < symbols && static_cast<std::size_t>(s) < places; ++s) {
    // Distinct places; a Toeplitz symbol not in r1 (it repeats c1).
    std::size_t k;
    do k = rng.below(n);
    while (in.e[k] == "u" || in.e[k] == "w" || (family == "toeplitz" && k == static_cast<std::size_t>(m)));
    in.e[k] = std::string(1, names[s]);
    if (family == "toeplitz" && k == 0) in.e[static_cast<std::size_t>(m)] = in.e[0];
  }
  return in;
}

void expect_gp_clean(const std::string &script, std::uint64_t seed) {
  const std::string path = moddet_test::temp_path("structured");
  ASSERT_FALSE(path.empty());
  std::ofstream(path) << script << "print(\"bad: \", Vec(bad));\n";
  const std::string out = shell(std::string("gp -q -f ") + path + " < /dev/null 2>&1");
  EXPECT_EQ(out, "bad: []\n") << "seed " << seed << ", script " << path;
  if (out == "bad: []\n") std::remove(path.c_str());
}

// gp's check of an expr line E against matdet of M: exactly for few symbols
// and small orders, else at three random integer points.
std::string gp_check(const std::string &M, const std::string &E, bool symbolic, const std::string &tag) {
  if (symbolic) return "if (matdet(" + M + ") != " + E + ", listput(bad, \"" + tag + "\"));\n";
  return "for (r = 1, 3, a = random(2^64) - 2^63; b = random(2^64) - 2^63; "
         "if (matdet(substvec(" +
         M + ", [u, w], [a, b])) != substvec(" + E +
         ", [u, w], [a, b]), "
         "listput(bad, \"" +
         tag + "\")));\n";
}

TEST(ToolStructured, DeterminantsAndMinorsMatchMatdet) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(2020);
  Rng rng(seed);
  std::string script = "setrand(3); bad = List();\n";
  int cases = 0;
  for (const char *family : {"toeplitz", "hankel"}) {
    for (int m = 1; m <= 40; ++m) {
      const int symbols = m % 3, style = static_cast<int>(rng.below(4));
      const Input in = make_input(rng, family, m, style, symbols);
      const Strings args = {"--matrix", family, "--format", "expr", "--", in.text()};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      const std::string tag = std::string(family) + " " + std::to_string(m);
      script += "V = [" + join(in.e, 0, in.e.size()) + "];\n";
      script += gp_check(in.gp_matrix(std::to_string(m)), r.out.substr(0, r.out.size() - 1),
                         symbols == 0 || (symbols == 1 && m <= 16) || m <= 8, tag);
      ++cases;
    }
  }
  // Every leading minor at once, each family, structured inputs among them.
  for (const char *family : {"symmetric-toeplitz", "toeplitz", "hankel"}) {
    for (int m : {1, 2, 5, 13, 24, 40}) {
      for (int style = 0; style < 4; ++style) {
        const int symbols = m <= 13 ? (m + style) % 3 : 0;
        const Input in = make_input(rng, family, m, style, symbols);
        const Strings args = {"--matrix", family, "--minors", "--format", "expr", "--", in.text()};
        const ToolRun r = run_tool(args);
        ASSERT_EQ(r.status, 0) << describe(args, r);
        script +=
            "V = [" + join(in.e, 0, in.e.size()) + "]; L = " + r.out.substr(0, r.out.size() - 1) + ";\n";
        script += "if (#L != " + std::to_string(m) + ", listput(bad, \"length\"));\n";
        script += "for (k = 1, " + std::to_string(m) + ", if (matdet(" + in.gp_matrix("k") +
                  ") != L[k], listput(bad, [\"" + family + "\", " + std::to_string(m) + ", " +
                  std::to_string(style) + ", k])));\n";
        ++cases;
      }
    }
  }
  ASSERT_GT(cases, 0);
  expect_gp_clean(script, seed);
}

// --minors gives, order by order, what a run on the leading block alone gives.
TEST(ToolStructured, MinorsEqualOneRunPerOrder) {
  const std::uint64_t seed = moddet_test::test_seed(77);
  Rng rng(seed);
  for (const char *family : {"symmetric-toeplitz", "toeplitz", "hankel"}) {
    for (int symbols = 0; symbols <= 2; ++symbols) {
      const int m = 9;
      const Input in = make_input(rng, family, m, symbols == 1 ? 1 : 0, symbols);
      const Strings args = {"--matrix", family, "--minors", "--format", "expr", "--", in.text()};
      const ToolRun all = run_tool(args);
      ASSERT_EQ(all.status, 0) << describe(args, all);
      std::string list = all.out.substr(1, all.out.size() - 3);  // "[a, b]\n" -> "a, b"
      Strings got;
      for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(", ", at);
        got.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
      ASSERT_EQ(got.size(), static_cast<std::size_t>(m)) << all.out;
      for (int k = 1; k <= m; ++k) {
        const std::string block = in.prefix(k);
        // A block the symbols have left entirely is still a valid input.
        const ToolRun one = run_tool({"--matrix", family, "--format", "expr", "--", block});
        ASSERT_EQ(one.status, 0) << family << " " << block << ": " << one.err;
        EXPECT_EQ(one.out, got[static_cast<std::size_t>(k - 1)] + "\n")
            << "seed " << seed << " " << family << " order " << k << " of " << in.text();
      }
    }
  }
}

TEST(ToolStructured, BfileByteForByte) {
  struct Case {
    Strings args;
    std::string want;
  };
  const Case cases[] = {
      // Central binomials: the Hankel transform is 2^(k-1).
      {{"--matrix", "hankel", "--minors", "--format", "bfile", "1,2,6,20,70,252,924"},
       "1 1\n2 2\n3 4\n4 8\n"},
      // Even count: the last value is unused; order 4 from 7 values.
      {{"--matrix", "hankel", "--minors", "--format", "bfile", "1,2,6,20,70,252,924,3432"},
       "1 1\n2 2\n3 4\n4 8\n"},
      // Catalan numbers, numbered from the empty determinant.
      {{"--matrix", "hankel", "--minors", "--format", "bfile", "--offset", "0", "1,1,2,5,14,42,132"},
       "0 1\n1 1\n2 1\n3 1\n4 1\n"},
      {{"--minors", "--format", "bfile", "--offset", "5", "2,1,3"}, "5 2\n6 3\n7 -8\n"},
      {{"--matrix", "toeplitz", "--minors", "--format", "bfile", "1,2,3; 1,5,7"}, "1 1\n2 -9\n3 63\n"},
      {{"--matrix", "toeplitz", "--minors", "--format", "bfile", "-p", "7", "1,2,3; 1,5,7"},
       "1 1\n2 5\n3 0\n"},
      {{"--matrix", "toeplitz", "--minors", "--format", "bfile", "-p", "7", "--signed", "1,2,3; 1,5,7"},
       "1 1\n2 -2\n3 0\n"},
      {{"--minors", "--format", "bfile", "0,0,0"}, "1 0\n2 0\n3 0\n"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 0) << describe(c.args, r);
    EXPECT_EQ(r.out, c.want) << describe(c.args, r);
    EXPECT_EQ(r.err, "") << describe(c.args, r);
  }
}

TEST(ToolStructured, BadInputsSayWhatIsWrong) {
  struct Case {
    Strings args;
    std::string phrase;
  };
  const Case cases[] = {
      {{"--matrix", "hankel", "1,2,3,4"}, "an odd count"},
      {{"--matrix", "toeplitz", "1,2,3; 4,5,6"}, "first entries of the column '1' and of the row '4' differ"},
      {{"--matrix", "toeplitz", "1,2,3"}, "separated by ';'"},
      {{"--matrix", "toeplitz", "1,2; 1,3; 1"}, "one ';'"},
      {{"--matrix", "toeplitz", "1,2,3; 1,5"}, "the first column has 3 entries and the first row 2"},
      {{"--matrix", "toeplitz", "x+1,u; x-1,u"}, "first entries of the column 'x+1' and of the row 'x-1' differ"},
      {{"--matrix", "toeplitz", "1,2; 1,v!"}, "entry 2 of the first row: unexpected '!'"},
      {{"--matrix", "toeplitz", "1,2,3; 1,(v"}, "entry 2 of the first row: unbalanced parentheses"},
      {{"--matrix", "toeplitz", "; 1"}, "the first column is empty"},
      {{"1,2; 3"}, "';' separates the first column and the first row of --matrix toeplitz"},
      {{"--matrix", "hankel", "1;2,3"}, "';' separates"},
      {{"--matrix", "hankel", "u,1,w,2,x)"}, "entry 5 of the sequence: unbalanced parentheses"},
      {{"--matrix", "hankel", "u,1,w,2,1.5"}, "entry 5 of the sequence: a non-integer coefficient '1.5'"},
      {{"--matrix", "hankel", "--minors", "1,2,3,x*y"}, "entry 4 'x*y' holds variables, but no matrix"},
      {{"--matrix", "hankel", "--minors", "1,2,3,u"}, "the symbol u is entry 4"},
      {{"--matrix", "circulant", "1,2"},
       "--matrix takes symmetric-toeplitz, toeplitz, hankel, dense, not 'circulant'"},
      {{"--format", "bfile", "1,2"}, "add --minors"},
      {{"--minors", "--format", "bfile", "1,u"}, "the input has the symbol u"},
      {{"--offset", "3", "1,2"}, "--offset numbers the lines of --format bfile only"},
      {{"--minors", "--format", "bfile", "--offset", "x", "1,2"}, "--offset takes a decimal number"},
      {{"--matrix", "hankel", "--minors",
        [] {
          std::string s = "1";
          for (int k = 0; k < 8192; ++k) s += ",1";
          return s;
        }()},
       "the sequence has more than 8192 entries"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_EQ(r.out, "") << describe(c.args, r);
    EXPECT_EQ(lines(r.err).size(), 1u) << describe(c.args, r);
    EXPECT_EQ(r.err.rfind("moddet: ", 0), 0u) << describe(c.args, r);
    EXPECT_NE(r.err.find(c.phrase), std::string::npos) << describe(c.args, r);
  }
}

}  // namespace
