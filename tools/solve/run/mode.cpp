#include "solve/run/mode.hpp"

namespace moddet::solve {

Result<Mode> Mode::modular(u64 p) {
  if (p >= (u64{1} << 63) || !is_prime(p))
    return Result<Mode>::fail("the modulus " + std::to_string(p) + " is not a prime below 2^63");
  return Mode(Kind::Modular, p);
}

Result<Mode> Mode::make(std::optional<u64> prime, bool early) {
  if (!prime) return early ? Mode::early() : Mode::proven();
  Result<Mode> m = modular(*prime);
  if (m && early) return Result<Mode>::fail(kEarlyWithModulus);
  return m;
}

const char *Mode::rule_name() const {
  switch (kind_) {
    case Kind::Modular: return "one prime";
    case Kind::Early: return "early";
    case Kind::Proven: break;
  }
  return "proven";
}

bool StoppingRule::done_after(int index, bool changed) {
  // The first prime sets the values; each further one either confirms them or not.
  if (index > 0) unchanged_run_ = changed ? 0 : unchanged_run_ + 1;
  if (index + 1 == planned_) return true;
  if (early_ && unchanged_run_ >= kConfirmations) {
    stopped_early_ = true;
    return true;
  }
  return false;
}

}  // namespace moddet::solve
