// The stop on a broken precondition, for builds that check MODDET_ASSERT.
#include "arith/contract.hpp"

#include <cstdio>
#include <cstdlib>

namespace moddet::detail {

void contract_violated(const char *cond, const char *file, int line) noexcept {
  std::fprintf(stderr, "moddet: precondition %s violated at %s:%d\n", cond, file, line);
  std::abort();
}

}  // namespace moddet::detail
