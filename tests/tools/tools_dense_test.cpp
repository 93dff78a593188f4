// The program on dense matrices (--matrix dense), against PARI/GP's matdet and
// Singular's det over ZZ[x,y]: random matrices of orders 1 to 30 with zero,
// one and two variables of several names, sparse and dense entries of degree
// 0 to 5, large coefficients, singular matrices (a repeated row) and matrices
// singular at some points only (row 1 times x - c). Each case
// goes through one of the input forms from a file; gp compares symbolically
// where that is quick and at random integer points otherwise. Besides: every
// form and every way in (argument, -f FILE, -f -) gives the same bytes, bad
// input its message and status 2, and -j, --early, -p and --checkpoint the
// results of the plain run.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

// "v0 + v1 + ... + v<n-1>": an entry with n distinct variables.
std::string many_names(int n) {
  std::string s = "v0";
  for (int k = 1; k < n; ++k) s += " + v" + std::to_string(k);
  return s;
}

using moddet_test::describe;
using moddet_test::digits;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::temp_path;
using moddet_test::ToolRun;

struct Matrix {
  std::vector<std::string> names;              // the variables, 0 to 2
  std::vector<std::vector<std::string>> rows;  // entries as gp and Singular read them
  int degree = 0;                              // of the entries, at most
};

// A coefficient: mostly small, sometimes of 12 or 40 digits.
std::string coefficient(Rng &rng, bool large) {
  const int size = static_cast<int>(rng.below(large ? 3 : 1));
  std::string c = size == 0 ? std::to_string(1 + rng.below(9)) : digits(rng, size == 1 ? 12 : 40);
  return rng.below(2) ? "-" + c : c;
}

// A sum of terms of total degree <= d in the names.
std::string polynomial(Rng &rng, const std::vector<std::string> &names, int d, bool large) {
  const int terms = 1 + static_cast<int>(rng.below(names.empty() ? 1 : 4));
  std::string s;
  for (int t = 0; t < terms; ++t) {
    std::string term = coefficient(rng, large);
    int left = d;
    for (const std::string &v : names) {
      const int e = static_cast<int>(rng.below(static_cast<std::uint64_t>(left) + 1));
      left -= e;
      if (e > 0) term += "*" + v + (e > 1 ? "^" + std::to_string(e) : "");
    }
    s += (t ? " + " : "") + term;
  }
  return s;
}

Matrix random_matrix(Rng &rng, int n, const std::vector<std::string> &names, int degree, bool large,
                     int sparsity, int singular) {
  Matrix m;
  m.names = names;
  m.degree = degree;
  for (int r = 0; r < n; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < n; ++c) {
      if (rng.below(4) < static_cast<std::uint64_t>(sparsity)) {
        row.push_back("0");
      } else if (degree >= 2 && rng.below(4) == 0) {
        // A product, expanded by each reader.
        row.push_back("(" + polynomial(rng, names, degree / 2, large) + ")*(" +
                      polynomial(rng, names, degree - degree / 2, large) + ")");
      } else {
        row.push_back(polynomial(rng, names, degree, large));
      }
    }
    m.rows.push_back(row);
  }
  if (n >= 2 && singular == 1) m.rows[n - 1] = m.rows[0];
  if (n >= 3 && singular == 2 && !names.empty()) {
    // Singular where the first variable is c, one of the evaluation points:
    // det = (x - c) det M.
    const std::string c = std::to_string(1 + rng.below(3));
    for (int k = 0; k < n; ++k) m.rows[1][k] = "(" + names[0] + " - " + c + ")*(" + m.rows[1][k] + ")";
  }
  return m;
}

// The matrix in one of the forms the program reads.
std::string written(const Matrix &m, int form) {
  const char *open[] = {"", "[", "[[", "{{", "Matrix([["};
  const char *row_sep[] = {"\n", "; ", "], [", "}, {", "], ["};
  const char *close[] = {"\n", "]", "]]", "}}", "]])"};
  std::string s = open[form];
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    if (r) s += row_sep[form];
    for (std::size_t c = 0; c < m.rows.size(); ++c) s += (c ? ", " : "") + m.rows[r][c];
  }
  return s + close[form];
}

// gp reads [e] as a vector: Mat(e) at order 1.
std::string gp_matrix(const Matrix &m) {
  return m.rows.size() == 1 ? "Mat(" + m.rows[0][0] + ")" : written(m, 1);
}

