// A monomial's exponents, which name both an evaluation point and the
// coefficient that interpolation returns at the same index.
#pragma once

namespace moddet::solve {

struct Exponents {
  int i, j;  // of the first and second variable (j = 0 with fewer than two)
};

}  // namespace moddet::solve
