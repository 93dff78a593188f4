// Dense matrices as read, bounded and evaluated by the program layer: every
// input form of one matrix reads the same; random expressions expand to what
// a direct evaluation of their tree gives; each bad input gets its message;
// the degree and coefficient bounds against exact determinants (Laplace
// expansion over the test's own polynomials) and on matrices where they are
// attained; evaluation modulo primes against GMP; the family's batched
// evaluation against its reference route at every point of a plan.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solve/base/decimal.hpp"
#include "solve/families/dense.hpp"
#include "solve/families/dense_bound.hpp"
#include "solve/families/dense_eval.hpp"
#include "solve/families/dense_input.hpp"
#include "solve/run/job.hpp"
#include "solve/base/limits.hpp"
#include "support/rng.hpp"

namespace {

// "v0 + v1 + ... + v<n-1>": an entry with n distinct variables.
std::string many_names(int n) {
  // The names run from v0 to v<n-1>, so many_names(257) ends in v256, the 257th name. The blanks
  // on both sides of each plus keep the sum a single entry.
  std::string s = "v0";
  for (int k = 1; k < n; ++k) s += " + v" + std::to_string(k);
  return s;
}

namespace solve = moddet::solve;
using moddet_test::Rng;
using u64 = std::uint64_t;

// The test's own polynomials: exponents (i, j) -> nonzero coefficient.
using RefPoly = std::map<std::pair<int, int>, mpz_class>;

// Assigns instead of adding, so it takes p's terms to have distinct exponents. A zero coefficient
// is not removed: if p stored one, the comparison with a cleaned RefPoly would fail.
RefPoly ref_of(const solve::Poly &p) {
  RefPoly r;
  for (const solve::Term &t : p.terms()) r[{t.exponent(0), t.exponent(1)}] = t.c;
  return r;
}

// Restores the invariant that no coefficient is zero. With it, equal polynomials are equal maps
// and the zero polynomial is the empty map. erase hands back the next iterator, since the erased
// one can no longer be advanced.
void clean(RefPoly &p) {
  for (auto it = p.begin(); it != p.end();) it = it->second == 0 ? p.erase(it) : std::next(it);
}

// Products that meet at the same exponents are summed first and cleaned afterwards: (x + 1)(x - 1)
// collects x - x at (1, 0), which has to vanish. An empty factor gives the empty map.
RefPoly ref_mul(const RefPoly &a, const RefPoly &b) {
  RefPoly r;
  for (const auto &[e, c] : a)
    for (const auto &[f, d] : b) r[{e.first + f.first, e.second + f.second}] += c * d;
  clean(r);
  return r;
}

// Changes a in place; sign is 1 or -1. Terms that cancel are removed, so a stays comparable by ==.
void ref_add(RefPoly &a, const RefPoly &b, int sign) {
  for (const auto &[e, c] : b) a[e] += sign * c;
  clean(a);
}

// det by Laplace expansion along the first row.
RefPoly ref_det(const std::vector<std::vector<RefPoly>> &a) {
  const std::size_t n = a.size();
  // The empty determinant is the constant 1, which ends the recursion: a 1 by 1 matrix becomes its
  // entry times this.
  if (n == 0) return {{{0, 0}, mpz_class(1)}};
  RefPoly d;
  for (std::size_t c = 0; c < n; ++c) {
    // A zero entry adds nothing, so its whole subtree of minors is skipped. The cost still grows
    // like n!, which the orders up to 5 used here can bear.
    if (a[0][c].empty()) continue;
    std::vector<std::vector<RefPoly>> minor;
    for (std::size_t r = 1; r < n; ++r) {
      std::vector<RefPoly> row;
      for (std::size_t k = 0; k < n; ++k)
        if (k != c) row.push_back(a[r][k]);
      minor.push_back(row);
    }
    // The sign alternates along the row: for order 2 this is a00 * a11 - a01 * a10.
    ref_add(d, ref_mul(a[0][c], ref_det(minor)), c % 2 ? -1 : 1);
  }
  return d;
}

// Exact value over the integers. mpz_pow_ui gives 0^0 = 1, so a constant term survives at x = 0,
// and a variable that does not occur has no effect whatever value is passed for it.
mpz_class ref_value(const RefPoly &p, const mpz_class &x, const mpz_class &y) {
  mpz_class s = 0;
  for (const auto &[e, c] : p) {
    mpz_class px, py;
    mpz_pow_ui(px.get_mpz_t(), x.get_mpz_t(), static_cast<unsigned long>(e.first));
    mpz_pow_ui(py.get_mpz_t(), y.get_mpz_t(), static_cast<unsigned long>(e.second));
    s += c * px * py;
  }
  return s;
}

solve::DenseMatrix parsed(const std::string &text) {
  const solve::Result<solve::DenseMatrix> m = solve::parse_dense(text);
  EXPECT_TRUE(m) << text << "\n-> " << m.error();
  // After a failed parse the test goes on with a default matrix, so callers check the order before
  // they index entries.
  return m ? *m : solve::DenseMatrix{};
}

void expect_same(const solve::DenseMatrix &a, const solve::DenseMatrix &b, const std::string &what) {
  // Entries are compared by index, so the orders must agree first. ASSERT leaves only this helper;
  // the calling test continues.
  ASSERT_EQ(a.order, b.order) << what;
  EXPECT_EQ(a.variables, b.variables) << what;
  for (std::size_t k = 0; k < a.entries.size(); ++k)
    EXPECT_TRUE(a.entries[k] == b.entries[k]) << what << ": entry " << k;
}

TEST(DenseInput, EveryFormReadsTheSameMatrix) {
  // 39 digits, so the number does not fit in 64 bits and has to be read as a big integer.
  const std::string big = "123456789012345678901234567890123456789";
  // [[x^2 + 1, -3*y, big], [2, x*y - 1, 0], [-(x - y)^2, 7, -big]]
  const std::vector<std::string> forms = {
      "x^2 + 1  -3*y  " + big + "\n2 x*y - 1 0\n-(x - y)^2 7 -" + big + "\n",
      "\n  x^2+1, -3*y, " + big + "\r\n2, x*y-1, 0\n\n-(x-y)^2,7,-" + big,
      "x^2 + 1 , -3 * y " + big + "\n2 x*y-1*1 0\n-(x - y)**2 7 -" + big,
      "[x^2 + 1, -3*y, " + big + "; 2, x*y - 1, 0; -(x - y)^2, 7, -" + big + "]",
      "[x^2 + 1 -3*y " + big + ";\n 2 x*y - 1 0;\n -(x - y)^2 7 -" + big + "]",
      "[[x^2 + 1, -3*y, " + big + "], [2, x*y - 1, 0], [-(x - y)^2, 7, -" + big + "]]",
      "Matrix([[x**2 + 1, -3*y, " + big + "], [2, x*y - 1, 0], [-(x - y)**2, 7, -" + big + "]])",
      "Matrix([\n[x**2 + 1, -3*y,  " + big + "],\n[       2, x*y - 1, 0],\n[-(x - y)**2, 7, -" + big + "]])",
      "[[x**2 + 1 -3*y " + big + "]\n [2 x*y - 1 0]\n [-(x - y)**2 7 -" + big + "]]",
      "{{1 + x^2, -3*y, " + big + "}, {2, -1 + x*y, 0}, {-x^2 + 2*x*y - y^2, 7, -" + big + "}}",
      // y first: the variables are still x then y.
      "[[1 + x^(1+1), -y*3, " + big + "], [+2, y*x - 1, 0], [-(y - x)*(y - x), 7*1^9, -" + big + "*1]]",
  };
  const solve::DenseMatrix want = parsed(forms[0]);
  ASSERT_EQ(want.order, 3);
  ASSERT_EQ(want.variables, (std::vector<std::string>{"x", "y"}));
  const mpz_class b(big);
  // Expanded by hand in row order, keys being the exponents of x and y. Entry 6 is -(x - y)^2 =
  // -x^2 + 2xy - y^2. This ties the first form to known values, and the loop at the end ties the
  // other forms to the first.
  const RefPoly expect[9] = {
      {{{2, 0}, 1}, {{0, 0}, 1}},
      {{{0, 1}, -3}},
      {{{0, 0}, b}},
      {{{0, 0}, 2}},
      {{{1, 1}, 1}, {{0, 0}, -1}},
      {},
      {{{2, 0}, -1}, {{1, 1}, 2}, {{0, 2}, -1}},
      {{{0, 0}, 7}},
      {{{0, 0}, -b}},
  };
  for (int k = 0; k < 9; ++k) EXPECT_EQ(ref_of(want.entries[k]), expect[k]) << "entry " << k;
  for (const std::string &f : forms) expect_same(parsed(f), want, f);
}

TEST(DenseInput, NamesAndOrders) {
  // Any identifier; byte order decides which variable is first.
  const solve::DenseMatrix m = parsed("[[lambda, E_1], [E_1^2, lambda*E_1 + 1]]");
  ASSERT_EQ(m.variables, (std::vector<std::string>{"E_1", "lambda"}));
  // lambda is read first but is the second variable, because 'E' sorts before 'l' in byte order;
  // its exponent therefore sits in the second place.
  EXPECT_EQ(ref_of(m.at(0, 0)), (RefPoly{{{0, 1}, 1}}));
  EXPECT_EQ(ref_of(m.at(1, 0)), (RefPoly{{{2, 0}, 1}}));
  // Orders 1 and no variables; an integer of 2000 digits.
  const std::string digits(2000, '7');
  const solve::DenseMatrix one = parsed("-" + digits);
  ASSERT_EQ(one.order, 1);
  EXPECT_TRUE(one.variables.empty());
  EXPECT_EQ(ref_of(one.at(0, 0)), (RefPoly{{{0, 0}, -mpz_class(digits)}}));
  // Each of these is the zero matrix of order 1, with or without brackets. (x - x)*y names two
  // variables and keeps neither, because the list of variables is made from what is left after
  // expansion.
  for (const char *t : {"[[0]]", "{{0}}", "[0]", "0", "Matrix([[0]])", "x - x", "(x - x)*y"}) {
    const solve::DenseMatrix z = parsed(t);
    EXPECT_EQ(z.order, 1) << t;
    EXPECT_TRUE(z.at(0, 0).is_zero()) << t;
    EXPECT_TRUE(z.variables.empty()) << t;
  }
  // A variable that cancels is dropped; the other one becomes the first.
  const solve::DenseMatrix b_only = parsed("[[a - a + b, 1], [a^0, b^2]]");
  // a disappears twice, by a - a in one entry and as a^0 = 1 in another, so b takes the first
  // exponent.
  EXPECT_EQ(b_only.variables, std::vector<std::string>{"b"});
  EXPECT_EQ(ref_of(b_only.at(1, 1)), (RefPoly{{{2, 0}, 1}}));
  // Powers: right-associative, 0^0 = 1, signs below the power.
  EXPECT_EQ(ref_of(parsed("x^2^2").at(0, 0)), (RefPoly{{{4, 0}, 1}}));
  EXPECT_EQ(ref_of(parsed("0^0").at(0, 0)), (RefPoly{{{0, 0}, 1}}));
  EXPECT_EQ(ref_of(parsed("-x^2").at(0, 0)), (RefPoly{{{2, 0}, -1}}));
  EXPECT_EQ(ref_of(parsed("(-x)^3").at(0, 0)), (RefPoly{{{3, 0}, -1}}));
  EXPECT_EQ(ref_of(parsed("2*-x").at(0, 0)), (RefPoly{{{1, 0}, -2}}));
  // 2^31 is the largest exponent accepted. It is even, so the result is 1, and powers of -1 do not
  // grow, so the bound on coefficient size does not refuse it.
  EXPECT_EQ(ref_of(parsed("(-1)^(2^31)").at(0, 0)), (RefPoly{{{0, 0}, 1}}));
}

// A random expression as text and as a tree that evaluates itself.
struct Expr {
  std::string text;
  // Computes the value without the parser: it takes the values of the first and second name.
  // Children are captured by copy, so a tree stays valid after the Expr objects it was built from
  // are gone.
  std::function<mpz_class(const mpz_class &, const mpz_class &)> value;
};

Expr random_expr(Rng &rng, int depth, const std::string names[2]) {
  // 0 is a number, 1 and 2 are the variables, 3 to 8 the operators. At depth 0 only 0 to 2 can
  // come up, which ends the recursion.
  const int pick = depth <= 0 ? static_cast<int>(rng.below(3)) : static_cast<int>(rng.below(9));
  if (pick == 0) {
    mpz_class v = 0;
    // One number in four has 30 digits, past 64 bits; the others have one to three. Leading zeros
    // drop out because the text is taken from the value.
    const int digits = rng.below(4) == 0 ? 30 : 1 + static_cast<int>(rng.below(3));
    for (int d = 0; d < digits; ++d) v = v * 10 + static_cast<unsigned long>(rng.below(10));
    return {v.get_str(), [v](const mpz_class &, const mpz_class &) { return v; }};
  }
  if (pick <= 2) {
    const bool first = pick == 1;
    return {names[first ? 0 : 1], [first](const mpz_class &x, const mpz_class &y) { return first ? x : y; }};
  }
  // Binary operators spaced on both sides or neither (one blank rule).
  const std::string sp = rng.below(2) ? " " : "";
  // a is drawn completely before b, so a seed gives the same expression again. Both are drawn for
  // the unary cases too, which use only a.
  Expr a = random_expr(rng, depth - 1, names), b = random_expr(rng, depth - 1, names);
  auto wrap = [](const Expr &e) { return "(" + e.text + ")"; };
  auto av = a.value, bv = b.value;
  switch (pick) {
    case 3:
      // A sum needs no parentheses around its operands. The result is forced to mpz_class because
      // GMP's operators return expression objects that refer to their operands, here temporaries
      // that end with the return statement.
      return {a.text + sp + "+" + sp + b.text,
              [av, bv](const mpz_class &x, const mpz_class &y) { return mpz_class(av(x, y) + bv(x, y)); }};
    case 4:
      // The right operand is wrapped: without parentheses, a - (b + c) would be written a - b + c
      // and have another value than the tree.
      return {a.text + sp + "-" + sp + wrap(b),
              [av, bv](const mpz_class &x, const mpz_class &y) { return mpz_class(av(x, y) - bv(x, y)); }};
    case 5:
    case 6:
      return {wrap(a) + sp + "*" + sp + wrap(b),
              [av, bv](const mpz_class &x, const mpz_class &y) { return mpz_class(av(x, y) * bv(x, y)); }};
    case 7: {
      // Exponents 0 to 3. Exponent 0 gives 1 even for a base of value 0, in mpz_pow_ui as in the
      // parser.
      const unsigned long e = rng.below(4);
      return {wrap(a) + (rng.below(2) ? "^" : "**") + std::to_string(e),
              [av, e](const mpz_class &x, const mpz_class &y) {
                mpz_class r;
                mpz_pow_ui(r.get_mpz_t(), av(x, y).get_mpz_t(), e);
                return r;
              }};
    }
    default:
      return {"-" + wrap(a), [av](const mpz_class &x, const mpz_class &y) { return mpz_class(-av(x, y)); }};
  }
}

TEST(DenseInput, RandomExpressionsExpandExactly) {
  const u64 seed = moddet_test::test_seed(2101);
  Rng rng(seed);
  // The second set has names whose byte order is the reverse of their order here. The third uses
  // one name twice, which gives expressions in a single variable.
  const std::string name_sets[3][2] = {{"x", "y"}, {"lambda", "E_1"}, {"t", "t"}};
  // 0, 1 and -1 meet the special cases of powers and products; the large point separates
  // polynomials that agree at small ones.
  const mpz_class points[] = {0, 1, -1, 2, -3, mpz_class("1000000000007")};
  for (int round = 0; round < 60; ++round) {
    const int n = 1 + static_cast<int>(rng.below(4));
    const std::string *names = name_sets[round % 3];
    std::vector<Expr> e;
    for (int k = 0; k < n * n; ++k) e.push_back(random_expr(rng, static_cast<int>(rng.below(5)), names));
    // The same entry texts are written in four layouts. Only the first is checked by evaluation;
    // the others must parse to the same matrix.
    std::string rows, gp = "[", nested = "[", braces = "{";
    for (int r = 0; r < n; ++r) {
      nested += r ? ", [" : "[";
      braces += r ? ", {" : "{";
      gp += r ? "; " : "";
      for (int c = 0; c < n; ++c) {
        const std::string &t = e[r * n + c].text;
        rows += (c ? ", " : "") + t;
        gp += (c ? ", " : "") + t;
        nested += (c ? ", " : "") + t;
        braces += (c ? ", " : "") + t;
      }
      rows += "\n";
      nested += "]";
      braces += "}";
    }
    gp += "]", nested += "]", braces += "}";
    const solve::DenseMatrix m = parsed(rows);
    ASSERT_EQ(m.order, n) << "seed " << seed << "\n" << rows;
    for (const std::string &f : {gp, nested, braces, "Matrix(" + nested + ")"}) expect_same(parsed(f), m, f);
    // A point for each name; the matrix's variables take theirs.
    for (int k = 0; k < n * n; ++k) {
      const RefPoly p = ref_of(m.entries[k]);
      for (const mpz_class &x : points)
        for (const mpz_class &y : points) {
          std::map<std::string, mpz_class> at;
          // For the set with one name twice the second assignment wins, so the variable is y. The
          // tree below is given the values read back from this map, and both sides see the same
          // point.
          at[names[0]] = x;
          at[names[1]] = y;
          // Looked up by name, since the matrix sorts its variables and drops those that cancel. A
          // dropped one may be given 0, because its exponent is 0 in every term.
          const mpz_class v0 = m.variables.empty() ? 0 : at[m.variables[0]];
          const mpz_class v1 = m.variables.size() < 2 ? 0 : at[m.variables[1]];
          ASSERT_EQ(ref_value(p, v0, v1), e[k].value(at[names[0]], at[names[1]]))
              << "seed " << seed << " entry " << e[k].text << " at " << x << ", " << y;
        }
    }
  }
}

TEST(DenseInput, BadInputsGetTheirMessage) {
  // Far past the nesting limit: it must end in the message and not in an exhausted stack. The next
  // two strings stand one past the limit and exactly at it.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  const std::string nest201 = std::string(201, '(') + "1" + std::string(201, ')');
  const std::string nest200 = std::string(200, '(') + "1" + std::string(200, ')');
  struct Case {
    std::string text, message;
  };
  // Messages are compared whole. Several cases sit just past a limit: (x*y)^2048 * x^2049 has
  // degree 4097 in x, and (-2)^(2^26 + 1) is one power past the 2^(2^26) accepted below.
  // many_names(255) and b make 256 variables, so the name on row 2 is the 257th; it is quoted by
  // its first 24 characters, c and 23 times q.
  const Case cases[] = {
      {"", "the matrix is empty"},
      {" \n\n ", "the matrix is empty"},
      {"[]", "the matrix is empty"},
      {"[[]]", "the matrix is empty"},
      {"{{ }}", "the matrix is empty"},
      {"[[1], []]", "row 2 is empty"},
      {"1 2\n3", "row 2 has 1 entry, row 1 has 2"},
      {"[1, 2; 3]", "row 2 has 1 entry, row 1 has 2"},
      {"1 2\n3 4\n5 6", "the matrix has 3 rows of 2 entries: it must be square"},
      {"[[1, 2]]", "the matrix has 1 row of 2 entries: it must be square"},
      {many_names(257), "row 1, column 1: more than 256 variables ('v256' is one too many)"},
      {"[[1, 1/0], [0, 1]]", "row 1, column 2: division by zero"},
      {"[[1, 1/(x - x)], [0, 1]]", "row 1, column 2: division by zero"},
      {"[[1, 2], [x/(3 - 3/1), 1]]", "row 2, column 1: division by zero"},
      {"[[1, 2], [0, 1/(x + 1)]]", "row 2, column 2: '/' divides by a constant, not by a polynomial"},
      {"x^(1/2)", "row 1, column 1: an exponent must be a non-negative integer, not a fraction"},
      {"1/", "row 1, column 1: a number, a variable or '(' is missing"},
      {"/2", "row 1, column 1: unexpected '/'"},
      {"(1/3)^(2^30)", "row 1, column 1: " + std::string(solve::kBoundTooLarge)},
      {"1 0\n0 0.5", "row 2, column 2: a non-integer coefficient '0.5'"},
      {"1e5", "row 1, column 1: a non-integer coefficient '1e5'"},
      {"1 2x\n3 4", "row 1, column 2: '2x': a product needs '*' between a number and a name"},
      {"x(x+1)", "row 1, column 1: unexpected '(' (a product needs '*')"},
      {"x^-1", "row 1, column 1: a negative exponent -1"},
      {"x^(2-3)", "row 1, column 1: a negative exponent -1"},
      {"x^-(10^30)", "row 1, column 1: a negative exponent"},
      {"2^x", "row 1, column 1: an exponent must be a non-negative integer, not a polynomial"},
      {"2^(2^32)", "row 1, column 1: an exponent above 2^31"},
      {"x^4097", "row 1, column 1: the degree in 'x' passes 4096"},
      {"(x*y)^2048 * x^2049", "row 1, column 1: the degree in 'x' passes 4096"},
      {"(x + y + 1)^4096",
       "row 1, column 1: expanding the entries would take more than 512 MiB (the limit of what is read)"},
      {"1000^(2^31)", "row 1, column 1: " + std::string(solve::kBoundTooLarge)},
      {"[3^(2^30), 1; 1, 1]", "row 1, column 1: " + std::string(solve::kBoundTooLarge)},
      {"(-2)^(2^26 + 1)", "row 1, column 1: " + std::string(solve::kBoundTooLarge)},
      {"[[1, 2], [3, 4]", "the matrix's '[' without ']'"},
      {"[[1, 2], [3, 4]]]", "unexpected ']' after the matrix (unbalanced brackets?)"},
      {"[[1, 2], [3, 4}}", "row 2: '[' without ']', '}' found"},
      {"{{1, 2}, 3}", "row 2: '{' expected, '3' found"},
      {"{1, 2}", "a matrix in braces holds rows in braces: {{a, b}, {c, d}}"},
      {"[1, 2; 3, 4", "row 2: '[' without ']'"},
      {"1 2\n3 4]", "row 2: unexpected ']' (a matrix in brackets starts with one)"},
      {"Matrix(1)", "Matrix( must hold a list of rows [[...], ...]"},
      {"Matrix([1, 2])", "Matrix( must hold a list of rows [[...], ...]"},
      {"Matrix([[1]]", "Matrix( without ')'"},
      {"(x + 1\n2", "row 1, column 1: unbalanced parentheses: '(' without ')'"},
      {"[[(x + 1, 2]]", "row 1, column 1: unbalanced parentheses: '(' without ')'"},
      {"1 x + 1)", "row 1, column 2: unbalanced parentheses: ')' without '('"},
      {"1,,2", "row 1, column 2: the entry is empty"},
      {"[[1, ], [2, 3]]", "row 1, column 2: the entry is empty"},
      {"1 -", "row 1, column 1: a number, a variable or '(' is missing"},
      {"x *", "row 1, column 1: a number, a variable or '(' is missing"},
      {"1 = 2", "row 1, column 1: unexpected '='"},
      {"\xc3\xa9t\xc3\xa9", "row 1, column 1: unexpected '\\xc3\\xa9'"},
      {"x\x01", "row 1, column 1: unexpected '\\x01'"},
      {"1 x" + std::string(40, 'y') + "z + 1.5", "row 1, column 2: a non-integer coefficient '1.5'"},
      {"y0 y1 y2\n" + std::string(30, 'q'), "row 2 has 1 entry, row 1 has 3"},
      {many_names(255) + " b\nc" + std::string(30, 'q'),
       "row 2, column 1: more than 256 variables ('c" + std::string(23, 'q') + "...' is one too many)"},
      {nest201, "row 1, column 1: parentheses and exponents nest deeper than 200"},
      {deep, "row 1, column 1: parentheses and exponents nest deeper than 200"},
  };
  for (const Case &c : cases) {
    const solve::Result<solve::DenseMatrix> m = solve::parse_dense(c.text);
    // An accepted input has no error to compare, so it is recorded and the remaining cases still
    // run.
    if (m) {
      ADD_FAILURE() << "accepted: " << solve::quote_text(c.text);
      continue;
    }
    EXPECT_EQ(m.error(), c.message) << solve::quote_text(c.text);
    EXPECT_EQ(m.code(), solve::Exit::BadInput);
  }
  EXPECT_EQ(parsed(nest200).order, 1);
  // The budget: two products of 2 by 2 terms each count 4 (work, summed) and
  // 3 terms of 4 words (3 for the term, 1 limb); the words are the product's
  // beside the entries kept (x^2 - 1: 8 words).
  const std::string two = "(x + 1)*(x - 1) (y + 1)*(y - 1)\n1 1";
  // The pair is words, then work. The second product needs 3 * 4 = 12 words beside the 8 kept, 20
  // in all, and the work is 4 + 4 = 8. Both limits are met exactly here, and each of the next two
  // checks lowers one of them by 1.
  EXPECT_TRUE(solve::parse_dense(two, {20, 8}));
  EXPECT_EQ(solve::parse_dense(two, {20, 7}).error(),
            "row 1, column 2: expanding the entries would take too long (the products' work passes 2^2)");
  EXPECT_EQ(solve::parse_dense(two, {19, 8}).error(),
            "row 1, column 2: expanding the entries would take more than 0 MiB (the limit of what is read)");
  // A chain of products is budgeted product by product, not summed: 511
  // products of at most about 6200 words each (summed, 1.8 million).
  std::string chain = "(x + 1)";
  for (int k = 1; k < 512; ++k) chain += "*(x + 1)";
  // The work limit is set far out of reach, so only the limit of 8192 words could refuse the
  // chain.
  const solve::Result<solve::DenseMatrix> long_chain = solve::parse_dense(chain, {8192, 1ul << 40});
  ASSERT_TRUE(long_chain) << long_chain.error();
  expect_same(*long_chain, parsed("(x + 1)^512"), "a chain of 512 products");
  EXPECT_TRUE(solve::parse_dense("2^(2^26)"));  // at the coefficient bound's size, not past it
  // The order limit, on the row count and on one row.
  std::string tall;
  // The loop includes its upper end, which makes one row more than allowed. Each row has one
  // entry, so the count has to be refused before the matrix is found not to be square.
  for (int r = 0; r <= solve::kMaxDenseOrder; ++r) tall += "1\n";
  EXPECT_EQ(solve::parse_dense(tall).error(), "the matrix has more than 46340 rows");
  std::string wide = "[1";
  for (int c = 0; c < solve::kMaxDenseOrder; ++c) wide += ",1";
  EXPECT_EQ(solve::parse_dense(wide + "]").error(), "row 1 has more than 46340 entries");
}

// A random matrix: entries of degree 0..dmax with coefficients small or large.
std::vector<std::vector<RefPoly>> random_matrix(Rng &rng, int n, int vars, int dmax) {
  // Entries depend on the first vars of x and y, and the total degree i + j stays at most dmax.
  // About a quarter of the entries are zero.
  std::vector<std::vector<RefPoly>> a(n, std::vector<RefPoly>(n));
  for (auto &row : a)
    for (RefPoly &e : row) {
      if (rng.below(4) == 0) continue;  // zero entries
      const int terms = 1 + static_cast<int>(rng.below(4));
      for (int t = 0; t < terms; ++t) {
        const int i = vars >= 1 ? static_cast<int>(rng.below(dmax + 1)) : 0;
        const int j = vars == 2 ? static_cast<int>(rng.below(dmax + 1 - i)) : 0;
        mpz_class c = static_cast<long>(rng.below(11)) - 5;
        if (rng.below(8) == 0) c *= mpz_class("1000000000000000000000");
        // Terms may fall on the same exponents and are then added, and a drawn coefficient can be
        // 0, so the entry is cleaned once all its terms are in.
        e[{i, j}] += c;
      }
      clean(e);
    }
  return a;
}

std::string term_text(const RefPoly &p) {
  // The zero polynomial needs a text of its own, because an empty entry is refused by the parser.
  if (p.empty()) return "0";
  std::string s;
  for (const auto &[e, c] : p) {
    if (!s.empty()) s += " + ";
    // The parentheses keep a negative coefficient from being read as a minus between terms. Both
    // powers are written even when they are 0; x^0 is 1 and does not make x a variable of the
    // matrix.
    s += "(";
    s += c.get_str();
    s += ")*x^" + std::to_string(e.first) + "*y^" + std::to_string(e.second);
  }
  return s;
}

std::string matrix_text(const std::vector<std::vector<RefPoly>> &a) {
  std::string s = "[";
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t c = 0; c < a.size(); ++c) s += (c ? ", " : r ? "; " : "") + term_text(a[r][c]);
  return s + "]";
}

