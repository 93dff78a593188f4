// Work split into independent pieces that whatever threads are at hand run:
// the reconstruction's loops over rows, columns, outputs and coefficients.
#pragma once

#include <functional>

#include "solve/base/modular.hpp"

namespace moddet::solve {

using Body = std::function<void(i64 begin, i64 end)>;

class Parallel {
 public:
  virtual ~Parallel() = default;
  // Runs body over consecutive ranges that cover [0, n) once, on this thread
  // and any that join in; returns when all are done. Pieces run in any order
  // and at once, so body must touch nothing another range touches.
  virtual void run(i64 n, const Body &body) = 0;
};

// par->run(n, body), or body(0, n) on this thread without one.
inline void for_ranges(Parallel *par, i64 n, const Body &body) {
  if (n <= 0) return;
  if (par == nullptr || n == 1)
    body(0, n);
  else
    par->run(n, body);
}

}  // namespace moddet::solve
