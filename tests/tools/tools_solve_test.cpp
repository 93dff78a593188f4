// The program layer called in process: the primality test and the random
// primes against GMP, the parser's reading of vectors, the coefficient bound
// against its definition and against exact determinants, Chinese remaindering
// against GMP, the coordinator's result independent of threads, of the
// number of open primes, of a checkpoint store and of the grid, and the
// certificate against wrong results.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "solve/base/limits.hpp"
#include "solve/base/primes.hpp"
#include "solve/run/solve.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "support/rng.hpp"
#include "tools/exact_int.hpp"
#include "tools/memory_store.hpp"

namespace {

namespace solve = moddet::solve;
using moddet_test::Rng;
using solve::u64;

bool gmp_prime(u64 n) {
  mpz_class z;
  mpz_set_ui(z.get_mpz_t(), n);
  return mpz_probab_prime_p(z.get_mpz_t(), 30) > 0;
}

// The job of a parsed problem; the settings must suit it.
solve::Job job_of(const solve::SymmetricToeplitz &pr, const solve::Settings &s = {}) {
  solve::Result<solve::Job> job = solve::make_job(std::make_shared<solve::SymmetricToeplitz>(pr), s);
  EXPECT_TRUE(job) << job.error();
  return std::move(*job);
}

solve::Settings modular(u64 p) {
  solve::Settings s;
  s.mode = *solve::Mode::modular(p);
  return s;
}

mpz_class mpz_of(u64 v) {
  mpz_class z;
  mpz_set_ui(z.get_mpz_t(), v);
  return z;
}

TEST(ToolSolve, IsPrimeOnPseudoprimesAndAgainstGmp) {
  const u64 table[] = {0,
                       1,
                       2,
                       3,
                       4,
                       37,
                       41,
                       97,
                       1369,
                       561,
                       25326001,
                       3215031751u,
                       2152302898747u,
                       3474749660383u,
                       341550071728321u,
                       3825123056546413051u,
                       4294967291u,
                       4294967295u,
                       9223372036854775783u,
                       9223372036854775807u,
                       18446744073709551557u,
                       18446744073709551615u,
                       4294967291u * u64{4294967279u}};
  for (u64 n : table) EXPECT_EQ(solve::is_prime(n), gmp_prime(n)) << n;
  const u64 seed = moddet_test::test_seed(20240611);
  Rng rng(seed);
  for (int i = 0; i < 20000; ++i) {
    const int bits = 2 + static_cast<int>(rng.below(63));
    const u64 n = (rng.word() >> (64 - bits)) | 1;
    ASSERT_EQ(solve::is_prime(n), gmp_prime(n)) << "n = " << n << ", seed " << seed;
  }
  // The proven sequence: the largest primes below 2^63 in order, none skipped.
  u64 p = u64{1} << 63;
  for (int k = 0; k < 20; ++k) {
    const u64 q = solve::prime_below(p);
    mpz_class next;
    mpz_nextprime(next.get_mpz_t(), mpz_of(q).get_mpz_t());
    EXPECT_TRUE(next >= mpz_of(p)) << q;
    ASSERT_TRUE(gmp_prime(q));
    p = q;
  }
  // Random primes: in [2^62, 2^63), prime, never repeated nor in the avoid list.
  solve::RandomPrimes random(5, {9223372036854775783u});
  std::vector<u64> seen;
  for (int k = 0; k < 200; ++k) {
    const u64 r = random.next();
    ASSERT_TRUE(r >> 62 == 1 && gmp_prime(r)) << r;
    seen.push_back(r);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  // The transform primes c 2^32 + 1 in [2^61, 2^62), from the same source:
  // never one it gave or was told to avoid.
  const u64 fourier = 4611685941117976577u;  // 0x3fffffee 2^32 + 1
  solve::RandomPrimes mixed(6, {fourier});
  std::vector<u64> both;
  for (int k = 0; k < 400; ++k) {
    const u64 r = k % 2 == 0 ? mixed.next_fourier() : mixed.next();
    if (k % 2 == 0) {
      ASSERT_TRUE(r >> 61 == 1 && (r & 0xffffffffu) == 1 && gmp_prime(r)) << r;
      EXPECT_NE(r, fourier);
    }
    both.push_back(r);
  }
  std::sort(both.begin(), both.end());
  EXPECT_EQ(std::adjacent_find(both.begin(), both.end()), both.end());
}

TEST(ToolSolve, ParseProblemReadsEveryEntry) {
  const auto got = solve::parse_symmetric_toeplitz(" -1 ,\tu\r\n 202 w\n+10000000000000000000000,-0");
  ASSERT_TRUE(got) << got.error();
  const solve::SymmetricToeplitz &pr = *got;
  ASSERT_EQ(pr.order(), 6);
  const char *texts[] = {"-1", "u", "202", "w", "+10000000000000000000000", "-0"};
  const char *values[] = {"-1", "0", "202", "0", "10000000000000000000000", "0"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(pr.generator()[k].text, texts[k]);
    EXPECT_EQ(pr.generator()[k].value, mpz_class(values[k]));
  }
  EXPECT_EQ(pr.generator()[1].symbol, 'u');
  EXPECT_EQ(pr.generator()[3].symbol, 'w');
  ASSERT_EQ(pr.symbols().size(), 2u);
  // u at 2 fills 2(6 - 2 + 1) = 10 > 6 entries; w at 4 fills 6.
  EXPECT_EQ(pr.symbols()[0].bound, 6);
  EXPECT_EQ(pr.symbols()[1].bound, 6);
  EXPECT_EQ(pr.total_bound(), 6);
  struct Case {
    const char *text;
    int order;
    solve::i64 total;
  } ok[] = {{"7", 1, 0}, {"w,1,1,u", 4, 4}, {"1,1,1,1,1,u", 6, 2}, {"u", 1, 1}};
  for (const Case &c : ok) {
    const auto r = solve::parse_symmetric_toeplitz(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->order(), c.order) << c.text;
    EXPECT_EQ(r->total_bound(), c.total) << c.text;
  }
  std::string longest = "u";
  for (int k = 1; k < solve::kMaxOrder; ++k) longest += " 1";
  EXPECT_TRUE(solve::parse_symmetric_toeplitz(longest));
  EXPECT_EQ(solve::parse_symmetric_toeplitz(longest + ",1").error(),
            "the generator vector has more than 4096 entries");
}

// The least squared Hadamard product, from the matrices written out: T, and
// T with row i replaced by row i - row i+1 or row i + row i+1 (i < m - 1). An
// entry n + (symbols) counts |n| + (number of symbols), its maximum on |u| = |w| = 1.
mpz_class hadamard_square(const solve::SymmetricToeplitz &pr) {
  const int m = pr.order();
  auto entry = [&](int i, int j) -> const solve::Entry & { return pr.generator()[i > j ? i - j : j - i]; };
  mpz_class best = 0;
  for (int sign : {0, -1, 1}) {
    mpz_class h2 = 1;
    for (int i = 0; i < m; ++i) {
      mpz_class row = 0;
      for (int j = 0; j < m; ++j) {
        mpz_class value = entry(i, j).value;
        int symbols = entry(i, j).symbol != 0;
        if (sign != 0 && i + 1 < m) {
          value += sign * entry(i + 1, j).value;
          symbols += entry(i + 1, j).symbol != 0;
        }
        const mpz_class mag = abs(value) + symbols;
        row += mag * mag;
      }
      h2 *= row;
    }
    if (sign == 0 || h2 < best) best = h2;
  }
  return best;
}

TEST(ToolSolve, BoundIsTheCeilingOfHadamardsAndHolds) {
  const u64 seed = moddet_test::test_seed(99);
  Rng rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    const int m = 1 + static_cast<int>(rng.below(trial < 250 ? 12 : 200));
    // Random, slowly varying (where the differences win) or alternating (the sums).
    const int shape = trial % 3;
    std::string text;
    std::vector<mpz_class> t;
    mpz_class walk = static_cast<long>(rng.below(1000000));
    for (int k = 0; k < m; ++k) {
      mpz_class v = static_cast<long>(rng.below(2 * 1000 + 1)) - 1000;
      if (rng.below(4) == 0) v = 0;
      if (rng.below(8) == 0) v *= mpz_class("1000000000000000000000");
      if (shape > 0) {
        walk += static_cast<long>(rng.below(9)) - 2;
        v = shape == 2 && k % 2 ? mpz_class(-walk) : walk;
      }
      t.push_back(v);
      if (k) text += ' ';
      text += rng.below(10) == 0 ? std::string(t.size() % 2 ? "u" : "w") : v.get_str();
      if (text.back() == 'u' || text.back() == 'w') t.back() = 0;
    }
    const auto pr = solve::parse_symmetric_toeplitz(text);
    if (!pr) continue;  // a symbol twice
    const mpz_class b = pr->coefficient_bound();
    const mpz_class h2 = hadamard_square(*pr);
    ASSERT_TRUE(b * b >= h2 && (b == 0 || (b - 1) * (b - 1) < h2)) << text << ", seed " << seed;
    if (m <= 40 && pr->symbols().empty()) {
      ASSERT_LE(abs(moddet_test::exact_toeplitz_det(t)), b) << text;
    }
  }
}

TEST(ToolSolve, CrtLiftsSignedIntegersAndSaysWhenTheyChange) {
  const u64 seed = moddet_test::test_seed(31337);
  Rng rng(seed);
  solve::RandomPrimes primes(seed);
  for (int trial = 0; trial < 50; ++trial) {
    const std::size_t n = 1 + rng.below(20);
    std::vector<mpz_class> x(n);
    for (mpz_class &v : x) {
      v = 0;
      for (int w = static_cast<int>(rng.below(6)); w > 0; --w)
        v = v * mpz_of(rng.word()) + mpz_of(rng.word());
      if (rng.below(2)) v = -v;
    }
    solve::Crt crt(n);
    std::vector<mpz_class> before(n, 0);
    for (int k = 0; k < 8; ++k) {
      const u64 p = primes.next();
      std::vector<u64> r(n);
      for (std::size_t i = 0; i < n; ++i) r[i] = mpz_fdiv_ui(x[i].get_mpz_t(), p);
      const bool changed = crt.fold(p, r);
      const std::vector<mpz_class> now = crt.lift();
      EXPECT_EQ(changed, now != before) << "trial " << trial << " prime " << k << ", seed " << seed;
      for (std::size_t i = 0; i < n; ++i) {
        // The lift is the residue of x in (-M/2, M/2], so x itself once M > 2|x|.
        const mpz_class &M = crt.modulus();
        EXPECT_TRUE(2 * now[i] > -M && 2 * now[i] <= M);
        EXPECT_EQ(mpz_class((now[i] - x[i]) % M), 0);
        if (M > 2 * abs(x[i])) {
          EXPECT_EQ(now[i], x[i]);
        }
      }
      before = now;
    }
  }
}

// A checkpoint in memory that counts what it serves.
using moddet_test::MemoryStore;

// Several units per prime (order 120: units of 291 evaluations) and several primes.
std::string long_problem() {
  std::string s = "3,-5,u,7";
  for (int k = 4; k < 118; ++k) s += k % 7 == 0 ? ",-2" : ",1";
  return s + ",123456789012345678901234567890,w";
}

const std::string kProblems[] = {
    long_problem(),
    "4,2,0,1,3,0,u,1,w,2",
    "99999999999999999999,u,-3,-99999999999999999999,7",
    "-4 8 15 16 23 42 -108 u 4 8 15 16 23 42",
};

TEST(ToolSolve, ResultIndependentOfThreadsOpenPrimesStoreAndGrid) {
  for (const std::string &text : kProblems) {
    const auto pr = solve::parse_symmetric_toeplitz(text);
    ASSERT_TRUE(pr) << pr.error();
    // The two symbols of the first problem sit far apart: few evaluations
    // share a unit with another prime's.
    solve::Settings s;
    const solve::Job job = job_of(*pr, s);
    const solve::Result<solve::Solution> base = solve::solve(job, solve::LocalThreads(1));
    ASSERT_TRUE(base);
    ASSERT_TRUE(base->certificate.agree()) << text;
    ASSERT_EQ(base->result.primes_used, static_cast<int>(job.plan.primes.size()));
    for (int threads : {2, 5}) {
      for (int open : {1, 2, 7}) {
        solve::RunHooks hooks;
        hooks.max_open_primes = open;
        const auto sol = solve::solve(job, solve::LocalThreads(threads), hooks);
        ASSERT_TRUE(sol);
        EXPECT_EQ(sol->result.coefficients, base->result.coefficients) << text << " threads " << threads;
      }
    }
    // The store: a first run saves every unit, a second evaluates none.
    MemoryStore store;
    solve::RunHooks hooks;
    hooks.store = &store;
    ASSERT_TRUE(solve::solve(job, solve::LocalThreads(3), hooks));
    EXPECT_EQ(static_cast<solve::i64>(store.units.size()), job.plan.unit_count());
    const solve::Job again = job_of(*pr, s);
    const solve::Plan &plan = again.plan;
    solve::Coordinator c(again, &store, 2);
    EXPECT_FALSE(c.next()) << "a unit on record handed out";
    EXPECT_TRUE(c.complete());
    EXPECT_EQ(c.result().coefficients, base->result.coefficients);
    EXPECT_EQ(store.loads, plan.unit_count());

    solve::Settings rect = s;
    rect.grid = solve::Grid::Rectangular;
    const solve::Job rect_job = job_of(*pr, rect);
    const auto r = solve::solve(rect_job, solve::LocalThreads(1));
    ASSERT_TRUE(r);
    // The same polynomial, whatever the order of the evaluations.
    std::map<std::pair<int, int>, mpz_class> a, b;
    const auto by_exponents = [](const solve::Job &j, const std::vector<mpz_class> &c) {
      std::map<std::pair<int, int>, mpz_class> m;
      for (solve::i64 k = 0; k < j.plan.evaluations(); ++k) {
        if (c[static_cast<std::size_t>(k)] == 0) continue;
        int e[2] = {0, 0};
        j.plan.scheme->exponents(k, std::span<int>(e, j.plan.scheme->dimension()));
        m[{e[0], e[1]}] = c[static_cast<std::size_t>(k)];
      }
      return m;
    };
    a = by_exponents(job, base->result.coefficients);
    b = by_exponents(rect_job, r->result.coefficients);
    EXPECT_EQ(a, b) << text;
  }
}

// The certificate rejects a wrong result: a coefficient off by one, and one off
// by the product of the primes used, which agrees with every image the
// reconstruction saw; over the integers its prime is none of them, modulo a
// prime its point is off the interpolation points.
TEST(ToolSolve, CertificateCatchesAWrongCoefficient) {
  for (const char *text : {"-7,99999999999999999999999,5", "4,2,0,1,3,0,u,1,w,2", "3,u,-1,2,5,8"}) {
    const auto pr = solve::parse_symmetric_toeplitz(text);
    ASSERT_TRUE(pr) << pr.error();
    for (bool modular : {false, true}) {
      const solve::Settings s = modular ? ::modular(1000003) : solve::Settings{};
      const solve::Job job = job_of(*pr, s);
      const auto sol = solve::solve(job, solve::LocalThreads(1));
      ASSERT_TRUE(sol);
      const solve::Certificate &good = sol->certificate;
      ASSERT_TRUE(good.agree()) << text;
      if (modular) {
        EXPECT_EQ(good.prime, s.mode.prime());
        for (std::size_t k = 0; k < pr->symbols().size(); ++k) EXPECT_GT(good.point[k], job.plan.scheme->top_point());
      } else {
        const auto &used = job.plan.primes;
        EXPECT_EQ(std::find(used.begin(), used.end(), good.prime), used.end()) << text;
      }
      mpz_class product = 1;
      for (int k = 0; k < sol->result.primes_used; ++k)
        product *= mpz_of(job.plan.primes[static_cast<std::size_t>(k)]);
      const std::size_t last = static_cast<std::size_t>(job.plan.evaluations()) - 1;
      for (const mpz_class &off : {mpz_class(1), product}) {
        if (modular && off != 1) continue;  // a multiple of the modulus is the same residue
        solve::Reconstruction bad = sol->result;
        for (std::size_t k : {std::size_t{0}, last}) {
          bad.coefficients[k] += off;
          if (modular) bad.coefficients[k] %= static_cast<unsigned long>(s.mode.prime());
          EXPECT_FALSE(solve::certify(job, bad).agree()) << text << " coefficient " << k;
          bad.coefficients[k] = sol->result.coefficients[k];
        }
      }
    }
  }
}

TEST(ToolSolve, EarlyStopsWhenConfirmedAndPollCancels) {
  // Far below the bound (neither differences nor sums of rows shrink it): an
  // identically zero determinant stops after one prime and two that confirm it,
  // one of about 300 bits after fewer primes than the bound's 9.
  const std::string x = "1000000000000000000000000000000";
  const struct {
    std::string text;
    int used;  // 0: fewer than planned
  } cases[] = {{x + ",0,-" + x + ",0,u", 3}, {x + ",1,-" + x + ",0,u", 0}};
  for (const auto &c : cases) {
    const auto pr = solve::parse_symmetric_toeplitz(c.text);
    ASSERT_TRUE(pr);
    solve::Settings early;
    early.mode = solve::Mode::early();
    const solve::Job early_job = job_of(*pr, early);
    const auto proven = solve::solve(job_of(*pr), solve::LocalThreads(1));
    const auto sol = solve::solve(early_job, solve::LocalThreads(1));
    ASSERT_TRUE(proven && sol);
    EXPECT_TRUE(sol->result.stopped_early) << c.text;
    if (c.used != 0) {
      EXPECT_EQ(sol->result.primes_used, c.used) << c.text;
    }
    EXPECT_LT(static_cast<std::size_t>(sol->result.primes_used), early_job.plan.primes.size()) << c.text;
    EXPECT_EQ(sol->result.coefficients, proven->result.coefficients) << c.text;
  }

  const auto pr = solve::parse_symmetric_toeplitz(kProblems[0]);
  ASSERT_TRUE(pr);
  solve::RunHooks hooks;
  hooks.poll_ms = 1;
  int polls = 0;
  hooks.poll = [&](const solve::Tally &t) {
    EXPECT_LE(t.units_done, t.units_total);
    return ++polls < 3;
  };
  EXPECT_FALSE(solve::solve(job_of(*pr), solve::LocalThreads(2), hooks));
  EXPECT_EQ(polls, 3);
}

}  // namespace
