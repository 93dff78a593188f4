// An interpolation scheme: the points a prime is evaluated at, and the way back
// from one output's values there to its coefficients modulo that prime. The
// plan holds one; the families see only its points. A scheme of k variables
// hands out points of k coordinates, whatever k is.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "solve/base/hash.hpp"
#include "solve/base/parallel.hpp"
#include "solve/interpolation/exponents.hpp"

namespace moddet::solve {

class BlackBox;

// Which points two variables take; one variable or none has one scheme.
enum class Grid { LowerSet, Rectangular };

class Scheme {
 public:
  virtual ~Scheme() = default;

  // Its name for the plan's lines ("lower set").
  virtual std::string_view name() const = 0;
  // Coordinates per point: the problem's variables.
  virtual std::size_t dimension() const = 0;
  // Evaluations per prime, which is also the number of coefficients per output.
  virtual i64 size() const = 0;
  // out[k * dimension() + v] <- coordinate v of evaluation first + k modulo p,
  // 0 <= k < count. Requires first + count <= size().
  virtual void points(u64 p, i64 first, i64 count, std::span<u64> out) const = 0;
  // out[v] <- the exponent in variable v of coefficient index, for
  // 0 <= index < size(); out holds dimension() of them.
  virtual void exponents(i64 index, std::span<int> out) const = 0;
  // Every coordinate of every point is at most this (0 without variables):
  // the certificate's point of a modular run lies above it.
  virtual u64 top_point() const = 0;
  // values[k] (output at evaluation k modulo p) <- the coefficient at index k,
  // in place. Pieces may run on par; the result is the same either way.
  virtual void reconstruct(u64 p, std::span<u64> values, Parallel *par) const = 0;
  // Everything that changes the points or the order of the coefficients.
  virtual void hash(Hasher &h) const = 0;
};

// The bytes a scheme keeps per evaluation for its exponents.
u64 exponent_bytes(const Scheme &s);

// The dense scheme of a problem's variables and degree bounds: the points
// x_k = k + 1 in every coordinate; Newton in one variable, the lower set of the
// total bound or the rectangle of the bounds (grid) in two.
std::shared_ptr<const Scheme> dense_scheme(const BlackBox &box, Grid grid);

}  // namespace moddet::solve
