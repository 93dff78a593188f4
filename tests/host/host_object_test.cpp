// Host-object probes, findindex and the data-block printer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_fixture.hpp"
#include "moddet.h"
#include "support/child.hpp"

namespace {

using host_test::HostObject;
using host_test::kArray;
using host_test::kHighBits;
using host_test::kList;
using host_test::kPoly;
using host_test::word_of;

// Checks what the library reads from a host object: ID, LENGTH and ISPOLY take the tag from bits
// 32..37 and the length from the low 32 bits of the header word. findindex is checked on plain
// word arrays, with no host object. The printer tests call test() through run_in_child, since it
// writes to stdout and ends the process on a tag it rejects; the parent then compares exit status
// and captured text.
struct ProbeCase {
  unsigned tag;
  std::uint32_t length;
  std::uint64_t high;
  int id, len, ispoly;
};

TEST(HostProbes, TagLengthAndPolyIgnoreTheOtherBits) {
  const ProbeCase cases[] = {
      {kPoly, 5, 0, 17, 5, 1},
      {kPoly, 5, kHighBits, 17, 5, 1},
      {kList, 3, 0, 32, 3, 0},
      {kList, 0, kHighBits, 32, 0, 0},
      {kArray, 12, kHighBits, 40, 12, 0},
      {kArray, 0x7fffffffu, kHighBits, 40, 0x7fffffff, 0},
      // A length field with its top bit set reads as a negative int.
      {kArray, 0xffffffffu, 0, 40, -1, 0},
      {kArray, 0x80000000u, kHighBits, 40, INT32_MIN, 0},
      {0, 0, kHighBits, 0, 0, 0},
      {63, 1, kHighBits, 63, 1, 0},
      {16, 1, 0, 16, 1, 0},
      {18, 1, kHighBits, 18, 1, 0},
      // 17 in the ignored bits above the tag is not a polynomial.
      {0, 9, std::uint64_t{17} << 38, 0, 9, 0},
  };
  for (const auto &c : cases) {
    // The block stays three words whatever length the header claims, even 0x7fffffff, so these
    // probes must work from the header word alone.
    HostObject o(c.tag, c.length, {1, 2, 3}, c.high);
    SCOPED_TRACE(::testing::Message() << "header word 0x" << std::hex << o.obj[0]);
    EXPECT_EQ(ID(o.ptr()), c.id);
    EXPECT_EQ(LENGTH(o.ptr()), c.len);
    EXPECT_EQ(ISPOLY(o.ptr()), c.ispoly);
  }
}

// A miss returns n itself, so callers detect absence by comparing the result with n. A zero or
// negative n comes back unchanged, which is why -5 yields -5.
TEST(HostProbes, FindIndex) {
  const std::vector<UINT64> a = {7, ~UINT64{0}, 42, std::uint64_t{1} << 63, 42, 7, 0};
  const int n = static_cast<int>(a.size());
  struct Case {
    UINT64 w;
    int n, want;
  } cases[] = {
      {7, n, 0},
      {42, n, 2},  // first of several equal words
      {~UINT64{0}, n, 1},
      {std::uint64_t{1} << 63, n, 3},
      {0, n, 6},
      {5, n, n},                              // absent
      {42, 2, 2},                             // present only past n
      {(std::uint64_t{1} << 32) | 42, n, n},  // whole-word comparison
      {7, 0, 0},
      {7, -1, -1},
      {7, -5, -5},
      {7, INT32_MIN, INT32_MIN},
  };
  for (const auto &c : cases) EXPECT_EQ(findindex(c.w, a.data(), c.n), c.want) << "w=" << c.w << " n=" << c.n;
  // n <= 0 reads nothing: a null array is fine.
  EXPECT_EQ(findindex(1, nullptr, 0), 0);
  EXPECT_EQ(findindex(1, nullptr, -3), -3);
}

// Index 0 is the block's own header: 0x2000000005 is 32 * 2^32 + 5 = 137438953477. The count
// therefore includes that word, and n = 5 covers it plus the four elements.
TEST(HostPrint, ListPrintsItsDataBlockFromTheHeaderOn) {
  HostObject o(kList, 4,
               host_test::list_block({5, ~UINT64{0}, std::uint64_t{1} << 32, std::uint64_t{1} << 63},
                                     0x0000002000000005u),
               kHighBits);
  auto res = moddet_test::run_in_child([&] { test(o.ptr(), 5); });
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out,
            "0: 137438953477\n"
            "1: 5\n"
            "2: -1\n"
            "3: 4294967296\n"
            "4: -9223372036854775808\n");
  // Fewer words than the block holds: only the first n.
  res = moddet_test::run_in_child([&] { test(o.ptr(), 2); });
  EXPECT_EQ(res.out, "0: 137438953477\n1: 5\n");
}

// An array block has no header word, so index 0 is already the first element. The fourth word, 99,
// lies past n and must not appear.
TEST(HostPrint, ArrayPrintsItsWordsAsSigned) {
  HostObject o(kArray, 3, {word_of(-2), 0, word_of(INT64_MAX), 99}, kHighBits);
  const auto res = moddet_test::run_in_child([&] { test(o.ptr(), 3); });
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "0: -2\n1: 0\n2: 9223372036854775807\n");
}

// Empty output alone could also mean a failed child, so exit status 0 is required for both
// accepted tags.
TEST(HostPrint, NothingForNonPositiveCount) {
  HostObject list(kList, 1, host_test::list_block({1}));
  HostObject arr(kArray, 1, {1});
  for (int n : {0, -1, INT32_MIN}) {
    for (const HostObject *o : {&list, &arr}) {
      const auto res = moddet_test::run_in_child([&] { test(o->ptr(), n); });
      EXPECT_TRUE(res.exited);
      EXPECT_EQ(res.status, 0);
      EXPECT_EQ(res.out, "") << "n=" << n << " tag=" << ID(o->ptr());
    }
  }
}

// 31, 33, 39 and 41 sit right beside the accepted tags 32 and 40, so a range test or a loose mask
// in place of equality would show up here.
TEST(HostPrint, OtherTagsStopWithTheMessage) {
  for (unsigned tag : {kPoly, 0u, 31u, 33u, 39u, 41u, 63u}) {
    HostObject o(tag, 2, {1, 2}, kHighBits);
    const auto res = moddet_test::run_in_child([&] { test(o.ptr(), 2); });
    EXPECT_TRUE(res.exited) << "tag=" << tag;
    EXPECT_EQ(res.status, 1) << "tag=" << tag;
    EXPECT_EQ(res.out, "x must be a list or array\n") << "tag=" << tag;
  }
  // The stop comes before any word is printed, also for n = 0.
  HostObject poly(kPoly, 0, {});
  const auto res = moddet_test::run_in_child([&] { test(poly.ptr(), 0); });
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "x must be a list or array\n");
}

}  // namespace
