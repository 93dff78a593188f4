#include "solve/interpolation/reconstruct.hpp"

#include <atomic>

#include "moddet.h"

namespace moddet::solve {

std::vector<u64> interpolate(const Job &job, int prime_index, std::span<const u64> values, Parallel *par) {
  const Plan &plan = job.plan;
  const u64 p = plan.primes[static_cast<std::size_t>(prime_index)];
  std::vector<u64> c(values.begin(), values.end());
  const Scheme &scheme = *plan.scheme;
  if (scheme.dimension() == 0) return c;
  const std::size_t n = static_cast<std::size_t>(plan.evaluations()), outputs = static_cast<std::size_t>(plan.outputs);
  if (outputs == 1) {
    scheme.reconstruct(p, c, par);
    return c;
  }
  // Output by output from the interleaved values, each on one thread.
  for_ranges(par, static_cast<i64>(outputs), [&](i64 o0, i64 o1) {
    for (std::size_t o = static_cast<std::size_t>(o0); o < static_cast<std::size_t>(o1); ++o) {
      std::span<u64> one(c.data() + o * n, n);
      for (std::size_t k = 0; k < n; ++k) one[k] = values[k * outputs + o];
      scheme.reconstruct(p, one, nullptr);
    }
  });
  return c;
}

Crt::Crt(std::size_t n) : value_(n) {}

// x' = x + M * ((r - x) / M mod p) is the residue modulo M p that is x modulo M
// and r modulo p.
bool Crt::fold(u64 p, std::span<const u64> residues, Parallel *par) {
  const u64 m_mod_p = mpz_fdiv_ui(modulus_.get_mpz_t(), p);
  const u64 inv = inv_mod(m_mod_p, p);
  const mpz_class half_old = modulus_ / 2;  // lift: x if x <= M/2, else x - M
  mpz_class next_modulus;
  mpz_mul_ui(next_modulus.get_mpz_t(), modulus_.get_mpz_t(), p);
  const mpz_class half_new = next_modulus / 2;
  std::atomic<bool> changed{false};
  for_ranges(par, static_cast<i64>(value_.size()), [&](i64 k0, i64 k1) {
    bool moved = false;
    for (std::size_t k = static_cast<std::size_t>(k0); k < static_cast<std::size_t>(k1); ++k) {
      mpz_class &x = value_[k];
      const u64 x_mod_p = mpz_fdiv_ui(x.get_mpz_t(), p);
      const u64 r = residues[k];
      const u64 d = sub_mod(r, x_mod_p, p);
      const u64 t = mul_mod(d, inv, p);
      // The lifted value is the same when both lifts are non-negative and x did
      // not move, or both are negative and x moved by exactly M p - M.
      const bool was_negative = x > half_old;
      if (t != 0) mpz_addmul_ui(x.get_mpz_t(), modulus_.get_mpz_t(), t);
      const bool is_negative = x > half_new;
      if (was_negative != is_negative || (!is_negative && t != 0) || (is_negative && t != p - 1))
        moved = true;
    }
    if (moved) changed = true;
  });
  modulus_ = next_modulus;
  return changed;
}

std::vector<mpz_class> Crt::lift() const {
  const mpz_class half = modulus_ / 2;
  std::vector<mpz_class> out(value_.size());
  for (std::size_t k = 0; k < value_.size(); ++k)
    out[k] = value_[k] > half ? mpz_class(value_[k] - modulus_) : value_[k];
  return out;
}

}  // namespace moddet::solve
