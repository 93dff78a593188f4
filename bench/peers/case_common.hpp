// Pieces the case families share: input seeds and a FLINT matrix holder.
#pragma once

#include <flint/nmod_mat.h>

#include <string>

#include "harness.hpp"

namespace peers {

// Inputs depend on the seed, the family's basis and the case label only, so a
// filtered run times the same inputs as a full one.
inline u64 case_seed(const Options &opt, const std::string &label, u64 basis) {
  u64 h = basis;
  for (unsigned char ch : label) h = (h ^ ch) * 0x100000001b3ull;
  return opt.seed ^ h;
}

// An n x n nmod_mat_t owned for a scope.
class FlintMat {
 public:
  FlintMat(long n, u64 p) { nmod_mat_init(m_, n, n, p); }
  ~FlintMat() { nmod_mat_clear(m_); }
  FlintMat(const FlintMat &) = delete;
  FlintMat &operator=(const FlintMat &) = delete;
  nmod_mat_struct *get() { return m_; }

 private:
  nmod_mat_t m_;
};

}  // namespace peers
