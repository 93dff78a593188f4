// The Toeplitz family: T[i][j] = c(i - j + 1) on and below the diagonal and
// r(j - i + 1) above it, from the first column c1..cm and the first row
// r1..rm (c1 = r1), polynomials in any variables (integers and the symbols u,
// w among them). Determinants by detToeplitz, every leading minor by
// minorsToeplitz.
#pragma once

#include <memory>
#include <string_view>

#include "solve/families/structured.hpp"

namespace moddet::solve {

class Toeplitz final : public Structured {
 public:
  // entries: c1..cm, then r1..rm.
  using Structured::Structured;
  std::string_view family() const override { return "toeplitz"; }
  std::string echo_text() const override;
  std::string echo_json() const override;

 private:
  void compute(const std::vector<u64> &v, u64 p, u64 *out) const override;
  void dense_block(const std::vector<u64> &v, int k, u64 *M) const override;
  u64 other_route(const std::vector<u64> &v, int k, u64 p) const override;
  std::string other_route_name() const override {
    return minors() ? "the Toeplitz recurrence" : "the Toeplitz minors recurrence";
  }
  std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const override;
  std::vector<mpz_class> column_norms2(const std::vector<mpz_class> &a) const override;
  u64 hash_tag() const override { return 0x7a74696c70656f74u; }  // "toeplitz"
};

// "c1, ..., cm; r1, ..., rm": two lists as the symmetric family's generator,
// of the same length, separated by one ';', with c1 = r1.
Result<std::shared_ptr<const Problem>> parse_toeplitz(std::string_view text, bool minors);
// The same from the two lists' tokens, one entry each.
Result<std::shared_ptr<const Problem>> toeplitz_of(std::span<const std::vector<std::string>> lists, bool minors);
// The problem of the column and the row read by either; checks them.
Result<std::shared_ptr<const Problem>> make_toeplitz(EntryInput lists, bool minors);

}  // namespace moddet::solve
