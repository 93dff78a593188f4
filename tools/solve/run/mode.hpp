// What a run computes: the result modulo one prime (modular), or over the
// integers with as many primes as the proven bound asks (proven) or until
// further primes leave it unchanged (early). A Mode is valid by construction:
// a modular one holds a prime below 2^63, checked once where it is made. It
// owns the run's arithmetic: where the primes come from, how their
// coefficients add up, when the run has enough, and its words for them.
#pragma once

#include <gmpxx.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "solve/base/hash.hpp"
#include "solve/base/modular.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

class StoppingRule;

// The coefficients of the primes folded so far, in blocks that fold
// independently: advance() takes each prime once, in order, then each block
// folds it, in the same order, at its own pace.
class Accumulator {
 public:
  virtual ~Accumulator() = default;
  // At least 1.
  virtual std::size_t blocks() const = 0;
  // Takes p, a prime not taken before. One thread at a time, beside folds.
  virtual void advance(u64 p) = 0;
  // Folds block b of the coefficients modulo p (all of them given), the
  // block's next prime, one advance() has taken. Returns whether any of the
  // block's coefficients changed. Distinct blocks may fold at once.
  virtual bool fold(std::size_t b, u64 p, std::span<const u64> coefficients) = 0;
  // With first the first primes every block has folded: residues in [0, p)
  // in modular mode; else integers in the symmetric range of their product.
  virtual std::vector<mpz_class> result(std::span<const u64> first) const = 0;
};

inline constexpr const char kEarlyWithModulus[] = "--early applies over the integers, not with a modulus";

class Mode {
 public:
  enum class Kind { Proven, Early, Modular };

  Mode() = default;  // proven
  static Mode proven() { return Mode(Kind::Proven, 0); }
  static Mode early() { return Mode(Kind::Early, 0); }
  // Fails unless p is a prime below 2^63, with the one message for a bad modulus.
  static Result<Mode> modular(u64 p);
  static std::string bad_modulus(std::string_view p);
  // The mode that a prime (or none) and the early flag ask for.
  static Result<Mode> make(std::optional<u64> prime, bool early);

  Kind kind() const { return kind_; }
  bool is_modular() const { return kind_ == Kind::Modular; }
  bool is_early() const { return kind_ == Kind::Early; }
  // Requires is_modular().
  u64 prime() const { return prime_; }

  // Its words in the output: "modular" or "integers"; "one prime", "early" or
  // "proven"; "self-check" or "certificate".
  const char *json_name() const { return is_modular() ? "modular" : "integers"; }
  const char *rule_name() const;
  const char *check_name() const { return is_modular() ? "self-check" : "certificate"; }
  // The plan's line: "modulo p", or the integers with the bound's bits and the
  // rule for primes planned.
  std::string plan_text(const mpz_class &bound, std::size_t primes) const;

  // The primes a run folds, in order, for coefficients at most bound in
  // absolute value: the modulus; the descending primes below 2^63 whose
  // product exceeds twice the bound (proven); as many random ones from seed
  // (early, which may stop before). Fewer on a signal.
  std::vector<u64> primes(const mpz_class &bound, u64 seed) const;
  // A fresh accumulator of n coefficients: the last residues, or the CRT.
  std::unique_ptr<Accumulator> accumulator(std::size_t n) const;
  StoppingRule stopping_rule(int primes_planned) const;
  // Its words in the run hash.
  void hash(Hasher &h) const;

 private:
  Mode(Kind k, u64 p) : kind_(k), prime_(p) {}
  Kind kind_ = Kind::Proven;
  u64 prime_ = 0;
};

// The coordinator's rule for when the run has folded enough primes.
class StoppingRule {
 public:
  StoppingRule(const Mode &mode, int primes_planned) : early_(mode.is_early()), planned_(primes_planned) {}
  // After the prime of index folded (0, 1, ...), which changed the result or
  // not: whether the run is done.
  bool done_after(int index, bool changed);
  bool stopped_early() const { return stopped_early_; }

 private:
  static constexpr int kConfirmations = 2;
  bool early_;
  int planned_;
  int unchanged_run_ = 0;  // consecutive folds that changed nothing
  bool stopped_early_ = false;
};

}  // namespace moddet::solve