// Runs the program on the matrix from a file: the --format expr line, without its newline.
std::string program_expr(const Matrix &m, int form, const std::vector<std::string> &extra = {}) {
  const std::string path = temp_path("dense");
  std::ofstream(path) << written(m, form);
  std::vector<std::string> args = {"--matrix", "dense", "--format", "expr", "-f", path};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolRun r = run_tool(args);
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << describe(args, r) << "\n" << written(m, form);
  return r.out.empty() ? "0" : r.out.substr(0, r.out.size() - 1);
}

// Orders 1 to 30, each with a number of variables and a degree that keep a
// case within a fraction of a second.
struct Shape {
  int n, vars, degree;
  bool large;
};

Shape random_shape(Rng &rng, int index) {
  Shape s;
  s.n = 1 + index % 30;
  s.vars = static_cast<int>(rng.below(3));
  const int cap = s.vars == 0 ? 0 : s.vars == 1 ? 150 / s.n : 40 / s.n;
  s.degree = static_cast<int>(rng.below(static_cast<std::uint64_t>(std::min(5, cap)) + 1));
  s.large = rng.below(3) == 0;
  return s;
}

const std::vector<std::vector<std::string>> kGpNames = {
    {}, {"x"}, {"lambda"}, {"x", "y"}, {"E_1", "lambda"}, {"q1", "q2"}};

TEST(ToolDense, MatchesGpMatdet) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(2121);
  Rng rng(seed);
  constexpr int kCases = 90;
  // One default a line: gp drops the rest of a line that changes the stack.
  std::string script = "default(debugmem, 0);\ndefault(parisizemax, 2^30);\nbad = List();\n";
  for (int k = 0; k < kCases; ++k) {
    const Shape sh = random_shape(rng, k);
    std::vector<std::string> names;
    if (sh.vars == 1) names = kGpNames[1 + rng.below(2)];
    if (sh.vars == 2) names = kGpNames[3 + rng.below(3)];
    const Matrix m = random_matrix(rng, sh.n, names, sh.degree, sh.large, static_cast<int>(rng.below(4)),
                                   static_cast<int>(rng.below(5)));
    const std::string e = program_expr(m, static_cast<int>(rng.below(5)));
    script += "M = " + gp_matrix(m) + ";\nE = " + e + ";\n";
    const bool symbolic = names.empty() || (names.size() == 1 && sh.n <= 12) || sh.n <= 6;
    const std::string id = std::to_string(k);
    if (symbolic) {
      script += "if (matdet(M) != E, listput(bad, " + id + "));\n";
    } else {
      std::string vars = "[", vals = "[";
      for (std::size_t v = 0; v < names.size(); ++v) {
        vars += (v ? "," : "") + names[v];
        vals += std::string(v ? "," : "") + "random(2^64) - 2^63";
      }
      script += "for (r = 1, 3, V = " + vals + "]; if (matdet(substvec(M, " + vars +
                "], V)) != substvec(E, " + vars + "], V), listput(bad, " + id + ")));\n";
    }
  }
  script += "print(\"bad: \", Vec(bad));\n";
  std::string gp_path;
  EXPECT_EQ(moddet_test::run_gp(script, "bad: []\n", gp_path), "bad: []\n") << "seed " << seed << ", script " << gp_path;
}

TEST(ToolDense, TwoVariablesMatchSingular) {
  if (shell("command -v Singular").empty())
    FAIL() << "Singular not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(2122);
  Rng rng(seed);
  const std::vector<std::vector<std::string>> names = {{"x", "y"}, {"a", "b"}, {"lam", "mu"}};
  constexpr int kCases = 40;
  std::string script;
  for (int k = 0; k < kCases; ++k) {
    const int n = 1 + (k * 3) % 30;
    // Singular's det on bivariate entries grows fast with the degree.
    const int degree = n <= 6    ? static_cast<int>(rng.below(6))
                       : n <= 14 ? 1 + static_cast<int>(rng.below(2))
                                 : 1;
    const Matrix m = random_matrix(rng, n, names[k % 3], degree, rng.below(3) == 0,
                                   static_cast<int>(rng.below(4)), static_cast<int>(rng.below(5)));
    const std::string e = program_expr(m, static_cast<int>(rng.below(5)));
    const std::string sn = std::to_string(n);
    script += "ring r" + std::to_string(k) + " = integer, (" + m.names[0] + "," + m.names[1] + "), dp;\n";
    script += "matrix M[" + sn + "][" + sn + "] = ";
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) script += (r || c ? ", " : "") + m.rows[r][c];
    script += ";\npoly d = det(M) - (" + e + ");\n";
    script += "if (d != 0) { print(\"bad " + std::to_string(k) + "\"); }\n";
  }
  script += "print(\"done\");\nquit;\n";
  const std::string path = temp_path("sing");
  std::ofstream(path) << script;
  const std::string out = shell("Singular -q " + path + " < /dev/null 2>&1");
  EXPECT_EQ(out, "done\n") << "seed " << seed << ", script " << path;
  if (out == "done\n") std::remove(path.c_str());
}

