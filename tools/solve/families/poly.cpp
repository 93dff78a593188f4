/*
 * Does exact arithmetic on sparse polynomials and estimates the size of a product or power before
 * it is expanded. The operations keep one canonical form: terms sorted by exponent vector, no zero
 * coefficient, no trailing zero exponent. Equality, constant() and variables() rely on that form,
 * so new code that writes terms_ must restore it, for instance with trim and from_terms. The bound
 * functions count in the units of words() and saturate, so a huge estimate stays huge instead of
 * wrapping.
 */
#include "solve/families/poly.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "solve/base/modular.hpp"

namespace moddet::solve {

namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturate(u128 x) { return x > kHuge ? kHuge : static_cast<std::uint64_t>(x); }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return saturate(u128{a} * b); }
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return saturate(u128{a} + b); }

// Vectors without trailing zeros compare lexicographically as if padded with zeros.
bool by_exponents(const Term &a, const Term &b) { return a.e < b.e; }

void trim(std::vector<int> &e) {
  while (!e.empty() && e.back() == 0) e.pop_back();
}

// The words a term takes besides its limbs, for the expansion budget: a
// fixed measure, so that the limits do not move with the term's layout.
constexpr std::uint64_t kTermWords = 3;

// mpz_sizeinbase gives 1 for zero, hence the separate case.
std::uint64_t bits(const mpz_class &c) { return c == 0 ? 0 : mpz_sizeinbase(c.get_mpz_t(), 2); }

std::uint64_t max_bits(const Poly &a) {
  std::uint64_t b = 0;
  for (const Term &t : a.terms()) b = std::max(b, bits(t.c));
  return b;
}

// The words of `terms` terms whose coefficients have at most `b` bits.
std::uint64_t words_for(std::uint64_t terms, std::uint64_t b) {
  return sat_mul(terms, kTermWords + 1 + b / 64);
}

std::uint64_t ceil_log2(std::uint64_t n) {
  // Gives 3 for n = 5 and 0 for n = 1; the k < 64 test keeps the shift below the word's width.
  std::uint64_t k = 0;
  while (k < 64 && (std::uint64_t{1} << k) < n) ++k;
  return k;
}

}  // namespace

Poly::Poly(mpz_class c) {
  if (c != 0) terms_.push_back({{}, std::move(c)});
}

Poly Poly::variable(int var) {
  Poly p;
  std::vector<int> e(static_cast<std::size_t>(var) + 1, 0);
  e.back() = 1;
  p.terms_.push_back({std::move(e), mpz_class(1)});
  return p;
}

// The zero polynomial has no term to point at, so it shares a static zero. Otherwise the pointer
// leads into terms_ and is good no longer than that term.
const mpz_class *Poly::constant() const {
  static const mpz_class zero = 0;
  if (terms_.empty()) return &zero;
  if (terms_.size() == 1 && terms_[0].e.empty()) return &terms_[0].c;
  return nullptr;
}

int Poly::degree(int var) const {
  int d = -1;
  for (const Term &t : terms_) d = std::max(d, t.exponent(static_cast<std::size_t>(var)));
  return d;
}

int Poly::variables() const {
  std::size_t k = 0;
  for (const Term &t : terms_) k = std::max(k, t.e.size());
  return static_cast<int>(k);
}

int Poly::total_degree() const {
  int d = -1;
  for (const Term &t : terms_) {
    int s = 0;
    for (int x : t.e) s += x;
    d = std::max(d, s);
  }
  return d;
}

mpz_class Poly::norm1() const {
  mpz_class s = 0;
  for (const Term &t : terms_) s += abs(t.c);
  return s;
}

std::uint64_t Poly::words() const {
  std::uint64_t w = 0;
  for (const Term &t : terms_) w += kTermWords + mpz_size(t.c.get_mpz_t());
  return w;
}

Poly Poly::operator-() const {
  Poly r = *this;
  for (Term &t : r.terms_) t.c = -t.c;
  return r;
}

