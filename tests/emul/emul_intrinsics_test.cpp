// Each emulated intrinsic against its definition, written here again with
// 128-bit integers, lane by lane: on every pair from a table of edge words
// (0, 1, 2^52 - 1, 2^52, 2^63, 2^64 - 1, ...) spread over the lanes, on
// random words, and under masks all set, all clear and mixed. The masked
// load must not read, and the masked store not write, a lane that is off;
// the aligned store stops on an unaligned address.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "emul/intrinsics.hpp"
#include "support/child.hpp"
#include "support/rng.hpp"

namespace {

using u64 = std::uint64_t;
// Wide enough for the 104-bit products of the madd52 references and for the modulus 2^64 itself.
__extension__ typedef unsigned __int128 u128;

// The eight lanes of a vector as plain words, w[i] being lane i. The copies in load and words need
// no 64-byte alignment of a W8.
struct W8 {
  u64 w[8];
};

__m512i load(const W8 &x) {
  __m512i v;
  std::memcpy(&v, x.w, sizeof v);
  return v;
}

W8 words(__m512i v) {
  W8 x;
  std::memcpy(x.w, &v, sizeof v);
  return x;
}

// The values crowd around 2^52 because madd52 uses only the low 52 bits of its factors: 2^52
// counts as 0 there, 2^52 + 1 as 1, and 2^53 - 1 as 2^52 - 1.
constexpr u64 kEdges[] = {0,
                          1,
                          2,
                          (u64{1} << 52) - 1,
                          u64{1} << 52,
                          (u64{1} << 52) + 1,
                          (u64{1} << 53) - 1,
                          u64{1} << 63,
                          (u64{1} << 63) - 1,
                          ~u64{0} - 1,
                          ~u64{0},
                          0x5555555555555555u,
                          0xaaaaaaaaaaaaaaaau,
                          0x000fffff00000fffu};

// Triples of operand vectors: every pair of edge words lands in some lane,
// with the third operand cycling, then random vectors from a fixed seed.
std::vector<W8> operand_rows(int which, std::uint64_t seed) {
  // which selects the operand, 0 for a, 1 for b and 2 for the third. All three run through the
  // same (i, j) order and return the same number of rows, so callers may use one row index for all
  // of them.
  constexpr std::size_t n = std::size(kEdges);
  std::vector<W8> rows;
  std::size_t at = 0;
  W8 cur{};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // 3 and 14 have no common factor, so for a fixed i the third operand runs through the whole
      // table as j does, and likewise for a fixed j. For i = 2 and j = 5 it is entry 17 % 14 = 3.
      const std::size_t pick = which == 0 ? i : which == 1 ? j : (i + 3 * j) % n;
      cur.w[at++] = kEdges[pick];
      if (at == 8) {
        rows.push_back(cur);
        at = 0;
      }
    }
  // The 196 pairs fill 24 vectors and half of another. The upper four lanes of that last one still
  // hold words of the row before, which are valid operands too.
  if (at != 0) rows.push_back(cur);
  // Adding which gives each operand its own random stream; with one seed for all, a, b and the
  // third operand would be equal in every random row.
  moddet_test::Rng rng(seed + static_cast<std::uint64_t>(which));
  for (int r = 0; r < 200; ++r) {
    for (auto &w : cur.w) w = rng.word();
    rows.push_back(cur);
  }
  return rows;
}

constexpr u64 kMask52 = (u64{1} << 52) - 1;

// An intrinsic on whole vectors beside a reference for one lane, which the test applies to each of
// the eight.
struct Binary {
  const char *name;
  __m512i (*op)(__m512i, __m512i);
  u64 (*ref)(u64, u64);
};

// The references reduce 128-bit results modulo 2^64. In sub_epi64 the 2^64 is added first, so that
// the unsigned value stays above zero when a < b.
const Binary kBinary[] = {
    {"add_epi64", _mm512_add_epi64, [](u64 a, u64 b) { return static_cast<u64>((u128{a} + b) % (u128{1} << 64)); }},
    {"sub_epi64", _mm512_sub_epi64,
     [](u64 a, u64 b) { return static_cast<u64>(((u128{1} << 64) + a - b) % (u128{1} << 64)); }},
    {"and_si512", _mm512_and_si512, [](u64 a, u64 b) { return a & b; }},
    {"mullo_epi64", _mm512_mullo_epi64, [](u64 a, u64 b) { return static_cast<u64>((u128{a} * b) % (u128{1} << 64)); }},
};

struct Ternary {
  const char *name;
  __m512i (*op)(__m512i, __m512i, __m512i);
  u64 (*ref)(u64, u64, u64);
};

