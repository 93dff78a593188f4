#include "solve/interpolation/scheme.hpp"

#include <algorithm>
#include <cassert>

#include "moddet.h"
#include "solve/families/problem.hpp"
#include "solve/base/limits.hpp"
#include "solve/interpolation/lower_set.hpp"

namespace moddet::solve {

namespace {

// The points x_k = k + 1 on every axis (a variable is never set to 0, so its
// position stays visible) and the evaluations' exponents, which are also the
// coefficients' monomials at the same indices.
class NodeGrid : public Scheme {
 public:
  // evals: the exponents of every evaluation, dimension of them each.
  NodeGrid(std::size_t dimension, i64 top, std::vector<int> evals)
      : dimension_(dimension), evals_(std::move(evals)) {
    if (dimension_ > 0)
      for (i64 k = 0; k <= top; ++k) x_.push_back(static_cast<u64>(k + 1));
    size_ = dimension_ == 0 ? 1 : static_cast<i64>(evals_.size() / dimension_);
  }

  std::size_t dimension() const override { return dimension_; }
  i64 size() const override { return size_; }
  u64 top_point() const override { return x_.size(); }

  void points(u64 p, i64 first, i64 count, std::span<u64> out) const override {
    assert(first >= 0 && first + count <= size());
    for (i64 k = 0; k < count; ++k) {
      const int *e = evals_.data() + static_cast<std::size_t>(first + k) * dimension_;
      u64 *at = out.data() + static_cast<std::size_t>(k) * dimension_;
      for (std::size_t v = 0; v < dimension_; ++v) at[v] = x_[static_cast<std::size_t>(e[v])] % p;
    }
  }

  void exponents(i64 index, std::span<int> out) const override {
    const int *e = evals_.data() + static_cast<std::size_t>(index) * dimension_;
    std::copy(e, e + dimension_, out.begin());
  }

  // The words runs have always hashed: the points, then the exponents, two
  // variables to a word (so that runs of up to two keep their hash).
  void hash(Hasher &h) const override {
    h.add(x_.size());
    h.add(x_);
    h.add(static_cast<u64>(size_));
    const std::size_t words = std::max<std::size_t>(1, (dimension_ + 1) / 2);
    for (i64 k = 0; k < size_; ++k)
      for (std::size_t w = 0; w < words; ++w) {
        auto at = [&](std::size_t v) {
          return v < dimension_ ? evals_[static_cast<std::size_t>(k) * dimension_ + v] : 0;
        };
        h.add((static_cast<u64>(at(2 * w)) << 32) | static_cast<std::uint32_t>(at(2 * w + 1)));
      }
  }

 protected:
  const std::vector<u64> &x() const { return x_; }

 private:
  std::size_t dimension_;
  i64 size_;
  std::vector<u64> x_;
  std::vector<int> evals_;
};

// No variable: one evaluation, its value the coefficient.
class Constant final : public NodeGrid {
 public:
  Constant() : NodeGrid(0, 0, {}) {}
  std::string_view name() const override { return "lower set"; }  // of one point
  void reconstruct(u64, std::span<u64>, Parallel *) const override {}
};

// One variable: Newton's form on x_0 .. x_d.
class Newton final : public NodeGrid {
 public:
  explicit Newton(i64 d) : NodeGrid(1, d, line(d)) {}
  std::string_view name() const override { return "lower set"; }  // of one axis
  // interpTree64s: NewtonInverses with NewtonInterp4's coefficients, faster for many points.
  void reconstruct(u64 p, std::span<u64> c, Parallel *) const override {
    interpTree64s(x().data(), c.data(), static_cast<i64>(x().size()), c.data(), p);
  }

 private:
  static std::vector<int> line(i64 d) {
    std::vector<int> e;
    for (i64 k = 0; k <= d; ++k) e.push_back(static_cast<int>(k));
    return e;
  }
};

// Two variables on the rectangle of their bounds, column by column (index
// i + j (du + 1)), as interp2varTree64s takes the values.
class Rectangle final : public NodeGrid {
 public:
  Rectangle(i64 du, i64 dw) : NodeGrid(2, std::max(du, dw), cells(du, dw)), du_(du), dw_(dw) {}
  std::string_view name() const override { return "rectangular"; }
  void reconstruct(u64 p, std::span<u64> c, Parallel *) const override {
    interp2varTree64s(du_, dw_, x().data(), c.data(), p);
  }

 private:
  static std::vector<int> cells(i64 du, i64 dw) {
    std::vector<int> e;
    for (i64 j = 0; j <= dw; ++j)
      for (i64 i = 0; i <= du; ++i) e.insert(e.end(), {static_cast<int>(i), static_cast<int>(j)});
    return e;
  }
  i64 du_, dw_;
};

// Two variables on the lower set i <= du, j <= dw, i + j <= D.
class LowerSet final : public NodeGrid {
 public:
  LowerSet(i64 du, i64 dw, i64 D) : NodeGrid(2, std::max(du, dw), lower_set_elements({du, dw}, D)), du_(du), dw_(dw), D_(D) {}
  std::string_view name() const override { return "lower set"; }
  void reconstruct(u64 p, std::span<u64> c, Parallel *par) const override {
    interpolate_lower_set(du_, dw_, D_, x(), c, p, par);
  }

 private:
  i64 du_, dw_, D_;
};

// Three or more variables on their lower set, one axis after another.
class LowerSetMany final : public NodeGrid {
 public:
  explicit LowerSetMany(LowerSetK set) : NodeGrid(set.dimension(), set.top(), set.set()), set_(std::move(set)) {}
  std::string_view name() const override { return "lower set"; }
  void reconstruct(u64 p, std::span<u64> c, Parallel *par) const override { set_.interpolate(x(), c, p, par); }

 private:
  LowerSetK set_;
};

}  // namespace

u64 exponent_bytes(const Scheme &s) { return std::max<u64>(2, s.dimension()) * sizeof(int); }

std::shared_ptr<const Scheme> dense_scheme(const BlackBox &box, Grid grid) {
  const std::vector<Variable> &vars = box.variables();
  switch (vars.size()) {
    case 0: return std::make_shared<Constant>();
    case 1: return std::make_shared<Newton>(vars[0].bound);
    default: break;
  }
  if (vars.size() == 2) {
    if (grid == Grid::Rectangular) return std::make_shared<Rectangle>(vars[0].bound, vars[1].bound);
    return std::make_shared<LowerSet>(vars[0].bound, vars[1].bound, box.total_bound());
  }
  // More variables take the lower set whatever the grid: its rectangle is
  // the set of a total bound that no output can pass. The families refuse a
  // set of more than kMaxEvaluations points before a plan asks for it.
  std::vector<i64> bounds;
  for (const Variable &v : vars) bounds.push_back(v.bound);
  LowerSetK set(std::move(bounds), box.total_bound(), kMaxEvaluations);
  assert(set.size() > 0);
  return std::make_shared<LowerSetMany>(std::move(set));
}

}  // namespace moddet::solve