Poly operator+(const Poly &a, const Poly &b) {
  Poly r;
  r.terms_.reserve(a.terms_.size() + b.terms_.size());
  // One merge pass over two sorted lists keeps the order; equal monomials meet in the last branch,
  // where a zero sum is dropped.
  std::size_t x = 0, y = 0;
  while (x < a.terms_.size() || y < b.terms_.size()) {
    if (y == b.terms_.size() || (x < a.terms_.size() && by_exponents(a.terms_[x], b.terms_[y]))) {
      r.terms_.push_back(a.terms_[x++]);
    } else if (x == a.terms_.size() || by_exponents(b.terms_[y], a.terms_[x])) {
      r.terms_.push_back(b.terms_[y++]);
    } else {
      mpz_class s = a.terms_[x].c + b.terms_[y].c;
      if (s != 0) r.terms_.push_back({a.terms_[x].e, std::move(s)});
      ++x, ++y;
    }
  }
  return r;
}

Poly operator*(const Poly &a, const Poly &b) {
  if (a.is_zero() || b.is_zero()) return Poly();
  const std::size_t k = static_cast<std::size_t>(std::max(a.variables(), b.variables()));
  // The box of the product's exponents, variable 0 most significant, so that
  // its indices run in the terms' order.
  std::vector<std::uint64_t> side(k);
  std::uint64_t box = 1;
  for (std::size_t v = 0; v < k; ++v) {
    // The early return for zero matters here: degree would give -1 and spoil the side.
    side[v] = static_cast<std::uint64_t>(a.degree(static_cast<int>(v)) + b.degree(static_cast<int>(v))) + 1;
    box = sat_mul(box, side[v]);
  }
  const std::uint64_t pairs = sat_mul(a.terms_.size(), b.terms_.size());
  // Needs no trim: the last exponent of the longer vector is positive and stays so in the sum.
  auto sum = [&](const Term &s, const Term &t) {
    std::vector<int> e(std::max(s.e.size(), t.e.size()), 0);
    for (std::size_t v = 0; v < e.size(); ++v) e[v] = s.exponent(v) + t.exponent(v);
    return e;
  };
  Poly r;
  // A flat array is used when it has at most 2^22 cells and at most 4 per pair of terms. (1 + x)^2
  // has 3 cells for 4 pairs and goes here; (1 + x^1000)^2 has 2001 cells for 4 pairs and goes to
  // the map.
  if (box <= (std::uint64_t{1} << 22) && box <= sat_mul(4, pairs)) {
    // A mixed-radix number: with sides (3, 2), exponents (2, 1) give 2 * 2 + 1 = 5.
    auto index = [&](const Term &s, const Term &t) {
      std::uint64_t at = 0;
      for (std::size_t v = 0; v < k; ++v) at = at * side[v] + static_cast<std::uint64_t>(s.exponent(v) + t.exponent(v));
      return at;
    };
    std::vector<mpz_class> acc(box);
    for (const Term &s : a.terms_)
      for (const Term &t : b.terms_)
        mpz_addmul(acc[index(s, t)].get_mpz_t(), s.c.get_mpz_t(), t.c.get_mpz_t());
    for (std::size_t at = 0; at < acc.size(); ++at) {
      if (acc[at] == 0) continue;
      std::vector<int> e(k);
      // Undoes index from the last variable back: 5 gives 5 % 2 = 1, then 2 % 3 = 2. Rising cells
      // are already in term order, so no sort follows.
      for (std::size_t v = k, rest = at; v-- > 0; rest /= side[v]) e[v] = static_cast<int>(rest % side[v]);
      trim(e);
      r.terms_.push_back({std::move(e), std::move(acc[at])});
    }
    return r;
  }
  std::map<std::vector<int>, mpz_class> acc;
  for (const Term &s : a.terms_)
    for (const Term &t : b.terms_) mpz_addmul(acc[sum(s, t)].get_mpz_t(), s.c.get_mpz_t(), t.c.get_mpz_t());
  for (auto &[e, c] : acc)
    if (c != 0) r.terms_.push_back({e, std::move(c)});
  return r;
}

bool operator==(const Poly &a, const Poly &b) {
  return std::equal(a.terms_.begin(), a.terms_.end(), b.terms_.begin(), b.terms_.end(),
                    [](const Term &s, const Term &t) { return s.e == t.e && s.c == t.c; });
}

Poly pow(const Poly &a, std::uint64_t e) {
  if (const mpz_class *c = a.constant()) {
    // One GMP power, which is also right for 0 and +-1 at any exponent.
    if (*c == 0) return Poly(mpz_class(e == 0 ? 1 : 0));
    if (*c == 1 || *c == -1) return Poly(mpz_class(*c < 0 && (e & 1) ? -1 : 1));
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), c->get_mpz_t(), e);
    return Poly(std::move(r));
  }
  Poly result(mpz_class(1)), base = a;
  for (; e != 0; e >>= 1) {
    if (e & 1) result = result * base;
    // The squaring after the top bit is skipped, since nothing would use it. For e = 5, result
    // takes in a and then a^4.
    if (e > 1) base = base * base;
  }
  return result;
}

