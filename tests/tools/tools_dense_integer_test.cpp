// The program on dense integer matrices: --charpoly against gp's charpoly
// (integer entries by the Hessenberg route, entries in one symbol through
// det(xI - A)), --minors with --matrix dense against gp's matdet of every
// leading block (vanishing leading minors planted), and the determinant by
// the divisor route against gp's matdet on random, Smith-form-like, singular
// and nearly singular matrices; the divisor route's result equal to the plain
// route's; -j and a checkpoint giving the same bytes; the divisor in --plan
// and -v.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "solve/families/dense.hpp"
#include "solve/run/solve.hpp"
#include "support/rng.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::describe;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::shell;
using moddet_test::temp_path;
using moddet_test::ToolRun;
using Rows = std::vector<std::vector<std::string>>;

// Uniform in [-2^bits, 2^bits).
mpz_class random_int(Rng &rng, int bits) {
  mpz_class v = 0;
  for (int got = 0; got < bits + 1; got += 32) v = (v << 32) + static_cast<unsigned long>(rng.word() >> 32);
  v %= mpz_class(1) << (bits + 1);
  return v - (mpz_class(1) << bits);
}

using ZMat = std::vector<std::vector<mpz_class>>;

ZMat random_matrix(Rng &rng, int n, int bits) {
  ZMat A(static_cast<size_t>(n), std::vector<mpz_class>(static_cast<size_t>(n)));
  for (auto &row : A)
    for (auto &a : row) a = random_int(rng, bits);
  return A;
}

ZMat multiply(const ZMat &X, const ZMat &Y) {
  const size_t n = X.size();
  ZMat Z(n, std::vector<mpz_class>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k)
      for (size_t j = 0; j < n; ++j) Z[i][j] += X[i][k] * Y[k][j];
  return Z;
}

// Unimodular: unit lower times unit upper, entries in -1..1.
ZMat unimodular(Rng &rng, int n) {
  ZMat L(static_cast<size_t>(n), std::vector<mpz_class>(static_cast<size_t>(n), 0)), U = L;
  for (size_t i = 0; i < L.size(); ++i) {
    L[i][i] = U[i][i] = 1;
    for (size_t j = 0; j < i; ++j) L[i][j] = static_cast<long>(rng.below(3)) - 1;
    for (size_t j = i + 1; j < L.size(); ++j) U[i][j] = static_cast<long>(rng.below(3)) - 1;
  }
  return multiply(L, U);
}

Rows text_of(const ZMat &A) {
  Rows r;
  for (const auto &row : A) {
    r.emplace_back();
    for (const auto &a : row) r.back().push_back(a.get_str());
  }
  return r;
}

// "[a, b; c, d]", as the program reads it.
std::string matrix_text(const Rows &m) {
  std::string s = "[";
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = 0; j < m.size(); ++j) s += (j ? ", " : i ? "; " : "") + m[i][j];
  return s + "]";
}

// gp reads [e] as a vector: Mat(e) at order 1.
std::string gp_matrix(const Rows &m) { return m.size() == 1 ? "Mat(" + m[0][0] + ")" : matrix_text(m); }

// The program's --format expr line on the matrix from a file.
std::string program_expr(const Rows &m, const std::vector<std::string> &extra) {
  const std::string path = temp_path("dense_int");
  std::ofstream(path) << matrix_text(m);
  std::vector<std::string> args = {"--matrix", "dense", "--format", "expr", "-f", path};
  args.insert(args.end(), extra.begin(), extra.end());
  const ToolRun r = run_tool(args);
  std::remove(path.c_str());
  EXPECT_EQ(r.status, 0) << describe(args, r);
  return r.out.empty() ? "0" : r.out.substr(0, r.out.size() - 1);
}

// Runs the gp script of checks that print nothing when they hold.
void expect_gp_silent(const std::string &checks, std::uint64_t seed) {
  if (shell("command -v gp").empty()) FAIL() << "gp not found: bash .ci/install-deps.sh installs it";
  // One default a line: gp drops the rest of a line that changes the stack.
  const std::string script = "default(debugmem, 0);\ndefault(parisizemax, 2^30);\n" + checks + "print(\"done\");\n";
  std::string path;
  EXPECT_EQ(moddet_test::run_gp(script, "done\n", path), "done\n") << "seed " << seed << ", script " << path;
}