TEST(DenseBound, NeverBelowTheExactDeterminant) {
  const u64 seed = moddet_test::test_seed(2102);
  Rng rng(seed);
  for (int round = 0; round < 150; ++round) {
    const int n = 1 + static_cast<int>(rng.below(5)), vars = round % 3;
    const auto a = random_matrix(rng, n, vars, static_cast<int>(rng.below(4)));
    const std::string text = matrix_text(a);
    const solve::DenseMatrix m = parsed(text);
    ASSERT_EQ(m.order, n);
    // Taken from the generated entries and not from m, so the bounds are measured against a
    // determinant the program had no part in.
    const RefPoly det = ref_det(a);
    const solve::DenseDegrees d = solve::degree_bounds(m);
    const mpz_class b = solve::coefficient_bound(m);
    ASSERT_EQ(d.variable.size(), m.variables.size());
    for (const auto &[e, c] : det) {
      // m.variables holds x and y as they occur.
      int deg[2] = {0, 0}, k = 0;
      if (!m.variables.empty() && m.variables[0] == "x")
        deg[k++] = e.first;
      else if (e.first != 0)
        ADD_FAILURE() << "x in the determinant but not in the matrix";
      if (m.variables.size() > static_cast<std::size_t>(k) && m.variables[k] == "y")
        deg[k++] = e.second;
      else if (e.second != 0)
        ADD_FAILURE() << "y in the determinant but not in the matrix";
      for (int v = 0; v < k; ++v) EXPECT_LE(deg[v], d.variable[v]) << "seed " << seed << " " << text;
      EXPECT_LE(e.first + e.second, d.total) << "seed " << seed << " " << text;
      // The bound has to hold for each coefficient, whatever its sign. When the determinant is
      // zero the loop has no terms and nothing is compared.
      EXPECT_LE(abs(c), b) << "seed " << seed << " " << text;
    }
  }
}

