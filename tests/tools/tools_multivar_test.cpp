// The program on dense matrices in many variables, against Singular's det over
// ZZ[...] and PARI/GP's matdet, and against closed forms: 7 to 12 variables
// at orders 1 to 12 (sparse and dense entries, products L*U whose terms
// cancel down to det U, a factor vanishing on a hypersurface through the
// grid, zero determinants, 100-digit coefficients); Vandermonde, generic and
// circulant determinants; and the dense and sparse interpolations giving the
// same coefficients, the same bytes on 1 and 8 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::Args;
using moddet_test::describe;
using moddet_test::digits;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::temp_path;
using moddet_test::ToolRun;

struct Matrix {
  std::vector<std::string> names;              // the variables
  std::vector<std::vector<std::string>> rows;  // entries as gp and Singular read them
};

std::string pick(Rng &rng, const std::vector<std::string> &v) { return v[rng.below(v.size())]; }

// A monomial c*v^e*w^f... of total degree at most d in random variables.
std::string monomial(Rng &rng, const std::vector<std::string> &names, int d, bool huge) {
  std::string s = huge && rng.below(3) == 0 ? digits(rng, 100) : std::to_string(1 + rng.below(9));
  if (rng.below(2)) s = "-" + s;
  for (int e = static_cast<int>(rng.below(static_cast<std::uint64_t>(d) + 1)); e > 0; --e) s += "*" + pick(rng, names);
  return s;
}

std::string polynomial(Rng &rng, const std::vector<std::string> &names, int terms, int d, bool huge) {
  std::string s = monomial(rng, names, d, huge);
  for (int t = 1; t < terms; ++t) s += " + " + monomial(rng, names, d, huge);
  return s;
}

std::string small_int(Rng &rng) { return std::to_string(static_cast<int>(rng.below(19)) - 9); }

std::vector<std::string> variables(int k) {
  std::vector<std::string> v;
  for (int i = 0; i < k; ++i) v.push_back("v" + std::to_string(i));
  return v;
}

// Integers with about `symbolic` entries replaced by sparse polynomials.
Matrix sparse_matrix(Rng &rng, int n, const std::vector<std::string> &names, int symbolic, bool huge) {
  Matrix m{names, {}};
  for (int r = 0; r < n; ++r) {
    m.rows.emplace_back();
    for (int c = 0; c < n; ++c) m.rows[r].push_back(small_int(rng));
  }
  for (int s = 0; s < symbolic; ++s)
    m.rows[rng.below(n)][rng.below(n)] = polynomial(rng, names, 1 + static_cast<int>(rng.below(3)), 2, huge);
  return m;
}

// Every entry a polynomial of up to three terms of degree at most 1.
Matrix full_matrix(Rng &rng, int n, const std::vector<std::string> &names, bool huge) {
  Matrix m{names, {}};
  for (int r = 0; r < n; ++r) {
    m.rows.emplace_back();
    for (int c = 0; c < n; ++c) m.rows[r].push_back(polynomial(rng, names, 1 + static_cast<int>(rng.below(3)), 1, huge));
  }
  return m;
}

// L*U with L unit lower triangular and U upper triangular, both with sparse
// polynomial entries: every entry of the product is dense, and all of det's
// terms but those of prod U[i][i] cancel. det U goes to `want`.
Matrix product_matrix(Rng &rng, int n, const std::vector<std::string> &names, bool huge, std::string &want) {
  std::vector<std::vector<std::string>> L(n, std::vector<std::string>(n, "0")), U = L;
  want = "1";
  for (int i = 0; i < n; ++i) {
    L[i][i] = "1";
    for (int j = 0; j < i; ++j) L[i][j] = rng.below(3) ? polynomial(rng, names, 1, 1, false) : small_int(rng);
    // A diagonal of mostly constants keeps det U, the result, small.
    U[i][i] = rng.below(3) == 0 ? polynomial(rng, names, 2, 1, huge) : std::to_string(1 + rng.below(5));
    for (int j = i + 1; j < n; ++j) U[i][j] = rng.below(2) ? polynomial(rng, names, 1, 1, false) : small_int(rng);
    want += "*(" + U[i][i] + ")";
  }
  Matrix m{names, {}};
  for (int i = 0; i < n; ++i) {
    m.rows.emplace_back();
    for (int j = 0; j < n; ++j) {
      std::string e;
      for (int k = 0; k <= std::min(i, j); ++k)
        if (L[i][k] != "0" && U[k][j] != "0") e += (e.empty() ? "" : " + ") + ("(" + L[i][k] + ")*(" + U[k][j] + ")");
      m.rows[i].push_back(e.empty() ? "0" : e);
    }
  }
  return m;
}

