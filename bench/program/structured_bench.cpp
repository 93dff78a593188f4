// The structured families through the program's solve(), on one thread unless
// stated, in one run:
// - the Hankel transform of the central binomial coefficients C(2k, k), 500
//   orders from 999 values (--matrix hankel --minors; every minor is 2^(k-1)),
//   against gp's matdet of every order: gp runs every order up to a time
//   budget and a sample beyond it, and the rest of the sum is extrapolated by
//   a power law fitted to the sample's largest orders (printed as such);
// - the integer determinant of an order-1000 Toeplitz and an order-1000 Hankel
//   matrix with random signed 64-bit entries against FLINT's fmpz_mat_det;
// - every leading minor of an order-4096 symmetric Toeplitz matrix with
//   entries in 0..9, on one thread and on every CPU.
// Usage: structured_bench [gp budget in seconds, default 120]
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "solve/output/estimate.hpp"
#include "solve/families/families.hpp"
#include "solve/run/solve.hpp"

namespace {

namespace solve = moddet::solve;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Run {
  double ms;
  solve::Job job;
  solve::Solution sol;
};

Run run_moddet(const char *family, const std::string &text, bool minors, int threads, bool early = false) {
  solve::Result<std::shared_ptr<const solve::Problem>> pr = solve::find_family(family)->parse(text, minors);
  if (!pr) {
    std::fprintf(stderr, "parse: %s\n", pr.error().c_str());
    std::exit(1);
  }
  solve::Settings s;
  if (early) s.mode = solve::Mode::early();
  const auto t0 = Clock::now();
  solve::Result<solve::Job> job = solve::make_job(*pr, s);
  solve::Result<solve::Solution> sol = solve::solve(*job, solve::LocalThreads(threads));
  const double ms = ms_since(t0);
  if (!sol || !sol->certificate.agree()) {
    std::fprintf(stderr, "moddet failed\n");
    std::exit(1);
  }
  return {ms, std::move(*job), std::move(*sol)};
}

void describe(const Run &r) {
  const solve::Timings &t = r.sol.timings;
  std::printf(
      "    primes %d, bound below 2^%zu; plan %.1f, evaluate %.1f, reconstruct %.1f, certify %.1f ms\n",
      r.sol.result.primes_used, mpz_sizeinbase(r.job.plan.bound.get_mpz_t(), 2), t.plan, t.evaluate,
      t.reconstruct, t.certify);
}

// gp's matdet of the order-k Hankel matrix of the central binomials, one
// order per line "k ms ok".
std::vector<std::pair<int, double>> gp_orders(const std::vector<int> &orders, double budget_s, bool &agree) {
  const std::string path = "/tmp/moddet_structured_bench.gp";
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return {};
  std::string list;
  for (int k : orders) {
    if (!list.empty()) list += ',';
    list += std::to_string(k);
  }
  std::fprintf(f,
               "default(nbthreads, 1); default(parisizemax, 2^33); default(debugmem, 0);\n"
               "h = vector(999, k, binomial(2 * (k - 1), k - 1)); T = 0;\n"
               "foreach([%s], m, if (T > %f, break); t0 = getabstime(); "
               "d = matdet(matrix(m, m, i, j, h[i + j - 1])); t = getabstime() - t0; T += t / 1000.; "
               "print(m, \" \", t, \" \", d == 2^(m - 1)));\n",
               list.c_str(), budget_s);
  std::fclose(f);
  FILE *p = popen(("gp -q " + path + " < /dev/null 2>/dev/null").c_str(), "r");
  std::vector<std::pair<int, double>> out;
  agree = true;
  if (p == nullptr) return out;
  int k, ok;
  double ms;
  while (std::fscanf(p, "%d %lf %d", &k, &ms, &ok) == 3) {
    out.push_back({k, ms});
    agree = agree && ok == 1;
  }
  pclose(p);
  std::remove(path.c_str());
  return out;
}

void hankel_transform(double budget_s) {
  std::string text;
  mpz_class c = 1;  // C(2k, k)
  for (int k = 0; k < 999; ++k) {
    if (k) text += ',';
    text += c.get_str();
    c = c * (2 * (2 * k + 1)) / (k + 1);
  }
  const Run r = run_moddet("hankel", text, true, 1);
  bool right = static_cast<int>(r.job.plan.outputs) == 500;
  for (int k = 1; k <= 500 && right; ++k) {
    mpz_class want;
    mpz_ui_pow_ui(want.get_mpz_t(), 2, static_cast<unsigned long>(k - 1));
    right = r.sol.result.output(r.job.plan, k - 1)[0] == want;
  }
  const Run e = run_moddet("hankel", text, true, 1, true);
  std::printf(
      "Hankel transform of C(2k, k), 500 orders: moddet %.0f ms proven, %.0f ms --early (%d primes); %s\n",
      r.ms, e.ms, e.sol.result.primes_used, right ? "every minor 2^(k-1)" : "WRONG");
  describe(r);

  // Every order up to the budget's first half, then a sample to the end.
  std::vector<int> orders;
  for (int k = 1; k <= 500; ++k) orders.push_back(k);
  bool agree = false;
  std::vector<std::pair<int, double>> all = gp_orders(orders, budget_s / 2, agree);
  const int exact = all.empty() ? 0 : all.back().first;
  std::vector<int> sample;
  for (int k = exact + 10; k <= 500; k += 10) sample.push_back(k);
  bool agree2 = false;
  const std::vector<std::pair<int, double>> more = gp_orders(sample, budget_s / 2, agree2);
  double measured = 0;
  for (const auto &[k, ms] : all) measured += ms;
  // Power law through the sample's last points (or the exact run's).
  std::vector<std::pair<int, double>> fit(more.begin(), more.end());
  if (fit.size() < 3) fit.assign(all.end() - std::min<long>(static_cast<long>(all.size()), 20), all.end());
  const std::size_t n = std::min<std::size_t>(fit.size(), 5);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = fit.size() - n; i < fit.size(); ++i) {
    const double x = std::log(fit[i].first), y = std::log(std::max(fit[i].second, 1e-3));
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
  double rest = 0;
  for (int k = exact + 1; k <= 500; ++k) rest += std::exp(a + b * std::log(k));
  const double total = measured + rest;
  std::printf(
      "  gp matdet: orders 1..%d measured, %.0f ms; %zu sampled orders up to %d; fit t ~ k^%.2f from the "
      "last "
      "%zu; orders %d..500 extrapolated %.0f s; total about %.0f s; %s\n",
      exact, measured, more.size(), more.empty() ? exact : more.back().first, b, n, exact + 1, rest / 1000,
      total / 1000, agree && agree2 ? "every gp result 2^(k-1)" : "gp DIFFERS");
  double sampled = 0;
  for (const auto &[k, ms] : more) sampled += ms;
  std::printf(
      "  ratio gp / moddet: about %.0f (proven), %.0f (--early); measured alone (gp's %.0f s of matdet "
      "on a part of the orders) at least %.0f and %.0f\n",
      total / r.ms, total / e.ms, (measured + sampled) / 1000, (measured + sampled) / r.ms,
      (measured + sampled) / e.ms);
}

// Random signed 64-bit integers.
std::vector<mpz_class> words(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::vector<mpz_class> v(n);
  for (auto &x : v) {
    const std::uint64_t w = gen();
    x = mpz_class(std::to_string(w >> 1));
    if (w & 1) x = -x;
  }
  return v;
}

std::string list(const std::vector<mpz_class> &v, std::size_t from, std::size_t count) {
  std::string s;
  for (std::size_t k = from; k < from + count; ++k) {
    if (k > from) s += ',';
    s += v[k].get_str();
  }
  return s;
}

void against_flint(const char *family, int m) {
  const std::size_t M = static_cast<std::size_t>(m);
  std::vector<mpz_class> v = words(2 * M, 1000 + static_cast<unsigned>(m) + family[0]);
  std::string text;
  fmpz_mat_t A;
  fmpz_mat_init(A, m, m);
  if (std::string(family) == "toeplitz") {
    v[M] = v[0];
    text = list(v, 0, M) + ";" + list(v, M, M);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        fmpz_set_mpz(fmpz_mat_entry(A, i, j), (i >= j ? v[i - j] : v[M + j - i]).get_mpz_t());
  } else {
    text = list(v, 0, 2 * M - 1);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) fmpz_set_mpz(fmpz_mat_entry(A, i, j), v[i + j].get_mpz_t());
  }
  const Run r = run_moddet(family, text, false, 1);
  fmpz_t d;
  fmpz_init(d);
  const auto t0 = Clock::now();
  fmpz_mat_det(d, A);
  const double flint_ms = ms_since(t0);
  mpz_class z;
  fmpz_get_mpz(z.get_mpz_t(), d);
  const bool same = z == r.sol.result.output(r.job.plan, 0)[0];
  std::printf("%s order %d, 64-bit entries: moddet %.0f ms, FLINT fmpz_mat_det %.0f ms, ratio %.1f, %s\n",
              family, m, r.ms, flint_ms, flint_ms / r.ms, same ? "equal" : "DIFFERENT");
  describe(r);
  fmpz_clear(d);
  fmpz_mat_clear(A);
}

void symmetric_table(int m) {
  std::mt19937 gen(4096);
  std::string text;
  for (int k = 0; k < m; ++k) {
    if (k) text += ',';
    text += std::to_string(gen() % 10);
  }
  const int cpus = solve::available_cpus();
  const Run one = run_moddet("symmetric-toeplitz", text, true, 1);
  const Run all = run_moddet("symmetric-toeplitz", text, true, cpus);
  const bool same = one.sol.result.coefficients == all.sol.result.coefficients;
  std::printf(
      "symmetric Toeplitz, every minor to order %d, entries 0..9: %.0f ms on 1 thread, %.0f ms on %d; %s\n",
      m, one.ms, all.ms, cpus, same ? "same" : "DIFFERENT");
  describe(one);
  describe(all);
}

}  // namespace

int main(int argc, char **argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 120;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  against_flint("toeplitz", 1000);
  against_flint("hankel", 1000);
  symmetric_table(4096);
  hankel_transform(budget);
  return 0;
}
