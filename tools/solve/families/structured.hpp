// What the structured families share (symmetric Toeplitz, Toeplitz, Hankel): a list of entries, up to two
// symbols each standing for one or two entries, and one or every leading minor per point. A family says how its entries
// make the matrix, which library routine computes its outputs, and which independent route the certificate
// takes.
#pragma once

#include <string>
#include <vector>

#include "solve/base/bounds.hpp"
#include "solve/families/entries.hpp"
#include "solve/families/problem.hpp"

namespace moddet::solve {

// Blocks up to this order are checked by the dense det64s; beyond it the
// certificate takes the family's other quadratic-time route.
inline constexpr int kDenseReferenceOrder = 512;

class Structured : public Problem {
 public:
  struct Slot {
    char name;                    // 'u' or 'w'
    std::vector<std::size_t> at;  // the entries it stands for
    i64 bound;                    // degree bound: the rows it meets
    std::string where_text, where_json;
  };

  // The order, the entries, the symbols' slots (u before w); the variables and
  // the total bound follow. Fractions among the entries make every entry
  // times the lcm L of their denominators, the symbols standing for L*u and
  // L*w: the structure stays, and term_scale divides back. Public for the families' inherited constructors
  // (the class is abstract).
  Structured(int m, std::vector<Entry> entries, std::vector<Slot> slots, bool minors);

  int order() const override { return m_; }
  const std::vector<Variable> &variables() const override { return variables_; }
  i64 total_bound() const override { return total_; }
  // Every leading minor with minors, else the determinant alone.
  int outputs() const override { return minors_ ? m_ : 1; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override;
  mpq_class term_scale(int output, std::span<const int> e) const override;
  mpz_class scale() const override { return scale_; }
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  u64 work_words() const override { return 16 * static_cast<u64>(m_) + entries_.size(); }
  std::string where_text(std::size_t v) const override { return slots_[v].where_text; }
  std::string where_json(std::size_t v) const override { return slots_[v].where_json; }
  // The family's tag, then the words every structured family shares.
  void hash(Hasher &h) const override;
  bool minors() const { return minors_; }

 protected:
  const std::vector<Entry> &entries() const { return entries_; }
  // "\"matrix\":NAME,": the family's name as the table writes it, first in its JSON members.
  std::string matrix_json() const { return "\"matrix\":" + json_string(family()) + ","; }
  const std::vector<Slot> &slots() const { return slots_; }

  // out[0 .. outputs()) from v, the entries' residues with the symbols set.
  virtual void compute(const std::vector<u64> &v, u64 p, u64 *out) const = 0;
  // The leading k x k block of the matrix of v, row by row.
  virtual void dense_block(const std::vector<u64> &v, int k, u64 *M) const = 0;
  // The determinant of the leading k x k block by the quadratic-time route
  // that compute() does not take, and its name.
  virtual u64 other_route(const std::vector<u64> &v, int k, u64 p) const = 0;
  virtual std::string other_route_name() const = 0;
  // Squared norms of the rows and of the columns of the matrix whose entries
  // are a (|value|, 1 at a symbol).
  virtual std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const = 0;
  // By default the rows': the symmetric families.
  virtual std::vector<mpz_class> column_norms2(const std::vector<mpz_class> &a) const {
    return row_norms2(a);
  }
  // The hash's first word: above 2^32, unlike the symmetric determinant's (its order).
  virtual u64 hash_tag() const = 0;
  // Entries' residues modulo p with the symbols set to the point's coordinates.
  void set_point(std::vector<u64> &v, const u64 *point) const;

 private:
  void hash_common(Hasher &h) const;
  int m_ = 0;
  bool minors_ = false;
  i64 total_ = 0;
  mpz_class scale_ = 1;  // L
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::vector<Variable> variables_;
};

}  // namespace moddet::solve
