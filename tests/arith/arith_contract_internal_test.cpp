// Broken preconditions stop with their condition named, in the builds that
// check them (debug and sanitizer builds); release builds skip this test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "arch/simd.hpp"
#include "arith/recip2.hpp"
#include "support/child.hpp"

namespace {

using namespace moddet::detail;

TEST(Contract, BrokenPreconditionAbortsNamingIt) {
  if (!MODDET_CONTRACTS_CHECKED) GTEST_SKIP() << "preconditions are not checked in this build";
  const u64 p = (u64{1} << 61) - 1;
  const RECIP R1 = make_recip1(p);
  const u64 D[2] = {5, 3};  // D = 3 * 2^64 + 5
  const RECIP R2 = recip2(D);
  struct Case {
    const char *what;
    // Matched as literal text in the child's output, so rewording a condition where it is checked
    // means changing its row here too.
    const char *cond;  // part of the condition the message names
    std::function<void()> call;
  };
  // Volatile results keep the calls.
  [[maybe_unused]] static volatile u64 sink;
  const Case cases[] = {
      {"add_mod past 2p", "2 * static_cast<u128>(p)", [&] { sink = add_mod(p, p, p); }},
      {"sub_mod p above 2^63", "p >> 63 == 0", [&] { sink = sub_mod(1, 0, u64{1} << 63); }},
      {"div_2by1 quotient overflows", "hi < d",
       [&] {
         // The high word equals the divisor: 7 * 2^64 / 7 is 2^64, one more than q can hold.
         u64 q, r;
         div_2by1(7, 0, 7, q, r);
         sink = q + r;
       }},
      {"mulrec by b >= d", "b < (R.d0 >> R.shift)", [&] { sink = mulrec(3, p, R1); }},
      {"reduce_2by1 high word >= d", "u1 < R.d0", [&] { sink = reduce_2by1(R1.d0, 0, R1); }},
      {"divrem_3by2 high part >= d", "u < d",
       [&] { sink = lo_word(rem_3by2(divisor(R2), 0, R2.v, divisor(R2))); }},
      {"mulrem_2x2 product >= D 2^128", "hi <", [&] { sink = lo_word(mulrem_2x2(~u128{0}, ~u128{0}, R2)); }},
      {"divrem_4by2 top half >= D", "make_u128(a.w[3], a.w[2])",
       [&] {
         // Words run from low to high, so the top half is 3 * 2^64 + 5 = D and the quotient would
         // be 2^128, one past what q1 and q0 can hold.
         u64 q1, q0;
         sink = lo_word(divrem_4by2(Quad{{0, 0, 5, 3}}, R2, q1, q0));
       }},
      {"scale_2pow104 x >= p", "x < p", [&] { sink = scale_2pow104(p, p).r; }},
  };
  for (const Case &c : cases) {
    // Each call gets a child of its own, since a call that stops as expected ends its process and
    // would take the remaining rows with it.
    const auto res = moddet_test::run_in_child([&] {
      // Must come before the call, which is not expected to return; descriptor 2 then goes where
      // res.out is read from.
      dup2(1, 2);  // the message goes to stderr
      c.call();
    });
    EXPECT_FALSE(res.exited) << c.what << ": returned, output " << res.out;
    EXPECT_NE(res.out.find("moddet: precondition"), std::string::npos) << c.what << ": " << res.out;
    EXPECT_NE(res.out.find(c.cond), std::string::npos) << c.what << ": " << res.out;
  }
}

}  // namespace