Poly Poly::renamed(const std::vector<int> &to) const {
  std::vector<Term> t = terms_;
  const int width = to.empty() ? 0 : *std::max_element(to.begin(), to.end()) + 1;
  for (Term &x : t) {
    std::vector<int> e(static_cast<std::size_t>(width), 0);
    // The exponent is assigned, not added, so two variables of one term sent to the same name
    // would lose one of their exponents.
    for (std::size_t v = 0; v < x.e.size(); ++v)
      if (x.e[v] != 0) e[static_cast<std::size_t>(to[v])] = x.e[v];
    trim(e);
    x.e = std::move(e);
  }
  // Renaming can change the order of the terms, so they are sorted again: with to = (1, 0),
  // exponents (2, 1) become (1, 2).
  return from_terms(std::move(t));
}

Poly Poly::from_terms(std::vector<Term> t) {
  std::sort(t.begin(), t.end(), by_exponents);
  Poly r;
  for (Term &x : t) {
    if (!r.terms_.empty() && r.terms_.back().e == x.e)
      r.terms_.back().c += x.c;
    else
      r.terms_.push_back(std::move(x));
    // Dropping a zero at once stays right when more repeats follow: 3x, -3x, 5x empties the slot,
    // then pushes 5x anew.
    if (r.terms_.back().c == 0) r.terms_.pop_back();
  }
  return r;
}

std::uint64_t product_words_bound(const Poly &a, const Poly &b) {
  if (a.is_zero() || b.is_zero()) return 0;
  const std::uint64_t ta = a.terms().size(), tb = b.terms().size();
  std::uint64_t box = 1;
  for (int v = 0; v < std::max(a.variables(), b.variables()); ++v)
    box = sat_mul(box, static_cast<std::uint64_t>(a.degree(v) + b.degree(v)) + 1);
  // A coefficient of a * b sums at most min(ta, tb) products.
  const std::uint64_t b_bits = max_bits(a) + max_bits(b) + ceil_log2(std::min(ta, tb));
  // For (1 + x) * (1 + x) the box of 3 beats the 4 pairs, coefficients get 1 + 1 + 1 = 3 bits, and
  // the bound is 3 * 4 = 12 words, just what 1 + 2x + x^2 takes.
  return words_for(std::min(sat_mul(ta, tb), box), b_bits);
}

std::uint64_t product_work_bound(const Poly &a, const Poly &b) {
  auto limbs = [](const Poly &x) { return max_bits(x) / 64 + 1; };
  return sat_mul(sat_mul(a.terms().size(), b.terms().size()), sat_mul(limbs(a), limbs(b)));
}

std::uint64_t power_words_bound(const Poly &a, std::uint64_t e) {
  if (e == 0 || a.is_zero()) return 1;
  if (e == 1) return a.words();
  // Every coefficient of a^e is at most norm1(a)^e in absolute value.
  const std::uint64_t b_bits = sat_mul(e, bits(a.norm1()));
  if (const mpz_class *c = a.constant()) return abs(*c) == 1 ? 2 : words_for(1, b_bits);
  std::uint64_t box = 1;
  for (int v = 0; v < a.variables(); ++v)
    box = sat_mul(box, sat_add(sat_mul(e, static_cast<std::uint64_t>(a.degree(v))), 1));
  // At most C(e + t - 1, t - 1) terms for t terms: the multisets of size e.
  u128 multisets = 1;
  // Each step turns C(e + k - 1, k - 1) into C(e + k, k), so the division is exact. (1 + x + y)^2
  // runs 1, 3, 6, below its box of 9. The loop can stop once past box, because the smaller of the
  // two is kept.
  for (std::uint64_t k = 1; k < a.terms().size() && multisets <= box; ++k)
    multisets = multisets * (e + k) / k;
  if (multisets < box) box = static_cast<std::uint64_t>(multisets);
  // Squaring holds the base's square too: twice the result's size covers it.
  return sat_mul(2, words_for(box, b_bits));
}

}  // namespace moddet::solve