std::string written(const Matrix &m) {
  std::string s = "[";
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    if (r) s += "; ";
    for (std::size_t c = 0; c < m.rows[r].size(); ++c) s += (c ? ", " : "") + m.rows[r][c];
  }
  return s + "]";
}

std::string gp_matrix(const Matrix &m) { return m.rows.size() == 1 ? "Mat(" + m.rows[0][0] + ")" : written(m); }

// The program's output for the matrix, read from a file, with extra options in front.
ToolRun program(const Matrix &m, const Args &extra) {
  const std::string path = temp_path("multivar");
  std::ofstream(path) << written(m) << "\n";
  Args args = extra;
  args.insert(args.end(), {"--matrix", "dense", "-f", path});
  const ToolRun r = run_tool(args);
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << describe(args, r) << "\n" << written(m);
  return r;
}

// The --format expr line without its newline.
std::string program_expr(const Matrix &m, const Args &extra = {}) {
  Args args = extra;
  args.insert(args.end(), {"--format", "expr"});
  const ToolRun r = program(m, args);
  return r.out.empty() ? "0" : r.out.substr(0, r.out.size() - 1);
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) s += (k ? "," : "") + v[k];
  return s;
}

// The first line of gp's output on the script ("" if gp is missing).
std::string gp_says(const std::string &script) {
  std::string path;
  const std::string out = moddet_test::run_gp(script, "ok\n", path);
  return out == "ok\n" ? out : out + "(script " + path + ")";
}

const char *kGpHeader = "default(debugmem, 0);\ndefault(parisizemax, 2^30);\nbad = List();\n";

