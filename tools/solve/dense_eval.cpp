#include "dense_eval.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace moddet::solve {

namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

u64 mul_mod(u64 a, u64 b, u64 p) { return static_cast<u64>(static_cast<u128>(a) * b % p); }

// Products by a fixed w < p without division (Shoup): a * w mod p for a < p.
struct Factor {
  u64 w, q;  // q = floor(w * 2^64 / p)
  Factor(u64 w_, u64 p) : w(w_), q(static_cast<u64>((static_cast<u128>(w_) << 64) / p)) {}
  u64 times(u64 a, u64 p) const {
    const u64 hi = static_cast<u64>((static_cast<u128>(a) * q) >> 64);
    const u64 r = a * w - hi * p;  // in [0, 2p)
    return r >= p ? r - p : r;
  }
};

}  // namespace

DenseResidues::DenseResidues(const DenseMatrix &m, u64 p)
    : n_(m.order), p_(p), constant_(m.entries.size(), 0) {
  std::map<std::pair<int, int>, std::vector<std::pair<std::uint32_t, u64>>> by_monomial;
  for (std::size_t k = 0; k < m.entries.size(); ++k)
    for (const Term &t : m.entries[k].terms()) {
      const u64 c = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      if (c == 0) continue;
      if (t.i == 0 && t.j == 0) {
        constant_[k] = c;
      } else {
        by_monomial[{t.i, t.j}].push_back({static_cast<std::uint32_t>(k), c});
        max_i_ = std::max(max_i_, t.i);
        max_j_ = std::max(max_j_, t.j);
      }
    }
  for (auto &[e, terms] : by_monomial) {
    monomials_.push_back({e.first, e.second, entry_.size(), entry_.size() + terms.size()});
    for (const auto &[k, c] : terms) {
      entry_.push_back(k);
      coef_.push_back(c);
    }
  }
}

void DenseResidues::evaluate(u64 x0, u64 x1, u64 *A) const {
  std::copy(constant_.begin(), constant_.end(), A);
  if (monomials_.empty()) return;
  // The powers x0^0 .. x0^max_i and x1^0 .. x1^max_j.
  std::vector<u64> pw0(static_cast<std::size_t>(max_i_) + 1), pw1(static_cast<std::size_t>(max_j_) + 1);
  pw0[0] = pw1[0] = 1 % p_;
  for (int k = 1; k <= max_i_; ++k) pw0[k] = mul_mod(pw0[k - 1], x0, p_);
  for (int k = 1; k <= max_j_; ++k) pw1[k] = mul_mod(pw1[k - 1], x1, p_);
  for (const Monomial &mo : monomials_) {
    const Factor f(mul_mod(pw0[mo.i], pw1[mo.j], p_), p_);
    for (std::size_t t = mo.first; t < mo.end; ++t) {
      const u64 s = A[entry_[t]] + f.times(coef_[t], p_);
      A[entry_[t]] = s >= p_ ? s - p_ : s;
    }
  }
}

}  // namespace moddet::solve
