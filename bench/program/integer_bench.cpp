// The program's integer determinants against peers, on one thread, in one run:
// order 400 with the first 400 primes as generator against FLINT's
// fmpz_mat_det and gp's matdet; two symbols at positions 2 and 3, entries in
// -20..20, orders 30 and 40, against gp's matdet over Z[u, w] (gp on one
// thread too). Prints medians, ratios, the primes used against those planned
// and the share of the run spent in reconstruction, for the proven rule and for
// --early (interleaved with it). Every peer's result is compared with moddet's.
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "solve/output/render.hpp"
#include "solve/run/solve.hpp"
#include "solve/families/symmetric_toeplitz.hpp"

namespace {

namespace solve = moddet::solve;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The copy is sorted, not the caller's vector. Five runs give the third smallest time, four the
// mean of the second and third, none gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Starting from 1, the first step yields 2, so n = 4 gives 2,3,5,7. GMP allows the same number as
// source and destination.
std::string first_primes(int n) {
  std::string s;
  mpz_class p = 1;
  for (int k = 0; k < n; ++k) {
    mpz_nextprime(p.get_mpz_t(), p.get_mpz_t());
    if (k) s += ',';
    s += p.get_str();
  }
  return s;
}

// Positions count from 0: the second entry is u and the third w. The conditional draws a random
// number only for the other positions, so order 5 uses three draws.
std::string two_symbols(int m, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> entry(-20, 20);
  std::string s;
  for (int k = 0; k < m; ++k) {
    if (k) s += ',';
    s += k == 1 ? "u" : k == 2 ? "w" : std::to_string(entry(gen));
  }
  return s;
}

// gp's times for matdet on the vector, and whether it equals expr each time.
std::vector<double> gp_times(const std::string &vec, const std::string &expr, int runs, bool &agree) {
  const std::string path = "/tmp/moddet_integer_bench.gp";
  FILE *f = std::fopen(path.c_str(), "w");
  // Here agree keeps the value the caller gave it; both callers start with false, so a script that
  // cannot be written is not reported as equal.
  if (f == nullptr) return {};
  // gp vectors start at 1, hence the + 1: entry (i, j) depends only on the distance from the
  // diagonal, and the diagonal takes g[1]. T and E are built before the loop, so the milliseconds
  // cover matdet alone.
  std::fprintf(f,
               "default(nbthreads, 1); default(parisizemax, 2^31);\ng = [%s]; m = #g;\nT = matrix(m, m, i, "
               "j, g[abs(i - j) + 1]);\n"
               "E = %s;\nfor (r = 1, %d, t0 = getabstime(); d = matdet(T); t = getabstime() - t0; "
               "print(t, \" \", d == E));\n",
               vec.c_str(), expr.c_str(), runs);
  std::fclose(f);
  FILE *p = popen(("gp -q " + path + " < /dev/null 2>/dev/null").c_str(), "r");
  std::vector<double> t;
  agree = true;
  if (p == nullptr) return t;
  double ms;
  int same;
  // Each line holds a time and gp's own 0 or 1 for d == E; one 0 is enough to clear agree for all
  // the runs.
  while (std::fscanf(p, "%lf %d", &ms, &same) == 2) {
    t.push_back(ms);
    agree = agree && same == 1;
  }
  pclose(p);
  std::remove(path.c_str());
  // No output, for instance because gp is not installed, must not pass as agreement.
  if (t.empty()) agree = false;
  return t;
}

struct Run {
  double ms;
  solve::Job job;
  solve::Solution sol;
};

// The whole run as moddet makes it: the job (with its plan), then solve.
Run run_moddet(const solve::SymmetricToeplitz &pr, bool early = false) {
  solve::Settings s;
  if (early) s.mode = solve::Mode::early();
  // The vector was parsed by the caller, so the time covers copying it, planning and solving, but
  // not reading text.
  const auto t0 = Clock::now();
  solve::Result<solve::Job> job = solve::make_job(std::make_shared<solve::SymmetricToeplitz>(pr), s);
  solve::Result<solve::Solution> sol = solve::solve(*job, solve::LocalThreads(1));
  const double ms = ms_since(t0);
  // Ends the benchmark unless the solve succeeded with an agreeing certificate, for the early mode
  // as well as the proven one.
  if (!sol || !sol->certificate.agree()) {
    std::fprintf(stderr, "moddet failed\n");
    std::exit(1);
  }
  return {ms, std::move(*job), std::move(*sol)};
}

void report(const char *name, const std::vector<double> &ours, const Run &run, const char *peer,
            const std::vector<double> &theirs, bool agree) {
  const double a = median(ours), b = median(theirs);
  const solve::Solution &sol = run.sol;
  const solve::Plan &plan = run.job.plan;
  const solve::Timings &t = sol.timings;
  // The share of reconstruction is taken of the sum of the four phases, not of run.ms. These phase
  // figures come from the single run passed in, while the times on the first line are medians over
  // all runs.
  const double total = t.plan + t.evaluate + t.reconstruct + t.certify;
  std::printf("%-28s moddet %10.3f ms (%zu runs)  %-7s %10.1f ms (%zu runs)  ratio %7.1f  %s\n", name, a,
              ours.size(), peer, b, theirs.size(), a > 0 ? b / a : 0, agree ? "equal" : "DIFFERENT");
  // The empty first argument pads the line to the width of the name above. In base 2
  // mpz_sizeinbase is the exact bit length, so the bound is below that power of two: 5 has 3 bits
  // and 5 < 2^3.
  std::printf(
      "%-28s primes %d used of %zu planned, bound below 2^%zu, %zu evaluations per prime; "
      "reconstruction %.1f%% of the run (plan %.3f, evaluate %.3f, reconstruct %.3f, certify %.3f ms)\n",
      "", sol.result.primes_used, plan.primes.size(), mpz_sizeinbase(plan.bound.get_mpz_t(), 2),
      static_cast<std::size_t>(plan.evaluations()), total > 0 ? 100 * t.reconstruct / total : 0, t.plan, t.evaluate, t.reconstruct,
      t.certify);
}

// The --early runs beside the proven ones: time, primes used of those planned.
void report_early(const std::vector<double> &early, const Run &e, const std::vector<double> &proven,
                  const Run &p) {
  // Compares the coefficients of the two runs passed in, which the callers take from the last
  // round of each mode.
  const bool same = e.sol.result.coefficients == p.sol.result.coefficients;
  std::printf("%-28s --early %9.3f ms (%zu runs), %.2fx the proven time; primes %d used of %zu planned; %s\n",
              "", median(early), early.size(), median(proven) > 0 ? median(early) / median(proven) : 0,
              e.sol.result.primes_used, e.job.plan.primes.size(), same ? "equal" : "DIFFERENT");
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  {
    const std::string vec = first_primes(400);
    const auto pr = solve::parse_symmetric_toeplitz(vec);
    fmpz_mat_t A;
    fmpz_mat_init(A, 400, 400);
    // FLINT gets the full matrix written out from the generator: with 2, 3, 5 at its start, row 0
    // begins 2, 3, 5 and row 1 begins 3, 2, 3.
    for (int i = 0; i < 400; ++i)
      for (int j = 0; j < 400; ++j)
        fmpz_set_mpz(fmpz_mat_entry(A, i, j), pr->generator()[static_cast<std::size_t>(std::abs(i - j))].value.get_mpz_t());
    fmpz_t d;
    fmpz_init(d);
    std::vector<double> ours, flint, early;
    // Empty placeholders declared outside the loop, because the reports below need the last run's
    // plan and solution after the loop ends.
    Run last{0, {}, {}}, last_early{0, {}, {}};
    bool agree = true;
    for (int r = 0; r < runs; ++r) {  // interleaved
      // Each round times the proven mode, the early mode and FLINT one after the other, so a slow
      // spell of the machine tends to touch all three alike.
      last = run_moddet(*pr);
      ours.push_back(last.ms);
      last_early = run_moddet(*pr, true);
      early.push_back(last_early.ms);
      const auto t0 = Clock::now();
      fmpz_mat_det(d, A);
      flint.push_back(ms_since(t0));
      mpz_class z;
      fmpz_get_mpz(z.get_mpz_t(), d);
      // Without symbols the determinant is one integer, stored as coefficient 0. It is checked in
      // every round, but only for the proven run; report_early compares the early one.
      agree = agree && z == last.sol.result.coefficients[0];
    }
    report("order 400, first primes", ours, last, "FLINT", flint, agree);
    report_early(early, last_early, ours, last);
    const std::string expr = last.sol.result.coefficients[0].get_str();
    bool gp_agree = false;
    // gp gets half the rounds, rounded down, but at least one: 5 gives 2, and 1 gives 1.
    const std::vector<double> gp = gp_times(vec, expr, std::max(1, runs / 2), gp_agree);
    report("order 400, first primes", ours, last, "gp", gp, gp_agree);
    fmpz_clear(d);
    fmpz_mat_clear(A);
  }
  for (int m : {30, 40}) {
    // Both orders use the same seed, so the 30 entries of the first vector are also the first 30
    // of the second.
    const std::string vec = two_symbols(m, 2026);
    const auto pr = solve::parse_symmetric_toeplitz(vec);
    std::vector<double> ours, early;
    Run last{0, {}, {}}, last_early{0, {}, {}};
    for (int r = 0; r < runs; ++r) {
      last = run_moddet(*pr);
      ours.push_back(last.ms);
      last_early = run_moddet(*pr, true);
      early.push_back(last_early.ms);
    }
    solve::RenderOptions o;
    o.format = solve::Format::Expr;
    std::string expr = solve::render(last.job, last.sol, o);
    // Removes the rendering's last character, so that the expression can be followed directly by
    // the semicolon in gp's script.
    expr.pop_back();
    bool gp_agree = false;
    // Three gp repetitions at order 30, one at order 40, independent of the run count.
    const std::vector<double> gp = gp_times(vec, expr, m == 30 ? 3 : 1, gp_agree);
    const std::string name = "two symbols, order " + std::to_string(m);
    report(name.c_str(), ours, last, "gp", gp, gp_agree);
    report_early(early, last_early, ours, last);
  }
  return 0;
}
