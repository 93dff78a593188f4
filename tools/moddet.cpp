// moddet: the determinant of a symmetric Toeplitz matrix with one or two symbolic
// entries, modulo a word prime, as a polynomial in the symbols. It runs the
// library's black-box pipeline: callBB over a grid of points, NewtonInverses
// for the points, interp2var2 for the coefficients; then it checks the result
// at a random point off the grid against detBareissSymmetric.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "parse.hpp"
#include "pipeline.hpp"

namespace {

constexpr int kBadInput = 2;

[[noreturn]] void bad_input(const std::string &msg) {
  std::fprintf(stderr, "moddet: %s (see moddet --help)\n", msg.c_str());
  std::exit(kBadInput);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace moddet_cli;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const Parsed<Options> o = parse_args(args);
  if (!o) bad_input(o.error);
  if (o.value->help) {
    print_usage();
    return 0;
  }
  const Parsed<Problem> pr = make_problem(*o.value);
  if (!pr) bad_input(pr.error);
  const Result r = run(*pr.value);
  if (pr.value->verbose) print_phases(*pr.value, r);
  if (pr.value->json)
    print_json(*pr.value, r);
  else
    print_text(*pr.value, r);
  if (r.poly_value != r.det_value) {
    std::fprintf(stderr,
                 "moddet: self-check failed: the interpolated polynomial and the determinant "
                 "differ at the check point (a library bug)\n");
    return 1;
  }
  return 0;
}
