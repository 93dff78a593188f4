// The black-box pipeline on a parsed problem: callBB over the grid of points,
// NewtonInverses for the points, interp2var2 for the coefficients, then the
// polynomial checked at a random point off the grid against detBareissSymmetric.
#pragma once

#include <vector>

#include "parse.hpp"

namespace moddet_cli {

struct Term {
  i64 e[2];  // exponents of the symbols, in the order of Problem::symbols
  u64 c;
};

struct Result {
  std::vector<Term> terms;  // non-zero, by total degree then first exponent, descending
  i64 evaluations;
  u64 point[2];  // the self-check point, one coordinate per symbol (0 beyond them)
  u64 poly_value, det_value;
  // Wall time of each phase, in milliseconds.
  double t_eval, t_inv, t_interp, t_check;
};

// Runs the pipeline on pr (as made by make_problem).
Result run(const Problem &pr);

}  // namespace moddet_cli