TEST(DenseBound, AttainedWhereTheyShouldBe) {
  // Diagonal monomials: the determinant is their product, both bounds exact.
  const solve::DenseMatrix diag = parsed("[-3*x^2*y, 0, 0; 0, 5*y^4, 0; 0, 0, 7*x]");
  const solve::DenseDegrees d = solve::degree_bounds(diag);
  // In x the degrees add up to 2 + 0 + 1 = 3, in y to 1 + 4 + 0 = 5, in total to 3 + 4 + 1 = 8.
  // The coefficient is 3 * 5 * 7 = 105 without its sign.
  EXPECT_EQ(d.variable, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(d.total, 8);
  EXPECT_EQ(solve::coefficient_bound(diag), 105);
  // A Hadamard matrix of order 4: |det| = 4^2 = 16, Hadamard's bound.
  EXPECT_EQ(solve::coefficient_bound(parsed("1 1 1 1\n1 -1 1 -1\n1 1 -1 -1\n1 -1 -1 1")), 16);
  // Rows or columns, whichever is less: degrees by rows 2 + 0 + 0, by columns
  // 2 + 2 + 2; Hadamard by rows 3 * 1 * 1, by columns 1 * 2 * 2, ceil(sqrt(3)) = 2.
  const solve::DenseMatrix row = parsed("[x^2, x^2, x^2; 0, 1, 0; 0, 0, 1]");
  EXPECT_EQ(solve::degree_bounds(row).variable, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(solve::coefficient_bound(row), 2);
  // A zero row: degree 0, bound 0.
  const solve::DenseMatrix zero = parsed("[x, y; 0, 0]");
  EXPECT_EQ(solve::degree_bounds(zero).total, 0);
  EXPECT_EQ(solve::coefficient_bound(zero), 0);
  // ceil, not floor: sqrt(2 * 1) -> 2.
  EXPECT_EQ(solve::coefficient_bound(parsed("[1, 1; 0, 1]")), 2);
}

TEST(DenseEval, AgreesWithGmpModuloPrimes) {
  const u64 seed = moddet_test::test_seed(2103);
  Rng rng(seed);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + static_cast<int>(rng.below(6));
    const auto a = random_matrix(rng, n, round % 3, 1 + static_cast<int>(rng.below(5)));
    const solve::DenseMatrix m = parsed(matrix_text(a));
    for (u64 p : moddet_test::kPrimes) {
      const solve::DenseLayout layout(m);
      const solve::DenseResidues res(layout, p);
      const u64 x = rng.edgy(p), y = rng.edgy(p);
      std::vector<u64> A(static_cast<std::size_t>(n) * n);
      // x0, x1 are the matrix's variables in order: here x then y when both occur.
      const bool has_x = !m.variables.empty() && m.variables[0] == "x";
      // The first place belongs to the matrix's first variable, which is y when x does not occur.
      // The second place is then not used.
      const u64 at[2] = {has_x ? x : y, y};
      res.evaluate(at, A.data());
      mpz_class P, X, Y;
      mpz_set_ui(P.get_mpz_t(), p);
      mpz_set_ui(X.get_mpz_t(), x);
      mpz_set_ui(Y.get_mpz_t(), y);
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          // The exact integer value is reduced only at the end. mpz_fdiv_r rounds down, so a
          // negative value still gives a remainder from 0 to p - 1, as the residues have: -3
          // modulo 7 is 4.
          mpz_class want = ref_value(a[r][c], X, Y);
          mpz_fdiv_r(want.get_mpz_t(), want.get_mpz_t(), P.get_mpz_t());
          ASSERT_EQ(mpz_class(want), A[r * n + c])
              << "seed " << seed << " p " << p << " entry " << r << ", " << c;
        }
    }
  }
}

