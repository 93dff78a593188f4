// Montgomery's simultaneous inversion across the lanes of a batch: the
// batched kernels invert all of a step's pivots with one inversion.
#pragma once

#include <cstddef>

#include "arith/word.hpp"

namespace moddet::detail {

// Montgomery's simultaneous inversion of v[l] for the lanes with live[l] != 0,
// in two halves so that the one inversion can run beside other work:
// product() returns the product of the live v, finish() takes its inverse and
// leaves inv[l] = 1 / v[l]. With a[l] the product of the earlier live v,
// 1/v[l] = a[l] / (a[l] v[l]). The lanes l = j mod 4 form four chains of
// products that run side by side (each product waits for the one before it in
// its chain). Requires lanes a multiple of 4, every live v[l] non-zero, p
// prime; v, live and before unchanged between the two halves.
struct LaneInverse {
  u64 acc[4], a01, a23;
  u64 product(const u64 *v, const u64 *live, u64 *before, std::size_t lanes, const RECIP &rc) noexcept {
    for (u64 &a : acc) a = 1;
    for (std::size_t l = 0; l < lanes; l += 4)
      for (std::size_t j = 0; j < 4; ++j)
        if (live[l + j] != 0) {
          before[l + j] = acc[j];
          acc[j] = mulrec(acc[j], v[l + j], rc);
        }
    a01 = mulrec(acc[0], acc[1], rc);
    a23 = mulrec(acc[2], acc[3], rc);
    return mulrec(a01, a23, rc);
  }
  void finish(u64 r, const u64 *v, const u64 *live, const u64 *before, u64 *inv, std::size_t lanes,
              const RECIP &rc) const noexcept {
    const u64 r01 = mulrec(r, a23, rc), r23 = mulrec(r, a01, rc);  // 1 / a01, 1 / a23
    u64 rest[4] = {mulrec(r01, acc[1], rc), mulrec(r01, acc[0], rc), mulrec(r23, acc[3], rc),
                   mulrec(r23, acc[2], rc)};  // 1 / acc[j]
    for (std::size_t l = lanes; l > 0;) {
      l -= 4;
      for (std::size_t j = 4; j-- > 0;)
        if (live[l + j] != 0) {
          inv[l + j] = mulrec(rest[j], before[l + j], rc);
          rest[j] = mulrec(rest[j], v[l + j], rc);
        }
    }
  }
};

inline void invert_live(const u64 *v, const u64 *live, u64 *inv, u64 *before, std::size_t lanes,
                        const RECIP &rc, u64 p) noexcept {
  LaneInverse li;
  const u64 r = inv_mod(li.product(v, live, before, lanes, rc), p);
  li.finish(r, v, live, before, inv, lanes, rc);
}

}  // namespace moddet::detail
