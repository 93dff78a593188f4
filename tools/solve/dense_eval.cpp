#include "dense_eval.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "modular.hpp"

namespace moddet::solve {

namespace {

// c mod p in [0, p), limb by limb from the top: v <- v * 2^64 + limb, with
// Shoup products by 2^64 mod p and by 1 (which reduces any word). Several
// times faster than mpz_fdiv_ui on the one-limb coefficients of most inputs.
struct Reducer {
  u64 p;
  Factor one, word;  // 1 and 2^64 mod p
  explicit Reducer(u64 p_)
      : p(p_), one(factor(1 % p_, p_)), word(factor(static_cast<u64>((u128{1} << 64) % p_), p_)) {}
  u64 operator()(const mpz_class &c) const {
    const mpz_srcptr z = c.get_mpz_t();
    const int size = z->_mp_size < 0 ? -z->_mp_size : z->_mp_size;
    u64 v = 0;
    for (int k = size; k-- > 0;) v = add_mod(mul_mod(v, word, p), mul_mod(z->_mp_d[k], one, p), p);
    return z->_mp_size < 0 && v != 0 ? p - v : v;
  }
};

static_assert(sizeof(mp_limb_t) == sizeof(u64), "64-bit limbs");

}  // namespace

DenseResidues::DenseResidues(const DenseMatrix &m, u64 p)
    : n_(m.order), p_(p), constant_(m.entries.size(), 0) {
  const Reducer reduce(p);
  std::map<std::pair<int, int>, std::vector<std::pair<std::uint32_t, u64>>> by_monomial;
  for (std::size_t k = 0; k < m.entries.size(); ++k)
    for (const Term &t : m.entries[k].terms()) {
      const u64 c = reduce(t.c);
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
    const Factor f = factor(mul_mod(pw0[mo.i], pw1[mo.j], p_), p_);
    for (std::size_t t = mo.first; t < mo.end; ++t) {
      A[entry_[t]] = add_mod(A[entry_[t]], mul_mod(coef_[t], f, p_), p_);
    }
  }
}

}  // namespace moddet::solve
