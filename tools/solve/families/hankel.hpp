// The Hankel family: H[i][j] = h(i + j - 1) of a sequence h1..h(2m-1) of
// polynomials in any variables (integers and the symbols u, w among them). Determinants by detHankel, every leading minor (the Hankel
// transform of the sequence) by minorsHankel.
#pragma once

#include <memory>
#include <string_view>

#include "solve/families/structured.hpp"

namespace moddet::solve {

class Hankel final : public Structured {
 public:
  using Structured::Structured;
  std::string_view family() const override { return "hankel"; }
  std::string echo_text() const override;
  std::string echo_json() const override;

 private:
  void compute(const std::vector<u64> &v, u64 p, u64 *out) const override;
  void dense_block(const std::vector<u64> &v, int k, u64 *M) const override;
  u64 other_route(const std::vector<u64> &v, int k, u64 p) const override;
  std::string other_route_name() const override { return "the Toeplitz minors recurrence (rows reversed)"; }
  std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const override;
  u64 hash_tag() const override { return 0x6c656b6e6168u; }  // "hankel"
};

// h1, ..., hc as the symmetric family's generator: an odd count c = 2m - 1;
// with minors any count, the orders going up to ceil(c / 2).
Result<std::shared_ptr<const Problem>> parse_hankel(std::string_view text, bool minors);
// The same from the entries' tokens, one each.
Result<std::shared_ptr<const Problem>> hankel_of(std::span<const std::string> tokens, bool minors);
// The problem of a sequence read by either; checks it.
Result<std::shared_ptr<const Problem>> make_hankel(EntryInput sequence, bool minors);

}  // namespace moddet::solve
