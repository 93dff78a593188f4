// The moddet program's parser, called directly: the primality test and the
// reduction of decimal integers against GMP, options and problems against
// tables of command lines.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parse.hpp"
#include "support/rng.hpp"

namespace {

using moddet_cli::u64;

// Counts both of GMP's positive answers, 2 (proved prime) and 1 (passed 30 rounds), as prime; only
// 0, a proved composite, gives false. mpz_set_ui takes an unsigned long, so a full 64-bit n needs
// a platform where that type has 64 bits.
bool gmp_prime(u64 n) {
  mpz_class z;
  mpz_set_ui(z.get_mpz_t(), n);
  return mpz_probab_prime_p(z.get_mpz_t(), 30) > 0;
}

// The divisor is positive, so the floor remainder lies in [0, p) even for a negative number: -1
// modulo 101 gives 100, where a truncating remainder would give -1. The string may carry a minus
// but no plus, which GMP's string constructor rejects by throwing.
u64 gmp_residue(const std::string &decimal, u64 p) {
  mpz_class z(decimal, 10), m, r;
  mpz_set_ui(m.get_mpz_t(), p);
  mpz_fdiv_r(r.get_mpz_t(), z.get_mpz_t(), m.get_mpz_t());
  return mpz_get_ui(r.get_mpz_t());
}

TEST(ToolParse, IsPrimeOnPseudoprimesAndEdges) {
  // Most composites here pass a strong test to several small bases, so a test with too few bases
  // fails on them. The last product is (2^32 - 5)(2^32 - 17) = 2^64 - 22 * 2^32 + 85, which still
  // fits in a word without wrapping.
  struct Case {
    u64 n;
    bool prime;
  } cases[] = {
      {0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {37, true}, {41, true}, {1369, false},  // 37^2
      {561, false},                   // Carmichael
      {25326001, false},              // strong pseudoprime to 2, 3, 5
      {3215031751u, false},           // to 2, 3, 5, 7
      {2152302898747u, false},        // to 2 .. 11
      {3474749660383u, false},        // to 2 .. 13
      {341550071728321u, false},      // to 2 .. 17
      {3825123056546413051u, false},  // to 2 .. 23
      {4294967291u, true}, {4294967295u, false},
      {9223372036854775783u, true},   // 2^63 - 25
      {9223372036854775807u, false},  // 2^63 - 1
      {18446744073709551557u, true},  // 2^64 - 59, the largest word prime
      {18446744073709551615u, false},
      {4294967291u * u64{4294967279u}, false},  // product of two word-half primes
  };
  for (const Case &c : cases) {
    EXPECT_EQ(moddet_cli::is_prime(c.n), c.prime) << c.n;
    // Checks the table itself: if this line fails, the expected value is wrong, not is_prime.
    EXPECT_EQ(gmp_prime(c.n), c.prime) << "table entry " << c.n;
  }
}

TEST(ToolParse, IsPrimeAgreesWithGmp) {
  const u64 seed = moddet_test::test_seed(20240611);
  moddet_test::Rng rng(seed);
  for (int i = 0; i < 20000; ++i) {
    // Odd numbers of every size, so that primes are not rare.
    const int bits = 2 + static_cast<int>(rng.below(63));
    // With bits from 2 to 64 the shift stays between 0 and 62; a shift by 64 would be undefined.
    // For bits = 2 the two bits left, with the low one set, give 1 or 3.
    u64 n = (rng.word() >> (64 - bits)) | 1;
    ASSERT_EQ(moddet_cli::is_prime(n), gmp_prime(n)) << "n = " << n << ", seed " << seed;
  }
}

TEST(ToolParse, ParseWordTakesPlainDecimalsBelow2To64) {
  // The limit cannot be found by counting digits: 2^64 - 1 is accepted and 2^64 refused, and both
  // have 20 digits.
  struct Case {
    const char *text;
    bool ok;
    u64 value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"18446744073709551615", true, 18446744073709551615u},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"+1", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
  };
  for (const Case &c : cases) {
    const std::optional<u64> got = moddet_cli::parse_word(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << "'" << c.text << "'";
    // A refused row has no result to read, and its value column is only a filler; dereferencing
    // the empty optional would be undefined.
    if (c.ok) {
      EXPECT_EQ(*got, c.value) << "'" << c.text << "'";
    }
  }
}

TEST(ToolParse, ReduceDecimalAgreesWithGmp) {
  const u64 seed = moddet_test::test_seed(77);
  moddet_test::Rng rng(seed);
  for (u64 p : moddet_test::kPrimes) {
    for (int i = 0; i < 300; ++i) {
      // Up to 120 digits, leading zeros and multiples of p near the edges included.
      std::string digits;
      // One text in five is a multiple of p plus a value from edgy(p). The sum is built in GMP
      // because it can outgrow a word: a p near 2^63 times 999 takes about 73 bits.
      if (i % 5 == 0) {
        mpz_class z;
        mpz_set_ui(z.get_mpz_t(), p);
        z *= static_cast<unsigned long>(rng.below(1000));
        mpz_class k;
        mpz_set_ui(k.get_mpz_t(), rng.edgy(p));
        digits = mpz_class(z + k).get_str();
      } else {
        // The first digit may be 0 like the others, which is where leading zeros come from.
        const std::size_t len = 1 + rng.below(120);
        for (std::size_t d = 0; d < len; ++d) digits.push_back(static_cast<char>('0' + rng.below(10)));
      }
      const int sign = static_cast<int>(rng.below(3));  // none, '+', '-'
      const std::string text = (sign == 0 ? "" : sign == 1 ? "+" : "-") + digits;
      // The same number as text but without a plus, which GMP would not read: sign 1 turns "12"
      // into text "+12" and exact "12".
      const std::string exact = (sign == 2 ? "-" : "") + digits;
      const std::optional<u64> got = moddet_cli::reduce_decimal(text, p);
      ASSERT_TRUE(got.has_value()) << text;
      ASSERT_EQ(*got, gmp_residue(exact, p)) << "text " << text << ", p = " << p << ", seed " << seed;
      ASSERT_LT(*got, p);
    }
  }
  for (const char *bad : {"", "-", "+", "--1", "+-1", "1-", "1.0", " 1", "1 ", "u", "1e3"})
    EXPECT_FALSE(moddet_cli::reduce_decimal(bad, 101).has_value()) << "'" << bad << "'";
  // Negating a residue of 0 must give 0 again; computing p - 0 would return p itself, outside the
  // range. The last case does need the subtraction: -1 becomes p - 1.
  EXPECT_EQ(moddet_cli::reduce_decimal("-0", 2), u64{0});
  EXPECT_EQ(moddet_cli::reduce_decimal("-101", 101), u64{0});
  EXPECT_EQ(moddet_cli::reduce_decimal("-1", 9223372036854775783u), u64{9223372036854775782u});
}

moddet_cli::Parsed<moddet_cli::Options> args_of(const std::vector<std::string_view> &args) {
  return moddet_cli::parse_args(args);
}

TEST(ToolParse, OptionsInOrder) {
  using moddet_cli::kDefaultPrime;
  // The arguments start after the program's name, so the empty first row yields the defaults.
  // Reading stops at the help option: --bogus after --help is not reported, and neither is the bad
  // modulus before -h.
  struct Case {
    std::vector<std::string_view> args;
    u64 p, seed;
    bool json, verbose, help;
    std::string vector;
  } cases[] = {
      {{}, kDefaultPrime, 1, false, false, false, moddet_cli::kExample},
      {{"--json", "-v", "u,1"}, kDefaultPrime, 1, true, true, false, "u,1"},
      {{"-p", "101", "--prime=103", "u"}, 103, 1, false, false, false, "u"},  // the last modulus counts
      {{"-s", "18446744073709551615", "--seed=7", "w"}, kDefaultPrime, 7, false, false, false, "w"},
      {{"-1,u"}, kDefaultPrime, 1, false, false, false, "-1,u"},      // a minus and a digit: a vector
      {{"--", "-v"}, kDefaultPrime, 1, false, false, false, "-v"},    // after --, no options
      {{"-p", "x", "-h"}, kDefaultPrime, 1, false, false, true, moddet_cli::kExample},  // help first
      {{"--verbose", "--help", "--bogus"}, kDefaultPrime, 1, false, true, true, moddet_cli::kExample},
  };
  for (const Case &c : cases) {
    const auto got = args_of(c.args);
    // Has to stop the test on failure, since the lines below read through got.value.
    ASSERT_TRUE(got) << got.error;
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.value->p, c.p);
    EXPECT_EQ(got.value->seed, c.seed);
    EXPECT_EQ(got.value->json, c.json);
    EXPECT_EQ(got.value->verbose, c.verbose);
    EXPECT_EQ(got.value->help, c.help);
    EXPECT_EQ(got.value->vector, c.vector);
  }
}

TEST(ToolParse, BadOptionsSayWhy) {
  // A seed is checked as it is read, so a bad one wins over a later -h. The modulus is judged
  // once, at the end: of "0101" and "1" only the last is reported. 3215031751 is the pseudoprime
  // to 2, 3, 5 and 7 from the primality table.
  struct Case {
    std::vector<std::string_view> args;
    const char *message;
  } cases[] = {
      {{"-p"}, "option -p needs a value"},
      {{"--seed"}, "option --seed needs a value"},
      {{"-s", "x", "-h"}, "the seed 'x' is not a decimal word"},  // an error before -h
      {{"--seed=18446744073709551616"}, "the seed '18446744073709551616' is not a decimal word"},
      {{"--prime="}, "the modulus '' is not a decimal number below 2^63"},
      {{"-p", "9223372036854775808"}, "the modulus '9223372036854775808' is not a decimal number below 2^63"},
      {{"-p", "3215031751"}, "the modulus 3215031751 is not prime"},
      {{"-p", "0101", "-p", "1"}, "the modulus 1 is not prime"},
      {{"u", "w"}, "more than one generator vector given: 'w'"},
      {{"--jsonx"}, "unknown option '--jsonx'"},
      {{"-"}, "unknown option '-'"},
  };
  for (const Case &c : cases) {
    const auto got = args_of(c.args);
    EXPECT_FALSE(got) << c.message;
    EXPECT_EQ(got.error, c.message);
  }
}

// Fills the options directly instead of going through parse_args, so a case can use any prime or a
// blank vector and meet only make_problem's own checks.
moddet_cli::Parsed<moddet_cli::Problem> problem_of(std::string vector, u64 p) {
  moddet_cli::Options o;
  o.vector = std::move(vector);
  o.p = p;
  return moddet_cli::make_problem(o);
}

TEST(ToolParse, ProblemSymbolsAndBounds) {
  struct Sym {
    char name;
    int position;
    moddet_cli::i64 bound;
  };
  // Positions k count from 1, and m is the number of entries. For "3,u,1,w,7", m = 5: u at 2 gives
  // 2(5 - 2 + 1) = 8, capped at 5, and w at 4 gives 2(5 - 4 + 1) = 4. The top is the larger bound,
  // 5.
  struct Case {
    const char *vector;
    u64 p;
    std::vector<Sym> symbols;
    moddet_cli::i64 top;
  } cases[] = {
      {"u", 3, {{'u', 1, 1}}, 1},                           // p = top + 2: just enough
      {"3,u,1,w,7", 101, {{'u', 2, 5}, {'w', 4, 4}}, 5},    // 2(m - k + 1) capped at m
      {"w,1,1,u", 101, {{'u', 4, 2}, {'w', 1, 4}}, 4},      // u listed first wherever it stands
      {moddet_cli::kExample, moddet_cli::kDefaultPrime, {{'u', 7, 8}, {'w', 9, 4}}, 8},
  };
  for (const Case &c : cases) {
    const auto got = problem_of(c.vector, c.p);
    ASSERT_TRUE(got) << c.vector << ": " << got.error;
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got.value->symbols.size(), c.symbols.size()) << c.vector;
    for (std::size_t s = 0; s < c.symbols.size(); ++s) {
      EXPECT_EQ(got.value->symbols[s].name, c.symbols[s].name) << c.vector;
      EXPECT_EQ(got.value->symbols[s].position, c.symbols[s].position) << c.vector;
      EXPECT_EQ(got.value->symbols[s].bound, c.symbols[s].bound) << c.vector;
    }
    EXPECT_EQ(got.value->top, c.top) << c.vector;
  }
  // Entries: blanks trimmed, numbers reduced, symbols marked.
  const auto got = problem_of(" -1 ,\tu, 202 ,+10000000000000000000000", 101);
  ASSERT_TRUE(got) << got.error;
  const std::vector<moddet_cli::Entry> &t = got.value->t;
  ASSERT_EQ(t.size(), 4u);
  // A symbol of 0 marks a numeric entry, whose value is the residue: -1 becomes 100 and 202 = 2 *
  // 101 becomes 0.
  EXPECT_EQ(t[0].symbol, 0);
  EXPECT_EQ(t[0].value, 100u);
  EXPECT_EQ(t[1].symbol, 'u');
  EXPECT_EQ(t[2].value, 0u);
  EXPECT_EQ(t[3].value, gmp_residue("10000000000000000000000", 101));
}