TEST(ToolDense, EveryFormAndSourceGivesTheSameBytes) {
  Rng rng(moddet_test::test_seed(2123));
  const Matrix m = random_matrix(rng, 5, {"s", "t"}, 2, true, 1, 0);
  const std::vector<std::string> args = {"--matrix", "dense", "--json"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = args;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const ToolRun want = run_tool(with({"--", written(m, 0)}));
  ASSERT_EQ(want.status, 0) << describe(with({written(m, 0)}), want);
  EXPECT_NE(want.out.find("\"symbols\":[{\"name\":\"s\""), std::string::npos) << want.out;
  for (int form = 0; form < 5; ++form) {
    const ToolRun arg = run_tool(with({"--", written(m, form)}));
    EXPECT_EQ(arg.out, want.out) << "form " << form;
    moddet_test::ToolIo io;
    io.in = written(m, form);
    const ToolRun in = run_tool(with({"-f", "-"}), io);
    EXPECT_EQ(in.out, want.out) << "form " << form << " on standard input";
    EXPECT_EQ(in.status, 0);
  }
}

TEST(ToolDense, BadInputExitsTwoWithOneMessage) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"1 2\n3", "row 2 has 1 entry, row 1 has 2"},
      {many_names(257), "row 1, column 1: more than 256 variables ('v256' is one too many)"},
      {"[[1, x/0], [0, 1]]", "row 1, column 2: division by zero"},
      {"[[1, 1/x], [0, 1]]", "row 1, column 2: '/' divides by a constant, not by a polynomial"},
      {"{{1, x^-1}, {0, 1}}", "row 1, column 2: a negative exponent -1"},
      {"[[1, 2], [3, 4]", "the matrix's '[' without ']'"},
      {"x^4096*y^4096 1\n1 x",
       "the degree bounds ask for 4098 x 4097 evaluation points, more than 16785409 per prime"},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> args = {"--matrix", "dense", "--", c.text};
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << describe(args, r);
    EXPECT_EQ(r.out, "") << describe(args, r);
    EXPECT_EQ(r.err, "moddet: " + c.message + " (see moddet --help)\n") << describe(args, r);
  }
  const ToolRun r = run_tool({"--matrix", "sparse", "1,2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "moddet: --matrix takes symmetric-toeplitz, toeplitz, hankel, dense, not 'sparse' (see moddet "
            "--help)\n");
  const Case charpoly[] = {
      {"--matrix hankel", "--charpoly takes --matrix dense"},
      {"--minors", "--charpoly and --minors exclude each other"},
      {"[x, y; 1, 2]", "--charpoly takes entries in at most one symbol (the polynomial's x is a second)"},
  };
  for (const Case &c : charpoly) {
    std::vector<std::string> args = {"--charpoly"};
    if (c.text.rfind("--", 0) == 0) {
      args.push_back(c.text.substr(0, c.text.find(' ')));
      if (c.text.find(' ') != std::string::npos) args.push_back(c.text.substr(c.text.find(' ') + 1));
      if (c.text == "--minors") args.insert(args.end(), {"--matrix", "dense"});
      args.insert(args.end(), {"--", c.text == "--minors" ? "[1, 2; 3, 4]" : "1,2,3"});
    } else {
      args.insert(args.end(), {"--matrix", "dense", "--", c.text});
    }
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << describe(args, r);
    EXPECT_EQ(r.err, "moddet: " + c.message + " (see moddet --help)\n") << describe(args, r);
  }
}

TEST(ToolDense, ThreadsEarlyPrimeAndCheckpointAgree) {
  Rng rng(moddet_test::test_seed(2124));
  const Matrix m = random_matrix(rng, 12, {"x", "y"}, 2, true, 1, 2);
  const std::string text = written(m, 2);
  const std::vector<std::string> base = {"--matrix", "dense", "--format", "expr", "--", text};
  const ToolRun plain = run_tool(base);
  ASSERT_EQ(plain.status, 0) << describe(base, plain);
  for (const std::vector<std::string> &extra : std::vector<std::vector<std::string>>{
           {"-j", "1"}, {"-j", "7"}, {"--early", "-j", "3"}, {"--grid", "rectangular"}}) {
    std::vector<std::string> a = extra;
    a.insert(a.end(), base.begin(), base.end());
    const ToolRun r = run_tool(a);
    EXPECT_EQ(r.status, 0) << describe(a, r);
    EXPECT_EQ(r.out, plain.out) << describe(a, r);
  }
  // Modulo a prime: the integer result's residues, through gp.
  const std::string p = "1000000007";
  const ToolRun mod = run_tool({"--matrix", "dense", "--format", "expr", "-p", p, "--", text});
  ASSERT_EQ(mod.status, 0) << mod.err;
  // Through a file: the results are longer than one shell argument may be.
  const std::string script = temp_path("gp");
  std::ofstream(script) << "print(Mod(1," << p << ")*(" << plain.out.substr(0, plain.out.size() - 1)
                        << ") == Mod(1," << p << ")*(" << mod.out.substr(0, mod.out.size() - 1) << "))\n";
  const std::string check = shell("gp -q < " + script);
  std::remove(script.c_str());
  EXPECT_EQ(check, "1\n") << mod.out;
  // A checkpoint written by one run and read by the next: the same bytes.
  const std::string ck = temp_path("ck");
  std::remove(ck.c_str());
  std::vector<std::string> with_ck = {"--checkpoint", ck};
  with_ck.insert(with_ck.end(), base.begin(), base.end());
  const ToolRun first = run_tool(with_ck), again = run_tool(with_ck);
  EXPECT_EQ(first.out, plain.out) << describe(with_ck, first);
  EXPECT_EQ(again.out, plain.out) << describe(with_ck, again);
  std::remove(ck.c_str());
}

// Three to six variables, orders 1 to 8, degrees that keep the lower set of
// the bounds small: sparse and dense entries, a repeated row (zero), a row
// that cancels on a hypersurface, 100-digit factors on a row; every result
// checked by both Singular's det over ZZ[...] and gp's matdet (symbolically,
// or at random integer points for the larger ones).
TEST(ToolDense, ManyVariablesMatchSingularAndGp) {
  if (shell("command -v Singular").empty())
    FAIL() << "Singular not found: bash .ci/install-deps.sh installs it";
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(2125);
  Rng rng(seed);
  const std::vector<std::string> pool = {"x", "y", "z", "t1", "t2", "lam", "mu", "E_3"};
  constexpr int kCases = 48;
  std::string sing, gp = "default(debugmem, 0);\ndefault(parisizemax, 2^30);\nbad = List();\n";
  for (int k = 0; k < kCases; ++k) {
    const int vars = 3 + k % 4, n = 1 + (k / 4) % 8;
    std::vector<std::string> names;
    for (std::size_t v = rng.below(pool.size()); names.size() < static_cast<std::size_t>(vars); v = (v + 1) % pool.size())
      names.push_back(pool[v]);
    const int degree = n <= 4 ? 1 + static_cast<int>(rng.below(2)) : 1;
    Matrix m = random_matrix(rng, n, names, degree, rng.below(3) == 0, static_cast<int>(rng.below(3)),
                             static_cast<int>(rng.below(4)));
    if (k % 5 == 0)
      for (std::string &e : m.rows[0]) e = "(" + e + ")*" + digits(rng, 100);
    const std::string e = program_expr(m, static_cast<int>(rng.below(5)));
    const std::string sn = std::to_string(n), id = std::to_string(k);
    std::string list;
    for (std::size_t v = 0; v < names.size(); ++v) list += (v ? "," : "") + names[v];
    sing += "ring r" + id + " = integer, (" + list + "), dp;\nmatrix M[" + sn + "][" + sn + "] = ";
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) sing += (r || c ? ", " : "") + m.rows[r][c];
    sing += ";\npoly d = det(M) - (" + e + ");\nif (d != 0) { print(\"bad " + id + "\"); }\n";
    gp += "M = " + gp_matrix(m) + ";\nE = " + e + ";\n";
    if (n <= 5) {
      gp += "if (matdet(M) != E, listput(bad, " + id + "));\n";
    } else {
      std::string vals = "[";
      for (std::size_t v = 0; v < names.size(); ++v) vals += std::string(v ? "," : "") + "random(2^64) - 2^63";
      gp += "for (r = 1, 3, V = " + vals + "]; if (matdet(substvec(M, [" + list + "], V)) != substvec(E, [" +
            list + "], V), listput(bad, " + id + ")));\n";
    }
  }
  sing += "print(\"done\");\nquit;\n";
  gp += "print(\"bad: \", Vec(bad));\n";
  const std::string sing_path = temp_path("sing"), gp_path = temp_path("gp");
  std::ofstream(sing_path) << sing;
  std::ofstream(gp_path) << gp;
  const std::string sout = shell("Singular -q " + sing_path + " < /dev/null 2>&1");
  const std::string gout = shell("gp -q -f " + gp_path + " < /dev/null 2>&1");
  EXPECT_EQ(sout, "done\n") << "seed " << seed << ", script " << sing_path;
  EXPECT_EQ(gout, "bad: []\n") << "seed " << seed << ", script " << gp_path;
  if (sout == "done\n") std::remove(sing_path.c_str());
  if (gout == "bad: []\n") std::remove(gp_path.c_str());
}

