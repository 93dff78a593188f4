// Sparse polynomials with exact integer coefficients in any number of
// variables (numbered 0, 1, ...), as the entries of a matrix are read and stored.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

namespace moddet::solve {

// c * v0^e[0] * v1^e[1] * ...; e has no trailing zero (a constant has none),
// so that equal monomials have equal vectors.
struct Term {
  std::vector<int> e;
  mpz_class c;
  // The exponent of variable v, 0 past e's end.
  int exponent(std::size_t v) const { return v < e.size() ? e[v] : 0; }
};

// Terms in increasing lexicographic order of e, no zero coefficient: equal
// polynomials have equal term lists, and 0 has none.
class Poly {
 public:
  Poly() = default;
  explicit Poly(mpz_class c);
  // The variable numbered var.
  static Poly variable(int var);

  const std::vector<Term> &terms() const { return terms_; }
  bool is_zero() const { return terms_.empty(); }
  // The constant when the polynomial has no variable, else nullptr.
  const mpz_class *constant() const;
  // -1 for 0.
  int degree(int var) const;
  // One more than the largest variable that occurs (0 for a constant).
  int variables() const;
  int total_degree() const;
  // The sum of the coefficients' absolute values: |f| on the torus is at most this.
  mpz_class norm1() const;
  // The 64-bit words the terms take (each term's own and its limbs): the size
  // measure of the expansion budget.
  std::uint64_t words() const;

  Poly operator-() const;
  friend Poly operator+(const Poly &a, const Poly &b);
  friend Poly operator-(const Poly &a, const Poly &b) { return a + -b; }
  friend Poly operator*(const Poly &a, const Poly &b);
  friend bool operator==(const Poly &a, const Poly &b);
  // a^e by repeated squaring; 0^0 = 1.
  friend Poly pow(const Poly &a, std::uint64_t e);

  // Variable v renamed to to[v], for every v below variables() that a term
  // holds; distinct such variables need distinct names.
  Poly renamed(const std::vector<int> &to) const;

  // From terms in any order, with repeats and zeros.
  static Poly from_terms(std::vector<Term> t);

 private:
  std::vector<Term> terms_;
};

// Upper bounds on the size of a * b and a^e in Poly::words(), cheap to compute,
// for refusing an expansion before it runs.
std::uint64_t product_words_bound(const Poly &a, const Poly &b);
std::uint64_t power_words_bound(const Poly &a, std::uint64_t e);
// The limb products of forming a * b term by term: a measure of its time.
std::uint64_t product_work_bound(const Poly &a, const Poly &b);

}  // namespace moddet::solve
