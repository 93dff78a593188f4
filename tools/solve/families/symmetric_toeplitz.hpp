// The symmetric Toeplitz family: the order-m matrix T[i][j] = t(|i - j| + 1)
// of a generator vector of exact integers and up to two symbols u and w, each
// filling every entry of its diagonals. Parsing is pure (it never prints and
// never exits), so the program, its fuzz target and the Python module share it.
#pragma once

#include <string_view>
#include <vector>

#include "solve/families/entries.hpp"
#include "solve/families/problem.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

// Order 10 in u and w.
inline constexpr const char kExample[] = "4,2,0,1,3,0,u,1,w,2";

struct Symbol {
  char name;     // 'u' or 'w'
  int position;  // counted from 1
  i64 bound;     // bound on the degree in this symbol
};

class SymmetricToeplitz final : public Problem {
 public:
  std::vector<Entry> t;         // 1 to kMaxOrder entries
  std::vector<Symbol> symbols;  // 0, 1 or 2, u before w
  i64 total = 0;                // bound on the total degree; 0 without symbols

  std::string_view family() const override { return "symmetric-toeplitz"; }
  int order() const override { return static_cast<int>(t.size()); }
  const std::vector<Variable> &variables() const override { return variables_; }
  i64 total_bound() const override { return total; }
  int outputs() const override { return 1; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override { return "determinant"; }
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  u64 work_words() const override { return 6 * static_cast<u64>(order()); }
  void hash(Hasher &h) const override;
  std::string echo_text() const override;
  std::string echo_json() const override;
  std::string where_text(std::size_t variable) const override;
  std::string where_json(std::size_t variable) const override;

  // The variables from the symbols; after any change to them.
  void name_variables();

 private:
  std::vector<Variable> variables_;
};

// Entries separated by commas and/or blanks (spaces, tabs, CR, LF): integers of
// any size and sign, and the symbols u and w at most once each. Messages quote
// at most a short prefix of a long token.
Result<SymmetricToeplitz> parse_symmetric_toeplitz(std::string_view text);

}  // namespace moddet::solve