// The Vandermonde matrix V[i][j] = x_i^j in n = 3, 4, 5 variables: its
// determinant is prod_{i<j} (x_j - x_i), expanded by gp.
TEST(ToolDense, VandermondeIsTheProductOfDifferences) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  for (int n = 3; n <= 5; ++n) {
    Matrix m;
    std::string prod = "1";
    for (int i = 0; i < n; ++i) {
      m.names.push_back("x" + std::to_string(i));
      std::vector<std::string> row;
      for (int j = 0; j < n; ++j) row.push_back(j == 0 ? "1" : m.names[i] + "^" + std::to_string(j));
      m.rows.push_back(row);
      for (int k = 0; k < i; ++k) prod += "*(" + m.names[i] + " - " + m.names[k] + ")";
    }
    const std::string e = program_expr(m, 1);
    EXPECT_EQ(shell("echo 'print((" + e + ") - (" + prod + "))' | gp -q"), "0\n") << "n " << n << ": " << e;
  }
}

// Three variables in every format: terms by total degree, then by their
// exponents in the order of the symbols, both descending; JSON members and
// the certificate's point one per symbol.
TEST(ToolDense, ThreeVariablesInEveryFormat) {
  // det = a - a*b*c - 2*a*c; a has degree at most 1 (the columns' bound).
  const std::string text = "[a, b + 2; c*a, 1]";
  auto out = [&](const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"--matrix", "dense"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--", text});
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << describe(args, r);
    return r.out;
  };
  EXPECT_EQ(out({"--format", "expr"}), "-a*b*c - 2*a*c + a\n");
  const std::string t = out({});
  EXPECT_NE(t.find("symbols: a (degree bound 1), b (degree bound 1), c (degree bound 1)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("det = -a*b*c\n    - 2*a*c\n    + a\n"), std::string::npos) << t;
  EXPECT_NE(t.find("certificate at a = "), std::string::npos) << t;
  EXPECT_NE(t.find(", c = "), std::string::npos) << t;
  const std::string j = out({"--format", "json"});
  EXPECT_NE(j.find("\"terms\":[{\"coefficient\":\"-1\",\"a\":1,\"b\":1,\"c\":1},{\"coefficient\":\"-2\",\"a\":1,"
                   "\"b\":0,\"c\":1},{\"coefficient\":\"1\",\"a\":1,\"b\":0,\"c\":0}]"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"point\":{\"a\":\""), std::string::npos) << j;
  // Modulo a prime: the residues, symmetric with --signed.
  EXPECT_EQ(out({"--format", "expr", "-p", "101"}), "100*a*b*c + 99*a*c + a\n");
}

// Four variables: -j, --early and a checkpoint written and read give the
// plain run's bytes.
TEST(ToolDense, ManyVariablesThreadsEarlyAndCheckpointAgree) {
  Rng rng(moddet_test::test_seed(2126));
  const Matrix m = random_matrix(rng, 7, {"p", "q", "r", "s"}, 2, true, 1, 0);
  const std::vector<std::string> base = {"--matrix", "dense", "--format", "json", "--", written(m, 2)};
  const ToolRun plain = run_tool(base);
  ASSERT_EQ(plain.status, 0) << describe(base, plain);
  const std::string ck = temp_path("ck");
  std::remove(ck.c_str());
  for (const std::vector<std::string> &extra : std::vector<std::vector<std::string>>{
           {"-j", "1"}, {"-j", "7"}, {"--checkpoint", ck}, {"--checkpoint", ck, "-j", "3"}}) {
    std::vector<std::string> a = extra;
    a.insert(a.end(), base.begin(), base.end());
    const ToolRun r = run_tool(a);
    EXPECT_EQ(r.status, 0) << describe(a, r);
    EXPECT_EQ(r.out, plain.out) << describe(a, r);
  }
  std::remove(ck.c_str());
}

}  // namespace
