// Decimal text to an integer in pieces, so that a signal stops the reading
// of a huge literal within a fraction of a second.
#pragma once

#include <gmpxx.h>

#include <string_view>

namespace moddet::solve {

// v <- the integer that digits spells (an optional '-' or '+', then decimal
// digits only). False, with v unspecified, when interrupt_signal() is set
// during the conversion.
bool decimal_value(std::string_view digits, mpz_class &v);

}  // namespace moddet::solve