// Integer entries of several kinds, orders 1 to 40: random of 3, 34 and 64
// bits, zero, strictly upper triangular (nilpotent), scaled identity.
TEST(ToolDenseInteger, CharpolyMatchesGp) {
  const std::uint64_t seed = moddet_test::test_seed(0xc4a2);
  Rng rng(seed);
  std::string checks;
  for (int k = 0; k < 46; ++k) {
    const int n = k < 40 ? 1 + k : 1 + static_cast<int>(rng.below(12));
    ZMat A = random_matrix(rng, n, k % 3 == 0 ? 3 : k % 3 == 1 ? 34 : 64);
    if (k >= 40) {
      for (size_t i = 0; i < A.size(); ++i)
        for (size_t j = 0; j < A.size(); ++j) {
          if (k == 40) A[i][j] = 0;
          if (k == 41 && j <= i) A[i][j] = 0;
          if (k == 42) A[i][j] = i == j ? mpz_class(-7) : mpz_class(0);
        }
    }
    const Rows m = text_of(A);
    checks += "if (charpoly(" + gp_matrix(m) + ") != " + program_expr(m, {"--charpoly"}) + ", print(\"bad " +
              std::to_string(k) + "\"));\n";
  }
  expect_gp_silent(checks, seed);
}

// Entries in one symbol: det(xI - A) in x, or in t when the entries use x.
TEST(ToolDenseInteger, CharpolyOfPolynomialEntriesMatchesGp) {
  const std::uint64_t seed = moddet_test::test_seed(0xc4a3);
  Rng rng(seed);
  std::string checks;
  for (int k = 0; k < 12; ++k) {
    const int n = 1 + k % 6;
    const std::string v = k % 2 ? "x" : "u", var = k % 2 ? "t" : "x";
    Rows m(static_cast<size_t>(n), std::vector<std::string>(static_cast<size_t>(n)));
    for (auto &row : m)
      for (auto &e : row)
        e = random_int(rng, 5).get_str() + " + " + random_int(rng, 5).get_str() + "*" + v +
            (rng.below(2) ? "^2" : "");
    checks += "if (charpoly(" + gp_matrix(m) + ", " + var + ") != " + program_expr(m, {"--charpoly"}) +
              ", print(\"bad " + std::to_string(k) + "\"));\n";
  }
  expect_gp_silent(checks, seed);
}

// Every leading minor, zeros planted at the corner and in a leading 2 x 2
// block, integer and polynomial entries.
TEST(ToolDenseInteger, MinorsMatchGpLeadingBlocks) {
  const std::uint64_t seed = moddet_test::test_seed(0x313a);
  Rng rng(seed);
  std::string checks;
  for (int k = 0; k < 30; ++k) {
    const int n = 1 + k % 15;
    Rows m = text_of(random_matrix(rng, n, k % 2 ? 40 : 4));
    if (k % 3 == 1) m[0][0] = "0";
    if (k % 3 == 2 && n >= 2) {
      m[0][0] = "2";
      m[0][1] = "3";
      m[1][0] = "4";
      m[1][1] = "6";  // the order-2 minor vanishes
    }
    if (k % 5 == 4) m[n - 1][0] = "(x - 3)*x^2";
    const std::string e = program_expr(m, {"--minors"});
    checks += "M = " + gp_matrix(m) + "; E = " + e + "; for (j = 1, #M, if (matdet(M[1..j, 1..j]) != E[j], print(\"bad " +
              std::to_string(k) + " \", j)));\n";
  }
  expect_gp_silent(checks, seed);
}