// a + the low or high 52 bits of the 104-bit product of the low 52 bits.
const Ternary kTernary[] = {
    {"madd52lo_epu64", _mm512_madd52lo_epu64,
     [](u64 a, u64 b, u64 c) {
       // The remainders drop bits 52..63 of the factors, and the product stays below 2^104. With b
       // = 2^51 and c = 4 it is 2^53, so the low form adds 0 and the high form adds 2.
       const u128 t = u128{b % (u64{1} << 52)} * (c % (u64{1} << 52));
       return static_cast<u64>((a + t % (u128{1} << 52)) % (u128{1} << 64));
     }},
    {"madd52hi_epu64", _mm512_madd52hi_epu64,
     [](u64 a, u64 b, u64 c) {
       const u128 t = u128{b % (u64{1} << 52)} * (c % (u64{1} << 52));
       // The sum is formed in 128 bits because a is a full 64-bit word and may carry out; the
       // carry is then dropped by the remainder.
       return static_cast<u64>((a + t / (u128{1} << 52)) % (u128{1} << 64));
     }},
};

TEST(EmulatedIntrinsics, ArithmeticMatchesTheDefinitions) {
  const std::uint64_t seed = moddet_test::test_seed(0xe3a1);
  // Row r of A, B and C together is one set of operands; the binary operations use only the first
  // two.
  const auto A = operand_rows(0, seed), B = operand_rows(1, seed), C = operand_rows(2, seed);
  for (std::size_t r = 0; r < A.size(); ++r) {
    for (const Binary &f : kBinary) {
      const W8 got = words(f.op(load(A[r]), load(B[r])));
      for (int i = 0; i < 8; ++i)
        ASSERT_EQ(got.w[i], f.ref(A[r].w[i], B[r].w[i]))
            << f.name << " seed=" << seed << " a=" << A[r].w[i] << " b=" << B[r].w[i] << " lane " << i;
    }
    for (const Ternary &f : kTernary) {
      const W8 got = words(f.op(load(A[r]), load(B[r]), load(C[r])));
      for (int i = 0; i < 8; ++i)
        ASSERT_EQ(got.w[i], f.ref(A[r].w[i], B[r].w[i], C[r].w[i]))
            << f.name << " seed=" << seed << " a=" << A[r].w[i] << " b=" << B[r].w[i] << " c=" << C[r].w[i]
            << " lane " << i;
    }
  }
}

// The largest product: (2^52 - 1)^2 = 2^104 - 2^53 + 1, so lo = 1 and
// hi = 2^52 - 2; bits above 51 of the factors are ignored.
TEST(EmulatedIntrinsics, Madd52AtTheLimbEdge) {
  const __m512i top = _mm512_set1_epi64(static_cast<long long>(kMask52));
  // All 64 bits set. As a factor it must act exactly like top, since the upper 12 bits are
  // ignored; as the accumulator it is 2^64 - 1.
  const __m512i ones = _mm512_set1_epi64(-1);
  const __m512i zero = _mm512_setzero_si512();
  for (__m512i f : {top, ones}) {
    const W8 lo = words(_mm512_madd52lo_epu64(zero, f, f)), hi = words(_mm512_madd52hi_epu64(zero, f, f));
    // 2^64 - 1 plus the high part 2^52 - 2 is 2^52 - 3 modulo 2^64, which is kMask52 - 2.
    const W8 wrap = words(_mm512_madd52hi_epu64(ones, f, f));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(lo.w[i], 1u);
      EXPECT_EQ(hi.w[i], kMask52 - 1);
      EXPECT_EQ(wrap.w[i], kMask52 - 2) << "the accumulation wraps modulo 2^64";
    }
  }
  const W8 none = words(_mm512_madd52hi_epu64(zero, _mm512_set1_epi64(static_cast<long long>(u64{1} << 52)), top));
  for (u64 w : none.w) EXPECT_EQ(w, 0u) << "2^52 has no low 52 bits";
}

// None, all, the lowest and the highest lane alone, both alternating patterns, the lower half, and
// all but the two end lanes.
constexpr __mmask8 kMasks[] = {0x00, 0xff, 0x01, 0x80, 0x55, 0xaa, 0x0f, 0x7e};

TEST(EmulatedIntrinsics, ComparesMinimaAndMaskedSubtraction) {
  const std::uint64_t seed = moddet_test::test_seed(0xe3a2);
  // S supplies the lanes that mask_sub leaves alone. It is chosen separately from a and b, so
  // passing through the wrong operand shows.
  const auto A = operand_rows(0, seed), B = operand_rows(1, seed), S = operand_rows(2, seed);
  for (std::size_t r = 0; r < A.size(); ++r) {
    const __m512i a = load(A[r]), b = load(B[r]);
    unsigned want = 0;
    // Equal words set the bit too, and the order is unsigned: 2^63 counts as greater than 2^63 -
    // 1.
    for (int i = 0; i < 8; ++i) want |= (A[r].w[i] >= B[r].w[i] ? 1u : 0u) << i;
    ASSERT_EQ(_mm512_cmpge_epu64_mask(a, b), want) << "cmpge row " << r;
    for (__mmask8 k : kMasks) {
      // The two masked forms differ where the mask is clear: the subtraction keeps the word of S,
      // the minimum gives 0.
      const W8 sub = words(_mm512_mask_sub_epi64(load(S[r]), k, a, b));
      const W8 mn = words(_mm512_maskz_min_epu64(k, a, b));
      for (int i = 0; i < 8; ++i) {
        const bool on = (k >> i) & 1;
        const u64 x = A[r].w[i], y = B[r].w[i];
        ASSERT_EQ(sub.w[i], on ? static_cast<u64>(((u128{1} << 64) + x - y) % (u128{1} << 64)) : S[r].w[i])
            << "mask_sub k=" << unsigned{k} << " lane " << i << " a=" << x << " b=" << y;
        ASSERT_EQ(mn.w[i], on ? (x <= y ? x : y) : 0u)
            << "maskz_min k=" << unsigned{k} << " lane " << i << " a=" << x << " b=" << y;
      }
    }
  }
}

