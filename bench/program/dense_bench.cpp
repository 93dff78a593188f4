// The program's dense determinants (--matrix dense) against peers, on one
// thread, in one run: integer matrices with random 64-bit entries, orders 200,
// 500 (and 1000 with "all"), against FLINT's fmpz_mat_det; one variable,
// entries of degree 2 with 20-bit coefficients, orders 30 and 60, against
// FLINT's fmpz_poly_mat_det; two variables, linear entries with coefficients
// in -99..99, orders 10, 20 and 30, against Singular's det over ZZ[x,y] and
// SymPy's DomainMatrix determinant over ZZ[x,y] (both in a child process,
// timing only the determinant). Prints medians, ratios and whether each
// peer's result equals moddet's. Usage: dense_bench [runs] [all]
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_mat.h>
#include <gmpxx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "solve/families/dense.hpp"
#include "solve/output/render.hpp"
#include "solve/run/solve.hpp"

namespace {

namespace solve = moddet::solve;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's times in run order. An even count
// averages the two middle values: 1, 2, 3, 10 gives 2.5. An empty list gives 0, which report
// prints when a peer produced no times.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Entries as text, row by row, and the matrix in the GP form.
using Entries = std::vector<std::vector<std::string>>;

// Both loops run to e.size(), so the matrix must be square. A semicolon precedes the first entry
// of each row but the first, and a comma each later entry: order 2 gives [a, b; c, d].
std::string gp_form(const Entries &e) {
  std::string s = "[";
  for (std::size_t r = 0; r < e.size(); ++r)
    for (std::size_t c = 0; c < e.size(); ++c) s += (c ? ", " : r ? "; " : "") + e[r][c];
  return s + "]";
}

// The job travels with its solution because reading or rendering the coefficients needs the job's
// plan as well.
struct Run {
  double ms;
  solve::Job job;
  solve::Solution sol;
};

// The whole run as moddet makes it from the text: parse, job, solve.
Run run_moddet(const std::string &text) {
  // The clock starts before parsing, so moddet's time includes reading the text, while the peers
  // are timed on the determinant alone.
  const auto t0 = Clock::now();
  solve::Result<solve::Dense> d = solve::parse_dense_family(text);
  if (!d) {
    std::fprintf(stderr, "moddet: %s\n", d.error().c_str());
    std::exit(1);
  }
  solve::Result<solve::Job> job = solve::make_job(std::make_shared<solve::Dense>(std::move(*d)), {});
  solve::Result<solve::Solution> sol = solve::solve(*job, solve::LocalThreads(1));
  const double ms = ms_since(t0);
  // A run counts only if the solve succeeded and its certificate agrees; otherwise the whole
  // benchmark ends, so no median mixes in a failed run.
  if (!sol || !sol->certificate.agree()) {
    std::fprintf(stderr, "moddet failed\n");
    std::exit(1);
  }
  return {ms, std::move(*job), std::move(*sol)};
}

std::string expr_of(const Run &r) {
  solve::RenderOptions o;
  o.format = solve::Format::Expr;
  std::string e = solve::render(r.job, r.sol, o);
  // Drops the last character of the rendering, because the text is pasted into the middle of a
  // Singular statement and into a one-line Python string, where a trailing line break would split
  // the literal.
  e.pop_back();
  return e;
}

void report(const std::string &name, const std::vector<double> &ours, const char *peer,
            const std::vector<double> &theirs, bool agree) {
  // The ratio is peer over moddet, so 5.0 means moddet took a fifth of the peer's time. A zero
  // median for moddet prints ratio 0 instead of dividing by it.
  const double a = median(ours), b = median(theirs);
  std::printf("%-34s moddet %10.2f ms (%zu runs)  %-8s %10.2f ms (%zu runs)  ratio %7.1f  %s\n", name.c_str(),
              a, ours.size(), peer, b, theirs.size(), a > 0 ? b / a : 0, agree ? "equal" : "DIFFERENT");
}

// Runs a child's script that prints "<ms> <0|1>" lines: the times and whether
// each result was equal.
std::vector<double> child_times(const std::string &cmd, bool &agree) {
  std::vector<double> t;
  agree = true;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return t;
  double ms;
  int same;
  // Reading stops at the first line that does not start with two numbers, or at the end of the
  // output.
  while (std::fscanf(p, "%lf %d", &ms, &same) == 2) {
    t.push_back(ms);
    agree = agree && same == 1;
  }
  pclose(p);
  // A child that could not start its tool, or printed nothing usable, leaves no times; without
  // this line the untouched true would be reported as equal.
  if (t.empty()) agree = false;
  return t;
}

void integers(int n, int runs) {
  // Seeding with the order makes the matrix the same on every invocation, so times from different
  // invocations refer to the same problem.
  std::mt19937_64 gen(static_cast<unsigned>(n));
  Entries e(n, std::vector<std::string>(n));
  fmpz_mat_t A;
  fmpz_mat_init(A, n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // The same value goes into the text for moddet and into the FLINT matrix, so both work on
      // one matrix.
      const long v = static_cast<long>(gen());
      e[r][c] = std::to_string(v);
      fmpz_set_si(fmpz_mat_entry(A, r, c), v);
    }
  const std::string text = gp_form(e);
  fmpz_t d;
  fmpz_init(d);
  std::vector<double> ours, flint;
  bool agree = true;
  for (int k = 0; k < runs; ++k) {
    const Run run = run_moddet(text);
    ours.push_back(run.ms);
    // Only the determinant call lies between the two clock readings; converting and comparing the
    // result come after.
    const auto t0 = Clock::now();
    fmpz_mat_det(d, A);
    flint.push_back(ms_since(t0));
    mpz_class z;
    fmpz_get_mpz(z.get_mpz_t(), d);
    // The determinant of an integer matrix is a constant, so its one coefficient is at index 0.
    // The span is used only while run is alive.
    const std::span<const mpz_class> c = run.sol.result.output(run.job.plan, 0);
    agree = agree && z == c[0];
  }
  report("integers, 64-bit, order " + std::to_string(n), ours, "FLINT", flint, agree);
  fmpz_clear(d);
  fmpz_mat_clear(A);
}

void one_variable(int n, int runs) {
  std::mt19937_64 gen(static_cast<unsigned>(n) + 1);
  // Both ends are included, so coefficients lie in -1048576..1048576.
  std::uniform_int_distribution<long> coef(-(1l << 20), 1l << 20);
  Entries e(n, std::vector<std::string>(n));
  fmpz_poly_mat_t A;
  fmpz_poly_mat_init(A, n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Separate declarators are evaluated in order, so a, b and k take successive draws and the
      // matrix is reproducible.
      const long a = coef(gen), b = coef(gen), k = coef(gen);
      // Signs are not merged: 3, -5 and 7 give 3*x^2 + -5*x + 7, which the parser has to accept.
      e[r][c] = std::to_string(a) + "*x^2 + " + std::to_string(b) + "*x + " + std::to_string(k);
      // f points into A, so the three calls below fill the matrix entry in place.
      fmpz_poly_struct *f = fmpz_poly_mat_entry(A, r, c);
      fmpz_poly_set_coeff_si(f, 0, k);
      fmpz_poly_set_coeff_si(f, 1, b);
      fmpz_poly_set_coeff_si(f, 2, a);
    }
  const std::string text = gp_form(e);
  fmpz_poly_t d;
  fmpz_poly_init(d);
  std::vector<double> ours, flint;
  bool agree = true;
  for (int k = 0; k < runs; ++k) {
    const Run run = run_moddet(text);
    ours.push_back(run.ms);
    const auto t0 = Clock::now();
    fmpz_poly_mat_det(d, A);
    flint.push_back(ms_since(t0));
    // Coefficient i of x^i at the index of the evaluation (i, 0).
    const std::span<const mpz_class> c = run.sol.result.output(run.job.plan, 0);
    // Each index is translated to its power of x by the plan's scheme before the comparison, so
    // the check does not assume that the two libraries store coefficients in the same order.
    for (std::size_t i = 0; i < c.size(); ++i) {
      mpz_class z;
      fmpz_t t;
      fmpz_init(t);
      int e = 0;
      run.job.plan.scheme->exponents(static_cast<solve::i64>(i), std::span<int>(&e, 1));
      // FLINT returns zero for a power above the degree of d, so any surplus coefficient of
      // moddet's must be zero to pass.
      fmpz_poly_get_coeff_fmpz(t, d, static_cast<long>(e));
      fmpz_get_mpz(z.get_mpz_t(), t);
      fmpz_clear(t);
      agree = agree && z == c[i];
    }
  }
  report("one variable, degree 2, order " + std::to_string(n), ours, "FLINT", flint, agree);
  fmpz_poly_clear(d);
  fmpz_poly_mat_clear(A);
}

void two_variables(int n, int runs) {
  std::mt19937_64 gen(static_cast<unsigned>(n) + 2);
  std::uniform_int_distribution<int> coef(-99, 99);
  Entries e(n, std::vector<std::string>(n));
  // The entries exist only as text here; moddet, Singular and SymPy each parse the same strings.
  for (auto &row : e)
    for (std::string &x : row)
      x = std::to_string(coef(gen)) + "*x + " + std::to_string(coef(gen)) + "*y + " +
          std::to_string(coef(gen));
  const std::string text = gp_form(e);
  std::vector<double> ours;
  Run last{0, {}, {}};
  for (int k = 0; k < runs; ++k) {
    last = run_moddet(text);
    ours.push_back(last.ms);
  }
  // The peers receive moddet's result and compare it in their own polynomial arithmetic, so
  // differences in term order or spelling do not matter.
  const std::string want = expr_of(last);
  // Three repetitions for orders 10 and 20, a single one for order 30.
  const int peer_runs = n <= 20 ? 3 : 1;

  // Singular takes the dimensions separately and fills the matrix from one flat list row by row,
  // so there are no row separators.
  std::string entries;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) entries += (r || c ? ", " : "") + e[r][c];
  const std::string sing = "/tmp/moddet_dense_bench.sing";
  // Setting the ticks per second to 1000 makes rtimer count milliseconds, the unit child_times
  // expects. E is parsed before the loop and compared after the time is computed.
  if (FILE *f = std::fopen(sing.c_str(), "w")) {
    std::fprintf(f,
                 "ring r = integer, (x,y), dp;\nmatrix M[%d][%d] = %s;\npoly E = %s;\nint k; int t; poly d;\n"
                 "system(\"--ticks-per-sec\", 1000);\n"
                 "for (k = 1; k <= %d; k++) { t = rtimer; d = det(M); print(string(rtimer - t) + \" \" + "
                 "string(d == E)); }\nquit;\n",
                 n, n, entries.c_str(), want.c_str(), peer_runs);
    std::fclose(f);
  }
  bool sing_agree = false;
  const std::vector<double> singular =
      child_times("Singular -q " + sing + " < /dev/null 2>/dev/null", sing_agree);
  // child_times has closed the pipe, which waits for the child, so the script is no longer needed.
  std::remove(sing.c_str());
  report("two variables, linear, order " + std::to_string(n), ours, "Singular", singular, sing_agree);

