// The dense family: any square matrix of polynomials with integer
// coefficients in any number of variables, named as the user wrote them; its
// determinant by a dense determinant at each point.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "solve/families/dense_eval.hpp"
#include "solve/families/dense_input.hpp"
#include "solve/families/problem.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

// An order-2 example in x.
inline constexpr const char kDenseExample[] = "[[x^2 + 1, 2*x - 3], [x - 1, 5]]";

// What a dense problem answers: det M; its leading minors, one output per
// order (minors64s at each point); or, for M of integers, det(xI - M) in the
// symbol x (charpoly64s once per prime, then its values at the points).
enum class DenseWhat { Determinant, Minors, Charpoly };

class Dense final : public Problem {
 public:
  // Requires the bounds of m within the plan's limits (parse_dense_family
  // checks them); for Charpoly, m without variables.
  explicit Dense(DenseMatrix m, DenseWhat what = DenseWhat::Determinant);

  const DenseMatrix &matrix() const { return *m_; }

  std::string_view family() const override { return "dense"; }
  int order() const override { return m_->order; }
  const std::vector<Variable> &variables() const override { return variables_; }
  i64 total_bound() const override { return total_; }
  int outputs() const override { return what_ == DenseWhat::Minors ? m_->order : 1; }
  mpz_class coefficient_bound() const override;
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override;
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override;
  std::string reference_name() const override;
  // For an integer matrix of order 10 or more (below it the plain route is as
  // fast, as measured): the lcm of the denominators of A^{-1} b for a random
  // b by Dixon's p-adic solve, when it saves at least one prime.
  Divided divided(u64 seed) const override;
  // When the entries fill their own degrees, the terms of the sum of the
  // rows' supports (every term of a leading minor lies in the sum of its
  // rows' supports, and such entries leave few of them out); defined in
  // dense_support.cpp.
  u64 expected_terms(u64 cap) const override;
  i64 unit_size_hint() const override;
  double rough_seconds_per_evaluation() const override;
  double seconds_per_evaluation(i64 unit_size) const override;
  u64 work_words() const override;
  u64 input_bytes() const override;
  u64 planning_bytes() const override;
  // The matrix at the check point, and a leading block of it for the minors.
  u64 reference_words() const override;
  // A leading minor of order k: about k/n of the bound's bits; its degree
  // bounds are taken as the whole table's.
  OutputSize output_size(int o) const override;
  void hash(Hasher &h) const override;
  std::string echo_text() const override;
  std::string echo_json() const override;
  std::string where_text(std::size_t) const override { return {}; }
  std::string where_json(std::size_t) const override { return {}; }

 private:
  void divide(u64 p, std::span<u64> out) const;

  // Shared with the divided problem (a copy of this one): the entries are
  // the larger part of a run's memory.
  std::shared_ptr<const DenseMatrix> m_;
  DenseWhat what_;
  mpz_class divisor_ = 1;  // the outputs are det / divisor_
  std::shared_ptr<const DenseLayout> layout_;  // of m_'s coefficients, for each prime's residues
  std::vector<Variable> variables_;
  i64 total_ = 0;
  std::size_t terms_ = 0;  // nonzero terms of all entries
  std::size_t constant_terms_ = 0;  // of them, constant
};

// parse_dense's matrix, refused when its degree bounds ask for more
// evaluations per prime than the plan holds (kMaxEvaluations).
Result<Dense> parse_dense_family(std::string_view text, DenseWhat what = DenseWhat::Determinant);

// det(xI - M) for parse_dense's M: by the characteristic polynomial modulo
// each prime for integer entries; for entries in one symbol, the determinant
// of xI - M in a second symbol (x, or t, z, lambda when the entries use x);
// refused for entries in two symbols.
Result<Dense> parse_dense_charpoly(std::string_view text);

}  // namespace moddet::solve
