#include "solve/run/mode.hpp"

#include <cmath>

#include "solve/base/bounds.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/base/primes.hpp"
#include "solve/interpolation/reconstruct.hpp"

namespace moddet::solve {

namespace {

// As many primes from next() as make their product exceed 2 * bound, at least
// one. The count comes from the primes' logarithms, then the product, built
// as a tree, settles it exactly: linear in the bound's size up to a log, where
// multiplying one prime at a time is quadratic. A signal returns fewer primes
// (the caller sees the signal and drops the plan).
template <class Next>
std::vector<u64> primes_for(const mpz_class &bound, Next next) {
  const mpz_class target = 2 * bound;
  long exponent = 0;
  const double mantissa = mpz_get_d_2exp(&exponent, target.get_mpz_t());
  const double want = target > 0 ? static_cast<double>(exponent) + std::log2(mantissa) : 0;
  std::vector<u64> primes;
  for (double have = 0; primes.empty() || have <= want + 1e-6;) {
    if (primes.size() % 1024 == 1023 && interrupt_signal() != 0) return primes;
    primes.push_back(next());
    have += std::log2(static_cast<double>(primes.back()));
  }
  mpz_class product = solve::product(primes);
  while (product <= target) {
    primes.push_back(next());
    mpz_mul_ui(product.get_mpz_t(), product.get_mpz_t(), primes.back());
  }
  for (mpz_class rest; primes.size() > 1; primes.pop_back(), product = rest) {
    mpz_divexact_ui(rest.get_mpz_t(), product.get_mpz_t(), primes.back());
    if (rest <= target) break;
  }
  return primes;
}

// Modular mode: the one prime's coefficients as they are.
class Residues final : public Accumulator {
 public:
  // Empty until the prime is folded.
  explicit Residues(std::size_t) {}
  std::size_t blocks() const override { return 1; }
  void advance(u64) override {}
  bool fold(std::size_t, u64, std::span<const u64> c) override {
    values_.assign(c.begin(), c.end());
    return true;
  }
  std::vector<mpz_class> result(std::span<const u64>) const override { return values_; }

 private:
  std::vector<mpz_class> values_;
};

class Remainders final : public Accumulator {
 public:
  explicit Remainders(std::size_t n) : crt_(n) {}
  std::size_t blocks() const override { return crt_.blocks(); }
  void advance(u64 p) override { crt_.advance(p); }
  bool fold(std::size_t b, u64 p, std::span<const u64> c) override { return crt_.fold_block(b, p, c); }
  std::vector<mpz_class> result(std::span<const u64> first) const override { return crt_.lift(first); }

 private:
  Crt crt_;
};

}  // namespace

std::string Mode::bad_modulus(std::string_view p) {
  return "the modulus " + std::string(p) + " is not a prime below 2^63";
}

Result<Mode> Mode::modular(u64 p) {
  if (p >= (u64{1} << 63) || !is_prime(p)) return Result<Mode>::fail(bad_modulus(std::to_string(p)));
  return Mode(Kind::Modular, p);
}

std::vector<u64> Mode::primes(const mpz_class &bound, u64 seed) const {
  switch (kind_) {
    case Kind::Modular: return {prime_};
    case Kind::Early: {
      RandomPrimes random(stream_seed(seed, Stream::EarlyPrimes));
      return primes_for(bound, [&] { return random.next(); });
    }
    case Kind::Proven: break;
  }
  u64 last = u64{1} << 63;
  return primes_for(bound, [&] { return last = prime_below(last); });
}

std::unique_ptr<Accumulator> Mode::accumulator(std::size_t n) const {
  if (is_modular()) return std::make_unique<Residues>(n);
  return std::make_unique<Remainders>(n);
}

StoppingRule Mode::stopping_rule(int primes_planned) const { return StoppingRule(*this, primes_planned); }

void Mode::hash(Hasher &h) const {
  h.add(is_modular());
  h.add(is_modular() ? prime_ : 0);
  h.add(is_early());
}

std::string Mode::plan_text(const mpz_class &bound, std::size_t primes) const {
  if (is_modular()) return "modulo " + std::to_string(prime_);
  return "integers, |coefficient| <= bound of " + std::to_string(mpz_sizeinbase(bound.get_mpz_t(), 2)) +
         " bits, " +
         (is_early() ? "early stop (at most " + std::to_string(primes) +
                           " primes; stops once 2 more leave the result unchanged)"
                     : std::string("proven (every prime the bound asks for)"));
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