  const std::string py = "/tmp/moddet_dense_bench.py";
  // The linear entries contain no powers and are valid Python as they stand, while moddet's result
  // goes through sympify, which reads ^ as a power. Conversion to the ring happens before the
  // loop, so only D.det() is timed.
  if (FILE *f = std::fopen(py.c_str(), "w")) {
    std::fprintf(
        f,
        "import time, sympy\nfrom sympy.polys.matrices import DomainMatrix\nx, y = sympy.symbols('x y')\n"
        "M = sympy.Matrix(%s)\nE = sympy.Poly(sympy.sympify('%s'), x, y)\n"
        "R = sympy.ZZ[x, y]\nD = DomainMatrix.from_Matrix(M).convert_to(R)\n"
        "for _ in range(%d):\n    t = time.perf_counter(); d = D.det()\n"
        "    ms = 1000 * (time.perf_counter() - t)\n"
        "    print(ms, int(sympy.Poly(R.to_sympy(d), x, y) == E))\n",
        ("[[" +
         [&] {
           // Joins rows with a closing and an opening bracket; with the outer pair added, order 2
           // gives [[a, b], [c, d]]. The temporary string lives until fprintf returns.
           std::string s;
           for (int r = 0; r < n; ++r) {
             if (r) s += "], [";
             for (int c = 0; c < n; ++c) s += (c ? ", " : "") + e[r][c];
           }
           return s;
         }() +
         "]]")
            .c_str(),
        want.c_str(), peer_runs);
    std::fclose(f);
  }
  bool py_agree = false;
  const std::vector<double> sympy = child_times("/usr/bin/python3 " + py + " 2>/dev/null", py_agree);
  std::remove(py.c_str());
  report("two variables, linear, order " + std::to_string(n), ours, "SymPy", sympy, py_agree);
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  // The word all is recognised only as the second argument, so the run count must be given before
  // it.
  const bool all = argc > 2 && std::strcmp(argv[2], "all") == 0;
  for (int n : {200, 500}) integers(n, runs);
  // Order 1000 is run once, whatever run count was asked for.
  if (all) integers(1000, 1);
  for (int n : {30, 60}) one_variable(n, runs);
  for (int n : {10, 20, 30}) two_variables(n, runs);
  return 0;
}
