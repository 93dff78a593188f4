// A monomial's exponents, one per variable in the problem's order, which name
// both an evaluation point and the coefficient that interpolation returns at
// the same index.
#pragma once

#include <vector>

namespace moddet::solve {

using Exponents = std::vector<int>;

}  // namespace moddet::solve