// Orders 10 to 60 (the divisor route from order 10): random, U diag(s) V with
// one large and many small invariant factors, singular (a repeated row),
// nearly singular (det small).
TEST(ToolDenseInteger, DivisorRouteMatchesGpMatdet) {
  const std::uint64_t seed = moddet_test::test_seed(0xd1d0);
  Rng rng(seed);
  std::string checks;
  for (int k = 0; k < 24; ++k) {
    const int n = 10 + (k * 7) % 51;
    ZMat A = random_matrix(rng, n, k % 2 ? 34 : 8);
    if (k % 4 == 1) {
      ZMat S(static_cast<size_t>(n), std::vector<mpz_class>(static_cast<size_t>(n), 0));
      for (int i = 0; i < n; ++i) S[static_cast<size_t>(i)][static_cast<size_t>(i)] = i < n / 2 ? 1 : 1 << (i % 4);
      S.back().back() = random_int(rng, 100) * 12;
      A = multiply(multiply(unimodular(rng, n), S), unimodular(rng, n));
    }
    if (k % 4 == 2) A.back() = A.front();
    if (k % 4 == 3) {
      A = unimodular(rng, n);
      A[0][0] += 1;
    }
    const Rows m = text_of(A);
    checks += "if (matdet(" + gp_matrix(m) + ") != " + program_expr(m, {}) + ", print(\"bad " +
              std::to_string(k) + "\"));\n";
  }
  expect_gp_silent(checks, seed);
}

// The same determinant by the divisor route and by the plan without it.
TEST(ToolDenseInteger, DivisorRouteEqualsThePlainRoute) {
  namespace solve = moddet::solve;
  Rng rng(moddet_test::test_seed(0xd1d1));
  for (int n : {10, 25, 50}) {
    const std::string text = matrix_text(text_of(random_matrix(rng, n, 34)));
    solve::Result<solve::Dense> d = solve::parse_dense_family(text);
    ASSERT_TRUE(d) << d.error();
    auto pr = std::make_shared<const solve::Dense>(std::move(*d));
    solve::Result<solve::Job> divided = solve::make_job(pr, {});
    ASSERT_TRUE(divided);
    EXPECT_NE(divided->divisor, 1) << "n " << n << ": " << divided->divisor_note;
    solve::Job plain{pr, {}, solve::make_plan(*pr, {}, pr->coefficient_bound())};
    EXPECT_GT(plain.plan.primes.size(), divided->plan.primes.size()) << n;
    const auto a = solve::solve(*divided, solve::LocalThreads(2));
    const auto b = solve::solve(plain, solve::LocalThreads(2));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->certificate.agree() && b->certificate.agree());
    EXPECT_EQ(a->result.output(divided->plan, 0)[0], b->result.output(plain.plan, 0)[0]) << n;
  }
}

TEST(ToolDenseInteger, ThreadsCheckpointPlanAndVerbose) {
  Rng rng(moddet_test::test_seed(0xd1d2));
  for (const std::vector<std::string> &what : std::vector<std::vector<std::string>>{{}, {"--charpoly"}, {"--minors"}}) {
    const std::string text = matrix_text(text_of(random_matrix(rng, 30, 34)));
    std::vector<std::string> base = {"--matrix", "dense", "--format", "expr"};
    base.insert(base.end(), what.begin(), what.end());
    base.insert(base.end(), {"--", text});
    const ToolRun plain = run_tool(base);
    ASSERT_EQ(plain.status, 0) << describe(base, plain);
    const std::string ck = temp_path("ck_int");
    std::remove(ck.c_str());
    for (const std::vector<std::string> &extra :
         std::vector<std::vector<std::string>>{{"-j", "5"}, {"--early", "-j", "3"}, {"--checkpoint", ck}, {"--checkpoint", ck}}) {
      std::vector<std::string> a = extra;
      a.insert(a.end(), base.begin(), base.end());
      const ToolRun r = run_tool(a);
      EXPECT_EQ(r.status, 0) << describe(a, r);
      EXPECT_EQ(r.out, plain.out) << describe(a, r);
    }
    std::remove(ck.c_str());
  }
  const std::string text = matrix_text(text_of(random_matrix(rng, 20, 34)));
  const ToolRun plan = run_tool({"--matrix", "dense", "--plan", "--", text});
  EXPECT_NE(plan.out.find("divisor:      "), std::string::npos) << plan.out << plan.err;
  const ToolRun v = run_tool({"--matrix", "dense", "-v", "--", text});
  EXPECT_NE(v.err.find("moddet: divisor of the determinant: "), std::string::npos) << v.err;
}

}  // namespace
