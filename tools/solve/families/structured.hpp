// What the structured families share (symmetric Toeplitz, Toeplitz, Hankel): a list of entries, each a
// polynomial in the problem's variables, and one or every leading minor per point. A family says how its entries
// make the matrix, which library routine computes its outputs, and which independent route the certificate
// takes.
#pragma once

#include <functional>
#include <string>
#include <utility>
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
  // A variable: its name, the entries that hold it, its degree bound, and
  // where it sits when it is those entries alone (else empty).
  struct Slot {
    std::string name;
    std::vector<std::size_t> at;
    i64 bound;
    std::string where_text, where_json;
  };

  // The order, the entries (their polynomials numbered as the slots), one slot
  // per variable in the order of their names, and the bound on the total
  // degree. Public for the families' inherited constructors (the class is
  // abstract).
  Structured(int m, std::vector<Entry> entries, std::vector<Slot> slots, i64 total, bool minors);

  int order() const override { return m_; }
  const std::vector<Variable> &variables() const override { return variables_; }
  i64 total_bound() const override { return total_; }
  // Every leading minor with minors, else the determinant alone.
  int outputs() const override { return minors_ ? m_ : 1; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override;
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  // The minors' work arrays; a determinant's few vectors of order m (measured:
  // about 40 KiB a thread at order 1000).
  u64 work_words() const override { return (minors_ ? 16 : 4) * static_cast<u64>(m_) + entries_.size(); }
  // A dense block of the largest order checked up to kDenseReferenceOrder.
  u64 reference_words() const override;
  // The minor of order k: about k/m of the bound's bits (Hadamard's bound of
  // k rows), total degree at most k (an entry is of degree one at most).
  OutputSize output_size(int o) const override;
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
  // are a (each entry's torus_bounds()).
  virtual std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const = 0;
  // By default the rows': the symmetric families.
  virtual std::vector<mpz_class> column_norms2(const std::vector<mpz_class> &a) const {
    return row_norms2(a);
  }
  // The hash's first word: above 2^32, unlike the symmetric determinant's (its order).
  virtual u64 hash_tag() const = 0;
  // The words of the entries' polynomials, for the hash of an input that is
  // more than integers and the symbols u, w (symbols_only() is false).
  void hash_polynomials(Hasher &h) const;
  bool symbols_only() const { return symbols_only_; }

 private:
  void hash_common(Hasher &h) const;
  int m_ = 0;
  bool minors_ = false;
  bool symbols_only_ = true;
  i64 total_ = 0;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::vector<Variable> variables_;
};

// Whether entry k of a family's list sits in row `line` (or column, with
// column) of its order-m matrix; and the words for a variable that is entry k
// alone (where_text, where_json).
using Holds = std::function<bool(std::size_t k, int line, bool column)>;
using Where = std::function<std::pair<std::string, std::string>(std::size_t k)>;

// The slots of the variables named `names` that the entries' polynomials
// hold, and the total bound: a variable's degree in a minor is at most the sum
// over its rows of the largest degree in the row (each term takes one entry
// of every row), and the same over the columns; the total degree at most the
// order times the largest total degree of an entry, and the sum of the
// variables' bounds.
std::pair<std::vector<Structured::Slot>, i64> structured_slots(int m, const std::vector<Entry> &e,
                                                                const std::vector<std::string> &names,
                                                                const Holds &holds, const Where &where);

}  // namespace moddet::solve
