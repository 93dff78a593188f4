// Work arrays, their out-of-memory stop, and vector printing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "moddet.h"
#include "support/child.hpp"

namespace {

using moddet_test::run_in_child;

std::string printed(const UINT64 *v, int n) {
  auto res = run_in_child([&] { vecprint64s(v, n); });
  EXPECT_TRUE(res.exited && res.status == 0);
  return res.out;
}

TEST(Vecprint64s, Formats) {
  const UINT64 three[] = {1, 2, 3}, five[] = {5}, ones[] = {~UINT64{0}},
               big[] = {UINT64{1} << 63, 9223372036854775783u};
  EXPECT_EQ(printed(three, 3), "[1, 2, 3]");
  EXPECT_EQ(printed(five, 1), "[5]");
  EXPECT_EQ(printed(three, 0), "[]");
  EXPECT_EQ(printed(three, -4), "[]");
  EXPECT_EQ(printed(ones, 1), "[-1]");
  EXPECT_EQ(printed(big, 2), "[-9223372036854775808, 9223372036854775783]");
}

TEST(Array, GivesWritableWords) {
  UINT64 *a = array(1000);
  ASSERT_NE(a, nullptr);
  for (UINT64 i = 0; i < 1000; ++i) a[i] = i;
  EXPECT_EQ(a[999], 999u);
  std::free(a);
}

TEST(Array, OutOfMemoryStops) {
  // Counts the allocator cannot meet, one whose byte size wraps to a small
  // number, and a negative 32-bit count widened with its sign.
  const UINT64 counts[] = {UINT64{1} << 60,
                           UINT64{1} << 61,
                           (UINT64{1} << 61) + 1,
                           UINT64{1} << 63,
                           static_cast<UINT64>(static_cast<std::int64_t>(-4)),
                           ~UINT64{0}};
  for (UINT64 n : counts) {
    auto res = run_in_child([n] {
      UINT64 *a = array(n);
      std::printf("returned %p\n", static_cast<void *>(a));
    });
    EXPECT_TRUE(res.exited) << n;
    EXPECT_EQ(res.status, 1) << n;
    EXPECT_EQ(res.out, "out of memory\n") << n;
  }
}

TEST(Matrix64s, SizesAndFailure) {
  for (int n : {3, -3}) {
    UINT64 *m = matrix64s(n);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 9; ++i) m[i] = static_cast<UINT64>(i);
    EXPECT_EQ(m[8], 8u);
    std::free(m);
  }
  // Byte sizes that wrap 64 bits, and one the allocator cannot meet.
  for (int n : {INT_MAX, INT_MIN, -INT_MAX, 2000000000}) EXPECT_EQ(matrix64s(n), nullptr) << n;
}

}  // namespace
