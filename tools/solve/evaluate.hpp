// One unit of work through the public library: the determinant at each of the
// unit's points modulo the unit's prime.
#pragma once

#include "plan.hpp"

namespace moddet::solve {

// out[k] <- the determinant at evaluation u.first + k modulo plan.primes[u.prime_index],
// for 0 <= k < u.count. Thread-safe: reads pr and plan only.
void evaluate(const Problem &pr, const Settings &s, const Plan &plan, const Unit &u, u64 *out);

}  // namespace moddet::solve
