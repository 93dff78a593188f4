/*
 * Evaluates a polynomial matrix modulo many primes while walking its big-integer coefficients'
 * term lists only once. The layout copies the limbs into one flat array and groups terms by
 * monomial; for each prime, the residues object reduces that array to single words under the same
 * indices. Evaluation then starts from the constant terms and adds each monomial's value times its
 * coefficients to the entries that hold it.
 */
#include "solve/families/dense_eval.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "solve/base/modular.hpp"

namespace moddet::solve {

namespace {

static_assert(sizeof(mp_limb_t) == sizeof(u64), "64-bit limbs");

// c mod p in [0, p), limb by limb from the top: v <- v * 2^64 + limb, with
// Shoup products by 2^64 mod p and by 1 (which reduces any word).
struct Reducer {
  u64 p;
  Factor one, word;  // 1 and 2^64 mod p
  explicit Reducer(u64 p_)
      : p(p_), one(factor(1 % p_, p_)), word(factor(static_cast<u64>((u128{1} << 64) % p_), p_)) {}
  u64 operator()(const u64 *limbs, int size) const {
    const int k0 = size < 0 ? -size : size;
    u64 v = 0;
    // A limb may exceed p, hence its own product by 1 before the sum. For 2^64 + 3 modulo 7: v =
    // 1, then 1 * 2 + 3 = 5.
    for (int k = k0; k-- > 0;) v = add_mod(mul_mod(v, word, p), mul_mod(limbs[k], one, p), p);
    return size < 0 && v != 0 ? p - v : v;
  }
};

}  // namespace

DenseLayout::DenseLayout(const DenseMatrix &m) : n_(m.order), constant_(m.entries.size(), Coef{0, 0}) {
  auto coef = [&](const mpz_class &c) {
    const mpz_srcptr z = c.get_mpz_t();
    // The offset is taken before the insert, so it marks where this coefficient's limbs begin; the
    // sign lives in size alone.
    const Coef k{z->_mp_size, limbs_.size()};
    const int size = z->_mp_size < 0 ? -z->_mp_size : z->_mp_size;
    limbs_.insert(limbs_.end(), z->_mp_d, z->_mp_d + size);
    return k;
  };
  // Holds pointers into m's terms, so it serves only within this constructor.
  std::map<std::vector<int>, std::vector<std::pair<std::uint32_t, const mpz_class *>>> by_monomial;
  for (std::size_t k = 0; k < m.entries.size(); ++k)
    for (const Term &t : m.entries[k].terms()) {
      // Terms that go to the other branch need a nonzero exponent, since evaluate_lanes reads
      // vars[0] unchecked.
      if (t.e.empty()) {
        constant_[k] = coef(t.c);
      } else {
        by_monomial[t.e].push_back({static_cast<std::uint32_t>(k), &t.c});
        if (max_.size() < t.e.size()) max_.resize(t.e.size(), 0);
        for (std::size_t v = 0; v < t.e.size(); ++v) max_[v] = std::max(max_[v], t.e[v]);
      }
    }
  for (const auto &[e, terms] : by_monomial) {
    // Pushed before its terms, while entry_.size() is still the start of its range. In the example
    // above, x^1 takes [0, 2) for entries 1 and 2, and x^2 takes [2, 3) for entry 0.
    monomials_.push_back({e, entry_.size(), entry_.size() + terms.size(), {}});
    for (std::size_t v = 0; v < e.size(); ++v)
      if (e[v] != 0) monomials_.back().vars.emplace_back(v, e[v]);
    for (const auto &[k, c] : terms) {
      entry_.push_back(k);
      coef_.push_back(coef(*c));
    }
  }
}

DenseResidues::DenseResidues(const DenseLayout &layout, u64 p)
    : layout_(layout), p_(p), constant_(layout.constant_.size()), coef_(layout.coef_.size()) {
  const Reducer reduce(p);
  const u64 *limbs = layout.limbs_.data();
  for (std::size_t k = 0; k < constant_.size(); ++k)
    constant_[k] = reduce(limbs + layout.constant_[k].offset, layout.constant_[k].size);
  for (std::size_t k = 0; k < coef_.size(); ++k)
    coef_[k] = reduce(limbs + layout.coef_[k].offset, layout.coef_[k].size);
}

// With one lane the stride is multiplied by 0 only, and the interleaved layout becomes plain
// row-major.
void DenseResidues::evaluate(const u64 *x, u64 *A) const { evaluate_lanes(x, 0, 1, A); }

// Entry by entry with the lanes innermost, so that every pass over A runs
// through it in order.
void DenseResidues::evaluate_lanes(const u64 *x, std::size_t stride, int lanes, u64 *A) const {
  const DenseLayout &lo = layout_;
  const std::size_t L = static_cast<std::size_t>(lanes);
  // Overwrites all of A, so the caller need not clear it; entries without a constant term start at
  // 0.
  for (std::size_t k = 0; k < constant_.size(); ++k) std::fill_n(A + k * L, L, constant_[k]);
  if (lo.monomials_.empty()) return;
  // Lane l's powers of variable v, x_v^k at pw[v][k * L + l].
  std::vector<std::vector<u64>> pw(lo.max_.size());
  for (std::size_t v = 0; v < pw.size(); ++v) {
    std::vector<u64> &w = pw[v];
    w.resize((static_cast<std::size_t>(lo.max_[v]) + 1) * L);
    for (std::size_t l = 0; l < L; ++l) {
      w[l] = 1 % p_;
      if (lo.max_[v] >= 1) w[L + l] = x[l * stride + v] % p_;
      for (int k = 2; k <= lo.max_[v]; ++k) w[k * L + l] = mul_mod(w[(k - 1) * L + l], x[l * stride + v], p_);
    }
  }
  std::vector<Factor> f(L);
  for (const DenseLayout::Monomial &mo : lo.monomials_) {
    for (std::size_t l = 0; l < L; ++l) {
      // Only the variables the monomial has: with many, most exponents are 0.
      u64 m = pw[mo.vars[0].first][static_cast<std::size_t>(mo.vars[0].second) * L + l];
      for (std::size_t i = 1; i < mo.vars.size(); ++i)
        m = mul_mod(m, pw[mo.vars[i].first][static_cast<std::size_t>(mo.vars[i].second) * L + l], p_);
      // Precomputed once per lane, then reused for every entry that holds this monomial.
      f[l] = factor(m, p_);
    }
    for (std::size_t t = mo.first; t < mo.end; ++t) {
      const u64 c = coef_[t];
      // A nonzero coefficient divisible by p lands here too.
      if (c == 0) continue;
      u64 *a = A + lo.entry_[t] * L;
      for (std::size_t l = 0; l < L; ++l) a[l] = add_mod(a[l], mul_mod(c, f[l], p_), p_);
    }
  }
}

}  // namespace moddet::solve
