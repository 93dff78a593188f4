#include "reconstruct.hpp"

#include "lower_set.hpp"
#include "moddet.h"

namespace moddet::solve {

std::vector<u64> interpolate(const Problem &pr, const Settings &s, const Plan &plan, int prime_index,
                             std::span<const u64> values) {
  const u64 p = plan.primes[static_cast<std::size_t>(prime_index)];
  std::vector<u64> c(values.begin(), values.end());
  const std::size_t ns = pr.symbols.size();
  if (ns == 0) return c;
  const i64 npoints = static_cast<i64>(plan.points.size());
  if (ns == 1) {
    std::vector<u64> q(static_cast<std::size_t>(npoints));
    NewtonInverses(plan.points.data(), npoints, q.data(), p);
    NewtonInterp4(plan.points.data(), c.data(), q.data(), npoints, c.data(), p);
    return c;
  }
  const i64 du = pr.symbols[0].bound, dw = pr.symbols[1].bound;
  if (s.grid == Grid::Rectangular) {
    std::vector<u64> q(static_cast<std::size_t>(npoints));
    NewtonInverses(plan.points.data(), npoints, q.data(), p);
    interp2var2(0, 0, du, dw, npoints - 1, plan.points.data(), q.data(), c.data(), p);
  } else {
    interpolate_lower_set(du, dw, pr.total_bound, plan.points, c, p);
  }
  return c;
}

Crt::Crt(std::size_t n) : value_(n) {}

// x' = x + M * ((r - x) / M mod p) is the residue modulo M p that is x modulo M
// and r modulo p.
bool Crt::fold(u64 p, std::span<const u64> residues) {
  __extension__ typedef unsigned __int128 u128;
  const u64 m_mod_p = mpz_fdiv_ui(modulus_.get_mpz_t(), p);
  const u64 inv = inv64s(m_mod_p, p);
  const mpz_class half_old = modulus_ / 2;  // lift: x if x <= M/2, else x - M
  mpz_class next_modulus;
  mpz_mul_ui(next_modulus.get_mpz_t(), modulus_.get_mpz_t(), p);
  const mpz_class half_new = next_modulus / 2;
  bool changed = false;
  for (std::size_t k = 0; k < value_.size(); ++k) {
    mpz_class &x = value_[k];
    const u64 x_mod_p = mpz_fdiv_ui(x.get_mpz_t(), p);
    const u64 r = residues[k];
    const u64 d = r >= x_mod_p ? r - x_mod_p : r + (p - x_mod_p);
    const u64 t = static_cast<u64>(static_cast<u128>(d) * inv % p);
    // The lifted value is the same when both lifts are non-negative and x did
    // not move, or both are negative and x moved by exactly M p - M.
    const bool was_negative = x > half_old;
    if (t != 0) mpz_addmul_ui(x.get_mpz_t(), modulus_.get_mpz_t(), t);
    const bool is_negative = x > half_new;
    if (was_negative != is_negative || (!is_negative && t != 0) || (is_negative && t != p - 1))
      changed = true;
  }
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