// 7 to 12 variables at orders 1 to 12; each result checked by Singular
// symbolically and by gp symbolically up to order 6 and at random integer
// points beyond.
TEST(ToolMultiVar, SevenToTwelveVariablesMatchSingularAndGp) {
  if (shell("command -v Singular").empty()) FAIL() << "Singular not found: bash .ci/install-deps.sh installs it";
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  const std::uint64_t seed = moddet_test::test_seed(2701);
  Rng rng(seed);
  const char *kinds[] = {"sparse", "full", "L*U", "hypersurface", "zero"};
  constexpr int kCases = 30;  // each kind once with each variable count
  std::string sing, gp = kGpHeader, what;
  for (int k = 0; k < kCases; ++k) {
    const int vars = 7 + k % 6, kind = (k / 6) % 5;
    const bool huge = k % 4 == 1;
    // Full entries make every monomial of degree n possible, and Singular's
    // det slows down on the dense entries of L*U: smaller orders for both.
    const int n = 1 + static_cast<int>(rng.below(kind == 1 ? 4 : kind == 2 ? 8 : 12));
    const std::vector<std::string> names = variables(vars);
    std::string closed;
    Matrix m = kind == 1   ? full_matrix(rng, n, names, huge)
               : kind == 2 ? product_matrix(rng, n, names, huge, closed)
                           : sparse_matrix(rng, n, names, n + static_cast<int>(rng.below(4)), huge);
    if (kind == 3) {
      // A factor through many grid points: v0 - v1 - 1 and v2*v3 - 2 vanish on them.
      const std::string f = rng.below(2) ? "(v0 - v1 - 1)" : "(v2*v3 - 2)";
      for (std::string &e : m.rows[0]) e = f + "*(" + e + ")";
    }
    if (kind == 4 && n >= 2) {
      // The last row a combination of the others with polynomial multipliers.
      const std::string f = polynomial(rng, names, 2, 1, huge), g = polynomial(rng, names, 1, 2, false);
      for (int c = 0; c < n; ++c) {
        std::string e = "(" + m.rows[0][c] + ")*(" + f + ")";
        if (n >= 3) e += " + (" + m.rows[1][c] + ")*(" + g + ")";
        m.rows[n - 1][c] = e;
      }
    }
    const std::string e = program_expr(m);
    const std::string id = std::to_string(k), sn = std::to_string(n);
    what += id + ": " + kinds[kind] + ", order " + sn + ", " + std::to_string(vars) + " variables\n";
    if (kind == 4 && n >= 2) {
      EXPECT_EQ(e, "0") << what;
    }
    sing += "ring r" + id + " = integer, (" + joined(names) + "), dp;\nmatrix M[" + sn + "][" + sn + "] = ";
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) sing += (r || c ? ", " : "") + m.rows[r][c];
    sing += ";\npoly d = det(M) - (" + e + ");\nif (d != 0) { print(\"bad " + id + "\"); }\n";
    gp += "M = " + gp_matrix(m) + ";\nE = " + e + ";\n";
    if (!closed.empty()) gp += "if (E != " + closed + ", listput(bad, [" + id + ", \"det U\"]));\n";
    if (n <= 6) {
      gp += "if (matdet(M) != E, listput(bad, " + id + "));\n";
    } else {
      std::string vals = "[";
      for (int v = 0; v < vars; ++v) vals += std::string(v ? "," : "") + "random(2^64) - 2^63";
      gp += "for (i = 1, 3, V = " + vals + "]; if (matdet(substvec(M, [" + joined(names) + "], V)) != substvec(E, [" +
            joined(names) + "], V), listput(bad, " + id + ")));\n";
    }
  }
  sing += "print(\"ok\");\nquit;\n";
  gp += "print(if (#bad, Vec(bad), \"ok\"));\n";
  const std::string sing_path = temp_path("sing");
  std::ofstream(sing_path) << sing;
  const std::string sout = shell("Singular -q " + sing_path + " < /dev/null 2>&1");
  EXPECT_EQ(sout, "ok\n") << "seed " << seed << ", script " << sing_path << "\n" << what;
  if (sout == "ok\n") std::remove(sing_path.c_str());
  EXPECT_EQ(gp_says(gp), "ok\n") << "seed " << seed << "\n" << what;
}

// Output without what differs between the schemes: the sparse run's
// interpolation line, its evaluation count and, modulo a prime, the
// self-check's point and values (drawn off the dense points only).
std::string without_scheme(std::string s) {
  s = std::regex_replace(s, std::regex("interpolation: [^\n]*\n"), "");
  s = std::regex_replace(s, std::regex(",\"interpolation\":\\{[^}]*\\}"), "");
  s = std::regex_replace(s, std::regex("\"evaluations\":[0-9]+,"), "");
  if (s.find("\"mode\":\"modular\"") != std::string::npos)
    s = std::regex_replace(s, std::regex("\"point\":\\{[^}]*\\},\"polynomial\":\"[0-9]+\",\"determinant\":\"[0-9]+\""), "");
  return std::regex_replace(s, std::regex("self-check at [^\n]*\n"), "");
}

// Vandermonde matrix V[i][j] = x_i^j.
Matrix vandermonde(int n) {
  Matrix m;
  for (int i = 0; i < n; ++i) {
    m.names.push_back("x" + std::to_string(i));
    m.rows.emplace_back();
    for (int j = 0; j < n; ++j) m.rows[i].push_back(j == 0 ? "1" : m.names[i] + "^" + std::to_string(j));
  }
  return m;
}

// The generic matrix: entry (i, j) the variable a<i>_<j>.
Matrix generic(int n) {
  Matrix m;
  for (int i = 0; i < n; ++i) {
    m.rows.emplace_back();
    for (int j = 0; j < n; ++j) {
      m.names.push_back("a" + std::to_string(i) + "_" + std::to_string(j));
      m.rows[i].push_back(m.names.back());
    }
  }
  return m;
}

// The circulant matrix C[i][j] = c[(j - i) mod n].
Matrix circulant(const std::vector<std::string> &c, const std::vector<std::string> &names) {
  const int n = static_cast<int>(c.size());
  Matrix m{names, {}};
  for (int i = 0; i < n; ++i) {
    m.rows.emplace_back();
    for (int j = 0; j < n; ++j) m.rows[i].push_back(c[((j - i) % n + n) % n]);
  }
  return m;
}

