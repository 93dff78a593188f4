// The dense family: any square matrix of polynomials with integer
// coefficients in at most two variables, named as the user wrote them; its
// determinant by a dense determinant at each point.
#pragma once

#include <string_view>
#include <vector>

#include "solve/families/dense_eval.hpp"
#include "solve/families/dense_input.hpp"
#include "solve/families/problem.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

// An order-2 example in x.
inline constexpr const char kDenseExample[] = "[[x^2 + 1, 2*x - 3], [x - 1, 5]]";

class Dense final : public Problem {
 public:
  // Requires the bounds of m within the plan's limits (parse_dense_family checks them).
  explicit Dense(DenseMatrix m);

  const DenseMatrix &matrix() const { return m_; }

  std::string_view family() const override { return "dense"; }
  int order() const override { return m_.order; }
  const std::vector<Variable> &variables() const override { return variables_; }
  i64 total_bound() const override { return total_; }
  int outputs() const override { return 1; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override { return "determinant by elimination"; }
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  u64 work_words() const override;
  u64 input_bytes() const override;
  void hash(Hasher &h) const override;
  std::string echo_text() const override;
  std::string echo_json() const override;
  std::string where_text(std::size_t) const override { return {}; }
  std::string where_json(std::size_t) const override { return {}; }

 private:
  DenseMatrix m_;
  DenseLayout layout_;  // of m_'s coefficients, for each prime's residues
  std::vector<Variable> variables_;
  i64 total_ = 0;
  std::size_t terms_ = 0;  // nonzero terms of all entries
};

// parse_dense's matrix, refused when its degree bounds ask for more
// evaluations per prime than the plan holds (kMaxEvaluations).
Result<Dense> parse_dense_family(std::string_view text);

}  // namespace moddet::solve
