// A proven bound on the absolute value of every coefficient of the determinant.
#pragma once

#include "problem.hpp"

namespace moddet::solve {

// B with |c| <= B for every coefficient c of det T as a polynomial in the symbols.
mpz_class coefficient_bound(const Problem &pr);

}  // namespace moddet::solve
