#include "dense_eval.hpp"

#include <algorithm>

#include "moddet.h"

namespace moddet::solve {

DenseResidues::DenseResidues(const DenseMatrix &m, std::uint64_t p) : n_(m.order), p_(p) {
  first_.reserve(m.entries.size() + 1);
  for (const Poly &e : m.entries) {
    first_.push_back(terms_.size());
    for (const Term &t : e.terms()) {
      const std::uint64_t c = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      if (c == 0) continue;
      terms_.push_back({t.i, t.j, c});
      max_i_ = std::max(max_i_, t.i);
      max_j_ = std::max(max_j_, t.j);
    }
  }
  first_.push_back(terms_.size());
}

void DenseResidues::evaluate(std::uint64_t x0, std::uint64_t x1, std::uint64_t *A) const {
  // The powers x0^0 .. x0^max_i and x1^0 .. x1^max_j.
  std::vector<std::uint64_t> pw0(static_cast<std::size_t>(max_i_) + 1),
      pw1(static_cast<std::size_t>(max_j_) + 1);
  pw0[0] = pw1[0] = 1 % p_;
  for (int k = 1; k <= max_i_; ++k) pw0[k] = mul64s(pw0[k - 1], x0, p_);
  for (int k = 1; k <= max_j_; ++k) pw1[k] = mul64s(pw1[k - 1], x1, p_);
  const std::size_t entries = first_.size() - 1;
  for (std::size_t k = 0; k < entries; ++k) {
    std::uint64_t s = 0;
    for (std::size_t t = first_[k]; t < first_[k + 1]; ++t) {
      const Residue &r = terms_[t];
      std::uint64_t v = r.c;
      if (r.i != 0) v = mul64s(v, pw0[r.i], p_);
      if (r.j != 0) v = mul64s(v, pw1[r.j], p_);
      s = add64s(s, v, p_);
    }
    A[k] = s;
  }
}

}  // namespace moddet::solve