TEST(EmulatedIntrinsics, SetAndUnalignedLoadsAndStores) {
  for (u64 x : kEdges) {
    const W8 s = words(_mm512_set1_epi64(static_cast<long long>(x)));
    for (u64 w : s.w) ASSERT_EQ(w, x);
  }
  for (u64 w : words(_mm512_setzero_si512()).w) ASSERT_EQ(w, 0u);
  // At every byte offset: lane i is the 8 bytes at offset + 8 i.
  unsigned char buf[64 + 16 + 64];
  // 37 is odd, so the 144 bytes all differ modulo 256, and a shifted load cannot match by chance.
  for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(i * 37 + 1);
  for (std::size_t off = 0; off < 16; ++off) {
    const W8 got = words(_mm512_loadu_si512(buf + off));
    for (int i = 0; i < 8; ++i) {
      u64 want;
      std::memcpy(&want, buf + off + 8 * i, 8);
      ASSERT_EQ(got.w[i], want) << "offset " << off << " lane " << i;
    }
    unsigned char out[64 + 16 + 64] = {};
    _mm512_storeu_si512(out + off, load(got));
    ASSERT_EQ(std::memcmp(out + off, buf + off, 64), 0) << "offset " << off;
    for (std::size_t j = 0; j < sizeof out; ++j)
      if (j < off || j >= off + 64) {
        ASSERT_EQ(out[j], 0) << "stored outside, offset " << off;
      }
  }
}

// A lane that is off is neither read nor written: the words sit at the end
// of a page whose successor is unmapped, and the mask covers only the lanes
// inside the page.
TEST(EmulatedIntrinsics, MaskedLoadAndStoreTouchOnlyTheirLanes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  unsigned char *base = static_cast<unsigned char *>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  const W8 src = {{11, 22, 33, 44, 55, 66, 77, 88}};
  for (__mmask8 k : kMasks) {
    for (unsigned inside = 0; inside <= 8; ++inside) {
      // For k = 0x7e and inside = 3 this is 0x7e & 0x07 = 0x06, lanes 1 and 2. With inside = 8 the
      // whole mask remains.
      const __mmask8 m = static_cast<__mmask8>(k & ((1u << inside) - 1));
      // The last of the inside words ends at the page boundary, so lane number inside would
      // already fault. With inside = 0 the mask is empty and at itself points to the protected
      // page.
      u64 *at = reinterpret_cast<u64 *>(base + page) - inside;
      for (unsigned i = 0; i < inside; ++i) at[i] = 1000 + i;
      // Load first, then store to the same address, so that the load still sees the values 1000 +
      // i.
      const W8 got = words(_mm512_maskz_loadu_epi64(m, at));
      _mm512_mask_storeu_epi64(at, m, load(src));
      for (unsigned i = 0; i < 8; ++i) {
        const bool on = (m >> i) & 1;
        ASSERT_EQ(got.w[i], on ? 1000 + i : 0u) << "load k=" << unsigned{m} << " lane " << i;
        if (i < inside) {
          ASSERT_EQ(at[i], on ? src.w[i] : 1000 + i) << "store k=" << unsigned{m} << " lane " << i;
        }
      }
    }
  }
  munmap(map, 2 * page);
}

TEST(EmulatedIntrinsics, AlignedStoreStopsOffAlignment) {
  // Aligned to 64 so that buf itself is a valid target, while buf + 8 is sure to be misaligned.
  alignas(64) unsigned char buf[128] = {};
  _mm512_store_si512(buf, _mm512_set1_epi64(7));
  for (int i = 0; i < 8; ++i) {
    u64 w;
    std::memcpy(&w, buf + 8 * i, 8);
    ASSERT_EQ(w, 7u);
  }
  // The trap would end the test program, so the store runs in a child process. The 64 bytes from
  // buf + 8 still fit in the 128 of the buffer, which leaves alignment as the only reason to stop.
  const auto res = moddet_test::run_in_child([&] { _mm512_store_si512(buf + 8, _mm512_setzero_si512()); });
  EXPECT_FALSE(res.exited) << "status " << res.status;
}

}  // namespace
