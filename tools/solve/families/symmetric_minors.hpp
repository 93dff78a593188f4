// Every leading minor of the symmetric Toeplitz family's matrix, by
// minorsSymmetricToeplitz; the input, symbols and degree bounds are the
// family's (a leading block meets no more of a symbol's entries).
#pragma once

#include "solve/families/structured.hpp"
#include "solve/families/symmetric_toeplitz.hpp"

namespace moddet::solve {

class SymmetricMinors final : public Structured {
 public:
  explicit SymmetricMinors(const SymmetricToeplitz &t);
  std::string_view family() const override { return "symmetric-toeplitz"; }
  std::string echo_text() const override { return "leading minors of " + whole_.echo_text(); }
  std::string echo_json() const override { return "\"matrix\":\"symmetric-toeplitz\"," + whole_.echo_json(); }

 private:
  void compute(const std::vector<u64> &v, u64 p, u64 *out) const override;
  void dense_block(const std::vector<u64> &v, int k, u64 *M) const override;
  u64 other_route(const std::vector<u64> &v, int k, u64 p) const override;
  std::string other_route_name() const override { return "the symmetric Toeplitz recurrence"; }
  std::vector<mpz_class> row_norms2(const std::vector<mpz_class> &a) const override;
  u64 hash_tag() const override { return 0x73726f6e696d7473u; }  // "stminors"
  SymmetricToeplitz whole_;
};

}  // namespace moddet::solve
