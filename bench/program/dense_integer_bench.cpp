// Dense integer matrices, one thread, in one run: the determinant by the
// program (parse, plan, solve; from order 10 the plan takes the divisor
// route), by the divisor route alone (Dixon's solve for d | det A, then
// det A / d modulo the primes H / d asks for) and by FLINT's fmpz_mat_det; the characteristic polynomial by
// charpoly64s modulo the primes of its coefficient bound and by FLINT's
// fmpz_mat_charpoly. Random 10-digit entries. Prints medians, the ratios
// FLINT / moddet, and whether the results are equal.
// Usage: dense_integer_bench [runs] [all | small | det]; det: the determinant
// at orders 100 to 1000, 10-digit and 64-bit entries (one run at 1000); small: the determinant at
// orders 5 to 100, where the routes cross (measured before the program took
// the divisor route: at order 10).
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "moddet.h"
#include "solve/base/primes.hpp"
#include "solve/families/dense.hpp"
#include "solve/families/dense_bound.hpp"
#include "solve/families/dixon.hpp"
#include "solve/interpolation/reconstruct.hpp"
#include "solve/run/solve.hpp"

namespace {

namespace solve = moddet::solve;
using Clock = std::chrono::steady_clock;
using u64 = std::uint64_t;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Matrix {
  int n;
  std::vector<mpz_class> z;  // row by row
  fmpz_mat_t f;
  // 10-digit entries, or with wide any signed 64-bit word.
  explicit Matrix(int order, bool wide = false) : n(order), z(static_cast<size_t>(order * order)) {
    std::mt19937_64 gen(static_cast<unsigned>(order));
    fmpz_mat_init(f, n, n);
    for (int i = 0; i < n * n; ++i) {
      const long v = wide ? static_cast<long>(gen()) : static_cast<long>(gen() % 19999999999u) - 9999999999l;
      z[static_cast<size_t>(i)] = v;
      fmpz_set_si(fmpz_mat_entry(f, i / n, i % n), v);
    }
  }
  ~Matrix() { fmpz_mat_clear(f); }
  std::string gp_text() const {
    std::string s = "[";
    for (int i = 0; i < n * n; ++i) s += (i == 0 ? "" : i % n ? ", " : "; ") + z[static_cast<size_t>(i)].get_str();
    return s + "]";
  }
};

std::vector<u64> residues(const std::vector<mpz_class> &z, u64 p) {
  std::vector<u64> a(z.size());
  for (size_t i = 0; i < z.size(); ++i) a[i] = mpz_fdiv_ui(z[i].get_mpz_t(), p);
  return a;
}

// det A = d * (det A / d): the quotient modulo primes until their product
// passes 2 H / d: primes falling from 2^62 that
// do not divide d.
mpz_class det_by_divisor(const Matrix &M, int &primes, int &steps) {
  const int n = M.n;
  const u64 dixon_p = solve::dixon_digit_prime(n, 1);
  const solve::DixonSolution s = solve::dixon_divisor(M.z, solve::random_rhs(n, 31, 1), n, dixon_p, 1);
  if (s.status != solve::DixonStatus::Solved) return -1;  // not met by these matrices
  steps = s.steps;
  const mpz_class need = 2 * solve::solution_bounds(M.z, {}, n).det_bound / s.denominator + 1;
  solve::Crt crt(1);
  primes = 0;
  for (u64 p = solve::prime_below(u64{1} << 62); crt.modulus() <= need; p = solve::prime_below(p)) {
    const u64 dp = mpz_fdiv_ui(s.denominator.get_mpz_t(), p);
    if (dp == 0) continue;
    std::vector<u64> a = residues(M.z, p);
    const u64 q = mulmod64(det64s(a.data(), n, p), inv64s(dp, p), p);
    crt.fold(p, std::span<const u64>(&q, 1));
    ++primes;
  }
  return crt.lift()[0] * s.denominator;
}

void determinant(int n, int runs, bool wide = false) {
  const Matrix M(n, wide);
  const std::string text = M.gp_text();
  std::vector<double> program, divisor, flint;
  bool agree = true;
  int primes = 0, steps = 0;
  fmpz_t d;
  fmpz_init(d);
  for (int k = 0; k < runs; ++k) {
    auto t0 = Clock::now();
    fmpz_mat_det(d, M.f);
    flint.push_back(ms_since(t0));
    mpz_class want;
    fmpz_get_mpz(want.get_mpz_t(), d);

    t0 = Clock::now();
    const mpz_class got = det_by_divisor(M, primes, steps);
    divisor.push_back(ms_since(t0));
    agree = agree && got == want;

    t0 = Clock::now();
    solve::Result<solve::Dense> dense = solve::parse_dense_family(text);
    solve::Result<solve::Job> job = solve::make_job(std::make_shared<solve::Dense>(std::move(*dense)), {});
    solve::Result<solve::Solution> sol = solve::solve(*job, solve::LocalThreads(1));
    program.push_back(ms_since(t0));
    agree = agree && sol && sol->result.output(job->plan, 0)[0] == want;
  }
  fmpz_clear(d);
  const double f = median(flint), a = median(program), b = median(divisor);
  std::printf("det %s order %4d  FLINT %9.1f ms  program %9.1f ms (%.2fx)  divisor %9.1f ms (%.2fx; %d lifting steps, %d primes)  %s\n",
              wide ? "64-bit" : "10-digit", n, f, a, f / a, b, f / b, steps, primes, agree ? "equal" : "DIFFERENT");
}

void characteristic(int n, int runs) {
  const Matrix M(n);
  std::vector<double> ours, flint;
  bool agree = true;
  int primes = 0;
  fmpz_poly_t c;
  fmpz_poly_init(c);
  for (int k = 0; k < runs; ++k) {
    auto t0 = Clock::now();
    fmpz_mat_charpoly(c, M.f);
    flint.push_back(ms_since(t0));

    t0 = Clock::now();
    const mpz_class need = 2 * solve::charpoly_bound(M.z, n) + 1;
    solve::Crt crt(static_cast<size_t>(n) + 1);
    std::vector<u64> cp(static_cast<size_t>(n) + 1);
    primes = 0;
    for (u64 p = solve::prime_below(u64{1} << 62); crt.modulus() <= need; p = solve::prime_below(p)) {
      std::vector<u64> a = residues(M.z, p);
      charpoly64s(a.data(), n, p, cp.data());
      crt.fold(p, cp);
      ++primes;
    }
    const std::vector<mpz_class> got = crt.lift();
    ours.push_back(ms_since(t0));
    for (int e = 0; e <= n; ++e) {
      fmpz_t ce;
      fmpz_init(ce);
      fmpz_poly_get_coeff_fmpz(ce, c, e);
      mpz_class w;
      fmpz_get_mpz(w.get_mpz_t(), ce);
      fmpz_clear(ce);
      agree = agree && w == got[static_cast<size_t>(e)];
    }
  }
  fmpz_poly_clear(c);
  const double f = median(flint), a = median(ours);
  std::printf("charpoly order %4d  FLINT %9.1f ms  charpoly64s %9.1f ms (%.2fx; %d primes)  %s\n", n, f, a, f / a,
              primes, agree ? "equal" : "DIFFERENT");
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const bool all = argc > 2 && std::strcmp(argv[2], "all") == 0;
  if (argc > 2 && std::strcmp(argv[2], "det") == 0) {
    for (bool wide : {false, true})
      for (int n : {100, 200, 500, 1000}) determinant(n, n == 1000 ? 1 : runs, wide);
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[2], "small") == 0) {
    for (int n : {5, 10, 20, 30, 50, 70, 100}) determinant(n, runs);
    return 0;
  }
  for (int n : {100, 200, 500}) determinant(n, runs);
  if (all) determinant(1000, 1);
  for (int n : {50, 100, 200}) characteristic(n, runs);
  if (all) characteristic(400, 1);
  return 0;
}