// Both interpolations on problems of 3 to 8 variables, the dense lower set
// small enough for either: the same coefficients in every format, over the
// integers and modulo a prime, and the same bytes on 1 and 8 threads.
TEST(ToolMultiVar, DenseAndSparseInterpolationsAgree) {
  Rng rng(moddet_test::test_seed(2702));
  struct Case {
    std::string what;
    Matrix m;
    Args extra;
  };
  std::vector<Case> cases = {
      {"generic 3x3", generic(3), {}},
      {"generic 4x4 as JSON", generic(4), {"--json"}},
      {"Vandermonde 5", vandermonde(5), {}},
      {"circulant 6", circulant(variables(6), variables(6)), {}},
      {"circulant 5 modulo a prime", circulant(variables(5), variables(5)), {"-p", "1000003", "--json"}},
  };
  for (int t = 0; t < 10; ++t) {
    const int vars = 3 + t % 6, n = 2 + static_cast<int>(rng.below(vars <= 4 ? 7 : 4));
    const std::vector<std::string> names = variables(vars);
    Matrix m = t % 3 == 2 ? full_matrix(rng, n, names, t % 2 == 0) : sparse_matrix(rng, n, names, 2 * n, t % 2 == 0);
    if (t % 5 == 4)
      for (std::string &e : m.rows[0]) e = "(v0 - v1 - 1)*(" + e + ")";
    cases.push_back({"random " + std::to_string(t) + ": order " + std::to_string(n) + ", " + std::to_string(vars) +
                         " variables",
                     m, t % 2 ? Args{"--json"} : Args{"-p", "998244353", "--signed"}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what + "\n" + written(c.m));
    auto with = [&](Args front) {
      front.insert(front.end(), c.extra.begin(), c.extra.end());
      return front;
    };
    const ToolRun dense1 = program(c.m, with({"--interpolation", "dense", "-j", "1"}));
    const ToolRun dense8 = program(c.m, with({"--interpolation", "dense", "-j", "8"}));
    const ToolRun sparse1 = program(c.m, with({"--interpolation", "sparse", "-j", "1"}));
    const ToolRun sparse8 = program(c.m, with({"--interpolation", "sparse", "-j", "8"}));
    EXPECT_EQ(dense8.out, dense1.out);
    EXPECT_EQ(sparse8.out, sparse1.out);
    EXPECT_EQ(without_scheme(sparse1.out), without_scheme(dense1.out));
    EXPECT_NE(sparse1.out, dense1.out) << "the sparse run does not say so";
  }
}

// det V = prod_{i<j} (x_j - x_i) for n = 3 to 7 (the plan goes sparse at
// n = 7), expanded by gp; the same bytes on 1 and 8 threads.
TEST(ToolMultiVar, VandermondeIsTheProductOfDifferences) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  for (int n = 3; n <= 7; ++n) {
    const Matrix m = vandermonde(n);
    std::string prod = "1";
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < i; ++k) prod += "*(" + m.names[i] + " - " + m.names[k] + ")";
    const ToolRun one = program(m, {"-j", "1", "--format", "expr"});
    const ToolRun eight = program(m, {"-j", "8", "--format", "expr"});
    EXPECT_EQ(eight.out, one.out) << "n " << n;
    if (n >= 7) {
      const ToolRun said = program(m, {"--plan"});
      EXPECT_NE(said.out.find("interpolation: sparse"), std::string::npos) << said.out;
    }
    EXPECT_EQ(gp_says(std::string(kGpHeader) + "print(if ((" + one.out.substr(0, one.out.size() - 1) + ") - (" + prod + "), \"differ\", \"ok\"));\n"),
              "ok\n")
        << "n " << n;
  }
}

// The JSON terms' coefficients and exponent arrays in the order of the symbols.
struct Term {
  std::string coefficient;
  std::vector<int> e;
};

