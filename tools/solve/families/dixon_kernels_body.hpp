// The row operations of DixonKernels, included once with DIXON_TARGET empty
// and once with it naming AVX2: internal linkage, so neither copy leaks into the
// other's code. Requires <cstddef> and <cstdint>.
#pragma once

namespace {

// x mod p for an integer 0 <= x < 2^53 held in a double, p < 2^26: the
// rounded quotient is off by at most one, so one correction each way.
DIXON_TARGET inline double reduce(double x, double p, double pinv) {
  constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding rounds to an integer
  const double q = (x * pinv + kRound) - kRound;
  // Both sides computed, then selected: with comparisons that may not trap
  // (-fno-trapping-math on these files; no NaN reaches them) the loops vectorize.
  const double r = x - q * p, up = r + p, down = r - p;
  const double s = r < 0 ? up : r;
  return s >= p ? down : s;
}

DIXON_TARGET void add_multiple_body(double *__restrict row, const double *__restrict pivot, double g,
                                    double p, double pinv, std::size_t len) {
  for (std::size_t j = 0; j < len; ++j) row[j] = reduce(row[j] + g * pivot[j], p, pinv);
}

DIXON_TARGET void scale_body(double *row, double g, double p, double pinv, std::size_t len) {
  for (std::size_t j = 0; j < len; ++j) row[j] = reduce(row[j] * g, p, pinv);
}

}  // namespace
