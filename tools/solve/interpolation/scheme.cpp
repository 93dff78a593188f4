#include "solve/interpolation/scheme.hpp"

#include <algorithm>
#include <cassert>

#include "moddet.h"
#include "solve/families/problem.hpp"
#include "solve/interpolation/lower_set.hpp"

namespace moddet::solve {

namespace {

// The points x_k = k + 1 on every axis (a variable is never set to 0, so its
// position stays visible) and the evaluations' exponents, which are also the
// coefficients' monomials at the same indices.
class NodeGrid : public Scheme {
 public:
  NodeGrid(std::size_t dimension, i64 top, std::vector<Exponents> evals)
      : dimension_(dimension), evals_(std::move(evals)) {
    if (dimension_ > 0)
      for (i64 k = 0; k <= top; ++k) x_.push_back(static_cast<u64>(k + 1));
  }

  std::size_t dimension() const override { return dimension_; }
  i64 size() const override { return static_cast<i64>(evals_.size()); }
  u64 top_point() const override { return x_.size(); }

  void points(u64 p, i64 first, i64 count, std::span<u64> out) const override {
    assert(first >= 0 && first + count <= size());
    for (i64 k = 0; k < count; ++k) {
      const Exponents e = evals_[static_cast<std::size_t>(first + k)];
      u64 *at = out.data() + static_cast<std::size_t>(k) * dimension_;
      if (dimension_ >= 1) at[0] = x_[static_cast<std::size_t>(e.i)] % p;
      if (dimension_ >= 2) at[1] = x_[static_cast<std::size_t>(e.j)] % p;
    }
  }

  void exponents(i64 index, std::span<int> out) const override {
    const Exponents e = evals_[static_cast<std::size_t>(index)];
    if (dimension_ >= 1) out[0] = e.i;
    if (dimension_ >= 2) out[1] = e.j;
  }

  // The words runs have always hashed: the points, then the exponents.
  void hash(Hasher &h) const override {
    h.add(x_.size());
    h.add(x_);
    h.add(evals_.size());
    for (const Exponents &e : evals_) h.add((static_cast<u64>(e.i) << 32) | static_cast<std::uint32_t>(e.j));
  }

 protected:
  const std::vector<u64> &x() const { return x_; }

 private:
  std::size_t dimension_;
  std::vector<u64> x_;
  std::vector<Exponents> evals_;
};

// No variable: one evaluation, its value the coefficient.
class Constant final : public NodeGrid {
 public:
  Constant() : NodeGrid(0, 0, {{0, 0}}) {}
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
  static std::vector<Exponents> line(i64 d) {
    std::vector<Exponents> e;
    for (i64 k = 0; k <= d; ++k) e.push_back({static_cast<int>(k), 0});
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
  static std::vector<Exponents> cells(i64 du, i64 dw) {
    std::vector<Exponents> e;
    for (i64 j = 0; j <= dw; ++j)
      for (i64 i = 0; i <= du; ++i) e.push_back({static_cast<int>(i), static_cast<int>(j)});
    return e;
  }
  i64 du_, dw_;
};

// Two variables on the lower set i <= du, j <= dw, i + j <= D.
class LowerSet final : public NodeGrid {
 public:
  LowerSet(i64 du, i64 dw, i64 D) : NodeGrid(2, std::max(du, dw), lower_set(du, dw, D)), du_(du), dw_(dw), D_(D) {}
  std::string_view name() const override { return "lower set"; }
  void reconstruct(u64 p, std::span<u64> c, Parallel *par) const override {
    interpolate_lower_set(du_, dw_, D_, x(), c, p, par);
  }

 private:
  i64 du_, dw_, D_;
};

}  // namespace

std::shared_ptr<const Scheme> dense_scheme(const BlackBox &box, Grid grid) {
  const std::vector<Variable> &vars = box.variables();
  switch (vars.size()) {
    case 0: return std::make_shared<Constant>();
    case 1: return std::make_shared<Newton>(vars[0].bound);
    default: break;
  }
  // The families hold at most two variables; a scheme of more is the seam here.
  assert(vars.size() == 2);
  if (grid == Grid::Rectangular) return std::make_shared<Rectangle>(vars[0].bound, vars[1].bound);
  return std::make_shared<LowerSet>(vars[0].bound, vars[1].bound, box.total_bound());
}

}  // namespace moddet::solve