// The family's evaluation (batches of det64sBatch up to order 64, det64s past
// it) against its reference (the entries term by term, det64s) at every point
// of a plan, modulo small primes where zero pivots and singular points are
// common, across the batch's order limit and with partial batches.
TEST(DenseFamily, EvaluationEqualsTheReferenceAtEveryPoint) {
  const u64 seed = moddet_test::test_seed(2104);
  Rng rng(seed);
  // 64 is the last order done in batches and 65 the first past it; the others include neighbours
  // such as 7 and 8, 12 and 13, 31 and 33.
  for (int n : {1, 2, 7, 8, 12, 13, 31, 33, 63, 64, 65}) {
    // Entries 0, +-1 or x, x - 1: many zero pivots, and rows equal at x = 1.
    std::string text = "[";
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        // Above order 40 only the first four are drawn. They hold no y, so the plan has one
        // variable at most and the number of points stays small.
        const char *pick[] = {"0", "1", "-1", "x", "x - 1", "2*x*y + 3", "0"};
        text += (c ? ", " : r ? "; " : "") + std::string(pick[rng.below(n > 40 ? 4 : 7)]);
      }
    solve::Result<solve::Dense> d = solve::parse_dense_family(text + "]");
    ASSERT_TRUE(d) << d.error();
    const std::shared_ptr<const solve::Problem> pr = std::make_shared<solve::Dense>(std::move(*d));
    // The last prime is 2^63 - 25, so residues use nearly all of 63 bits.
    for (u64 p : {u64{1009}, u64{65521}, u64{9223372036854775783u}}) {
      solve::Settings s;
      s.mode = *solve::Mode::modular(p);
      const solve::Result<solve::Job> job = solve::make_job(pr, s);
      ASSERT_TRUE(job) << job.error();
      const solve::Plan &plan = job->plan;
      for (solve::i64 id = 0; id < plan.unit_count(); ++id) {
        const solve::Unit u = plan.unit(id);
        const std::size_t nv = pr->variables().size();
        // Points lie one after another, nv coordinates each, so point k starts at k * nv. A matrix
        // without variables has nv = 0 and an empty array.
        std::vector<u64> got(static_cast<std::size_t>(u.count)), points(static_cast<std::size_t>(u.count) * nv);
        plan.scheme->points(p, u.first, u.count, points);
        // The whole unit is evaluated in one call, while the reference below takes a single point
        // at a time, so a mix-up between the points of a batch shows as a difference.
        pr->evaluate(p, points, got);
        for (solve::i64 k = 0; k < u.count; ++k) {
          const u64 *point = points.data() + static_cast<std::size_t>(k) * nv;
          u64 want = 0;
          const int which = 0;
          pr->reference(std::span<const u64>(point, pr->variables().size()), p,
                        std::span<const int>(&which, 1), &want);
          ASSERT_EQ(got[k], want) << "seed " << seed << " order " << n << " p " << p << " point " << k;
        }
      }
    }
  }
}

// The piecewise decimal conversion against GMP's on lengths around the
// pieces' sizes (4096 * 2^j digits), with signs and leading zeros.
TEST(DecimalValue, AgreesWithGmp) {
  Rng rng(2026);
  // The lengths lie at and next to the piece boundaries: 4095 to 4097, 8192 and 8193, 12289 = 3 *
  // 4096 + 1. 70001 is past 4096 * 16 = 65536.
  for (const std::size_t n : {1ul, 4095ul, 4096ul, 4097ul, 8192ul, 8193ul, 12289ul, 40000ul, 70001ul}) {
    std::string d(n, '0');
    for (char &c : d) c = static_cast<char>('0' + rng.below(10));
    // The three zeros in front change no value but move each piece boundary by three digits.
    for (const std::string &text : {d, "-" + d, "+" + d, "000" + d}) {
      mpz_class got;
      ASSERT_TRUE(moddet::solve::decimal_value(text, got));
      // GMP's own reader does not accept a leading plus, so it is taken off for the expected value
      // only.
      const mpz_class want(text.front() == '+' ? text.substr(1) : text, 10);
      EXPECT_EQ(got, want) << "length " << text.size();
    }
  }
}

}  // namespace