TEST(ToolParse, BadProblemsSayWhy) {
  // Builds exactly kMaxOrder entries, the largest order accepted. The check below proves that it
  // passes, so when the table appends ",1" the refusal comes from that one extra entry.
  std::string longest = "u";
  for (int k = 1; k < moddet_cli::kMaxOrder; ++k) longest += ",1";
  ASSERT_TRUE(problem_of(longest, moddet_cli::kDefaultPrime)) << "order " << moddet_cli::kMaxOrder;
  // A trailing comma opens an empty entry, and bad entries are quoted after trimming. In "w,u,u,w"
  // both symbols repeat, but the message names u. The prime must be at least the top bound plus 2:
  // "u,1,w" has u at 1 with min(2 * 3, 3) = 3, so it needs 5 residues and 3 is too small.
  struct Case {
    std::string vector;
    u64 p;
    const char *message;
  } cases[] = {
      {"", 101, "the generator vector is empty"},
      {" \t", 101, "the generator vector is empty"},
      {"u,,w", 101, "entry 2 of the generator vector is empty"},
      {"u,", 101, "entry 2 of the generator vector is empty"},
      {longest + ",1", moddet_cli::kDefaultPrime, "the generator vector has more than 4096 entries"},
      {"u,1.5", 101, "entry 2 '1.5' is neither an integer nor one of the symbols u, w"},
      {"u, x ", 101, "entry 2 'x' is neither an integer nor one of the symbols u, w"},
      {"w,u,u,w", 101, "the symbol u appears twice (entries 2 and 3)"},
      {"1,2", 101, "the generator vector holds no symbol (u or w)"},
      {"u", 2, "the prime 2 is too small: degree bound 1 needs 3 distinct residues (the points and one off-grid point)"},
      {"u,1,w", 3, "the prime 3 is too small: degree bound 3 needs 5 distinct residues (the points and one off-grid point)"},
  };
  for (const Case &c : cases) {
    const auto got = problem_of(c.vector, c.p);
    EXPECT_FALSE(got) << c.message;
    EXPECT_EQ(got.error, c.message);
  }
}

}  // namespace