std::vector<Term> json_terms(const std::string &json, const std::vector<std::string> &names) {
  std::vector<Term> terms;
  const std::size_t start = json.find("\"terms\":[");
  if (start == std::string::npos) return terms;
  const std::regex term("\\{\"coefficient\":\"(-?[0-9]+)\"((,\"[A-Za-z0-9_]+\":[0-9]+)*)\\}");
  const std::regex member(",\"([A-Za-z0-9_]+)\":([0-9]+)");
  const std::string rest = json.substr(start);
  const std::string body = rest.substr(0, rest.find(']'));
  for (std::sregex_iterator it(body.begin(), body.end(), term), end; it != end; ++it) {
    Term t{(*it)[1], std::vector<int>(names.size(), -1)};
    const std::string members = (*it)[2];
    for (std::sregex_iterator m(members.begin(), members.end(), member); m != end; ++m) {
      const auto at = std::find(names.begin(), names.end(), (*m)[1].str());
      if (at != names.end()) t.e[at - names.begin()] = std::stoi((*m)[2]);
    }
    terms.push_back(t);
  }
  return terms;
}

// The generic n x n determinant (n^2 symbols) for n = 1 to 6: n! terms, one per
// permutation, with its sign as coefficient; from n = 5 on by the sparse route.
TEST(ToolMultiVar, GenericDeterminantHasOneTermPerPermutation) {
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("n " + std::to_string(n));
    const Matrix m = generic(n);
    const ToolRun r = program(m, {"--json"});
    const std::vector<Term> terms = json_terms(r.out, m.names);
    std::vector<int> perm(static_cast<std::size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::vector<std::pair<std::vector<int>, std::string>> want, got;
    do {
      int inversions = 0;
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) inversions += perm[a] > perm[b];
      std::vector<int> e(static_cast<std::size_t>(n * n), 0);
      for (int i = 0; i < n; ++i) e[i * n + perm[i]] = 1;
      want.emplace_back(e, inversions % 2 ? "-1" : "1");
    } while (std::next_permutation(perm.begin(), perm.end()));
    for (const Term &t : terms) got.emplace_back(t.e, t.coefficient);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.size(), want.size()) << r.out.substr(0, 400);
    EXPECT_TRUE(got == want) << r.out.substr(0, 400);
    if (n >= 5) {
      EXPECT_NE(r.out.find("\"interpolation\":{\"scheme\":\"sparse\""), std::string::npos) << r.out.substr(0, 400);
    }
  }
}

// det C = prod_{j < n} f(w^j) for f = c0 + c1 t + ... and w = exp(2 pi i / n):
// the product over d | n of the norms from Q(zeta_d), Res(Phi_d, f), by gp.
// The c's are symbols (orders 2 to 8, both routes) or polynomials in x, y, z.
TEST(ToolMultiVar, CirculantIsTheProductOfItsEigenvaluesNorms) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  Rng rng(moddet_test::test_seed(2703));
  std::string gp = kGpHeader;
  int id = 0;
  auto check = [&](const std::vector<std::string> &c, const Matrix &m, const Args &extra) {
    std::string f = "0";
    for (std::size_t k = 0; k < c.size(); ++k) f += " + (" + c[k] + ")*t^" + std::to_string(k);
    gp += "f = " + f + ";\nE = " + program_expr(m, extra) + ";\n";
    gp += "if (E != prod(k = 1, #divisors(" + std::to_string(c.size()) + "), polresultant(polcyclo(divisors(" +
          std::to_string(c.size()) + ")[k], t), f, t)), listput(bad, " + std::to_string(id++) + "));\n";
  };
  for (int n = 2; n <= 8; ++n) {
    const std::vector<std::string> c = variables(n);
    check(c, circulant(c, c), {});
    if (n >= 6) check(c, circulant(c, c), {"--interpolation", "sparse", "-j", "8"});
  }
  const std::vector<std::string> xyz = {"x", "y", "z"};
  for (int n = 2; n <= 7; ++n) {
    std::vector<std::string> c;
    for (int k = 0; k < n; ++k) c.push_back(polynomial(rng, xyz, 1 + static_cast<int>(rng.below(2)), 2, n == 5));
    check(c, circulant(c, xyz), {});
  }
  gp += "print(if (#bad, Vec(bad), \"ok\"));\n";
  EXPECT_EQ(gp_says(gp), "ok\n");
}

}  // namespace
