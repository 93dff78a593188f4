// The symmetric Toeplitz family: the order-m matrix T[i][j] = t(|i - j| + 1)
// of a generator vector of polynomials in any variables (exact integers and
// the symbols u, w among them); its determinant by the batched Bareiss
// recurrence, or every leading minor by minorsSymmetricToeplitz. Parsing is
// pure (it never prints and never exits), so the program, its fuzz target and
// the Python module share it.
#pragma once

#include <string_view>
#include <vector>

#include "solve/base/status.hpp"
#include "solve/families/structured.hpp"

namespace moddet::solve {

// Order 10 in u and w.
inline constexpr const char kExample[] = "4,2,0,1,3,0,u,1,w,2";

// A symbol u or w that is one entry alone, as the family's first input had them.
struct Symbol {
  char name;     // 'u' or 'w'
  int position;  // counted from 1
  i64 bound;     // bound on the degree in this symbol
};

class SymmetricToeplitz final : public Structured {
 public:
  // The generator t (1 to kMaxOrder entries) of integers and symbols, and its
  // symbols (u before w, each at the position of an entry that is that
  // symbol, with its degree bound); the entries' polynomials follow.
  SymmetricToeplitz(std::vector<Entry> t, std::vector<Symbol> symbols, bool minors);
  // The generator of polynomials in the slots' variables, as make_symmetric_toeplitz finds them.
  SymmetricToeplitz(std::vector<Entry> t, std::vector<Slot> slots, i64 total, bool minors);

  const std::vector<Entry> &generator() const { return entries(); }
  const std::vector<Symbol> &symbols() const { return symbols_; }

  std::string_view family() const override { return "symmetric-toeplitz"; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override;
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  u64 work_words() const override;
  // The determinant by Bareiss's route takes the generator alone.
  u64 reference_words() const override { return minors() ? Structured::reference_words() : 0; }
  void hash(Hasher &h) const override;
  std::string echo_text() const override;
  std::string echo_json() const override;

 private:
  void compute(const std::vector<u64> &v, u64 p, u64 *out) const override;
  void dense_block(const std::vector<u64> &v, int k, u64 *M) const override;
  u64 other_route(const std::vector<u64> &v, int k, u64 p) const override;
  std::string other_route_name() const override { return "the symmetric Toeplitz recurrence"; }
  std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const override;
  u64 hash_tag() const override { return 0x73726f6e696d7473u; }  // "stminors"
  std::vector<Symbol> symbols_;
};

// Entries separated by commas and/or blanks (spaces, tabs, CR, LF), each a
// polynomial as the dense family's entries. Messages quote at most a short
// prefix of a long token.
Result<SymmetricToeplitz> parse_symmetric_toeplitz(std::string_view text, bool minors = false);
// The same from the entries' tokens, one each, with the same messages.
Result<SymmetricToeplitz> symmetric_toeplitz_of(std::span<const std::string> tokens, bool minors);
// The problem of a generator read by either.
SymmetricToeplitz make_symmetric_toeplitz(EntryInput t, bool minors);

}  // namespace moddet::solve
