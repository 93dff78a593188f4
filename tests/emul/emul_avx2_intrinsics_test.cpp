// Each emulated AVX2 and FMA intrinsic against its definition, written here
// again independently: integer lanes with 128-bit integers, double lanes
// with exact rationals (GMP) rounded to the nearest double, ties to even, by
// comparison with the neighbours. Operands are pairs from a table of edge
// words (0, 2^32 - 1, 2^52 - 1, 2^63, 2^64 - 1, ...) or edge doubles (-0.0,
// 2^52, huge, tiny) spread over the lanes, then random ones from a fixed seed.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "emul/intrinsics.hpp"
#include "support/child.hpp"
#include "support/rng.hpp"

namespace {

using u64 = std::uint64_t;
// __extension__ keeps pedantic builds quiet about this non-ISO type. The references work in 128
// bits so that carries and the high half of products survive until the final reduction.
__extension__ typedef unsigned __int128 u128;

// The four lanes of a vector as plain words: w[i] is lane i, w[0] at the lowest address. load and
// words copy by memcpy, so every bit pattern passes unchanged and a W4 needs no 32-byte alignment.
struct W4 {
  u64 w[4];
};

__m256i load(const W4 &x) {
  __m256i v;
  std::memcpy(&v, x.w, sizeof v);
  return v;
}

W4 words(__m256i v) {
  W4 x;
  std::memcpy(x.w, &v, sizeof v);
  return x;
}

__m256d dload(const double (&x)[4]) {
  __m256d v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

// Comparing doubles through bits tells -0.0 from +0.0 and lets a NaN match itself, neither of
// which == does.
u64 bits(double d) {
  u64 w;
  std::memcpy(&w, &d, 8);
  return w;
}

double from_bits(u64 w) {
  double d;
  std::memcpy(&d, &w, 8);
  return d;
}

constexpr u64 kTwo64Minus1 = ~u64{0};
// The table has 16 entries, so its 256 pairs fill exactly 64 vectors. operand_pairs pushes only
// full vectors, so the count must stay even for n * n to be a multiple of 4.
constexpr u64 kEdges[] = {0,
                          1,
                          2,
                          (u64{1} << 31) - 1,
                          u64{1} << 31,
                          (u64{1} << 32) - 1,
                          u64{1} << 32,
                          (u64{1} << 32) + 1,
                          (u64{1} << 52) - 1,
                          u64{1} << 52,
                          (u64{1} << 63) - 1,
                          u64{1} << 63,
                          (u64{1} << 63) + 1,
                          kTwo64Minus1 - 1,
                          kTwo64Minus1,
                          0xaaaaaaaa55555555u};

// Pairs of operand vectors: every pair of edge words lands in some lane,
// then random vectors from a fixed seed.
void operand_pairs(std::uint64_t seed, std::vector<W4> &A, std::vector<W4> &B) {
  constexpr std::size_t n = std::size(kEdges);
  W4 a{}, b{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // at counts the lanes filled so far; a and b are pushed together, so row r of A always
      // belongs with row r of B.
      a.w[at] = kEdges[i];
      b.w[at] = kEdges[j];
      if (++at == 4) {
        A.push_back(a);
        B.push_back(b);
        at = 0;
      }
    }
  moddet_test::Rng rng(seed);
  for (int r = 0; r < 300; ++r) {
    for (int i = 0; i < 4; ++i) {
      a.w[i] = rng.word();
      // In every third row b is a with a single bit flipped, which independent random words would
      // almost never give. Such near-equal pairs make a comparison depend on one bit, the sign bit
      // included.
      b.w[i] = r % 3 == 0 ? a.w[i] ^ (u64{1} << (rng.word() % 64)) : rng.word();
    }
    A.push_back(a);
    B.push_back(b);
  }
}

constexpr u128 kTwo64 = u128{1} << 64;

// Pairs an intrinsic on whole vectors with a reference for one lane. Captureless lambdas convert
// to the plain function pointers held here.
struct Binary {
  const char *name;
  __m256i (*op)(__m256i, __m256i);
  u64 (*ref)(u64, u64);
};

// In the sub_epi64 reference 2^64 is added before b is taken away, so the unsigned 128-bit value
// never drops below zero: 0 - 1 becomes 2^64 - 1.
const Binary kBinary[] = {
    {"add_epi64", _mm256_add_epi64, [](u64 a, u64 b) { return static_cast<u64>((u128{a} + b) % kTwo64); }},
    {"sub_epi64", _mm256_sub_epi64, [](u64 a, u64 b) { return static_cast<u64>((kTwo64 + a - b) % kTwo64); }},
    {"and_si256", _mm256_and_si256, [](u64 a, u64 b) { return a & b; }},
    {"mul_epu32", _mm256_mul_epu32,
     [](u64 a, u64 b) { return static_cast<u64>(u128{a % (u64{1} << 32)} * (b % (u64{1} << 32))); }},
    // Signed order: a word of 2^63 or more stands for itself minus 2^64.
    {"cmpgt_epi64", _mm256_cmpgt_epi64, [](u64 a, u64 b) {
       const bool na = a >= (u64{1} << 63), nb = b >= (u64{1} << 63);
       // With unlike signs a is the greater exactly when b is the negative one; with like signs
       // the unsigned order is also the signed order. For a = 0 and b = 2^63, nb is true and the
       // lane must be all ones.
       const bool gt = na != nb ? nb : a > b;
       return gt ? kTwo64Minus1 : u64{0};
     }}};

TEST(EmulatedAvx2Intrinsics, IntegerLanesMatchTheDefinitions) {
  const std::uint64_t seed = moddet_test::test_seed(0xa2a1);
  std::vector<W4> A, B;
  operand_pairs(seed, A, B);
  // Rows are the outer loop, so one pair of operand vectors goes through all the binary operations
  // and then all the shift counts.
  for (std::size_t r = 0; r < A.size(); ++r) {
    for (const Binary &f : kBinary) {
      const W4 got = words(f.op(load(A[r]), load(B[r])));
      for (int i = 0; i < 4; ++i)
        ASSERT_EQ(got.w[i], f.ref(A[r].w[i], B[r].w[i]))
            << f.name << " seed=" << seed << " a=" << A[r].w[i] << " b=" << B[r].w[i] << " lane " << i;
    }
    // Shifts by every count the kernels use and past the word.
    for (int c : {0, 1, 21, 31, 32, 33, 52, 63, 64, 65, 200}) {
      const W4 l = words(_mm256_slli_epi64(load(A[r]), c)), h = words(_mm256_srli_epi64(load(A[r]), c));
      for (int i = 0; i < 4; ++i) {
        const u64 a = A[r].w[i];
        // Counts of 64 and more must clear the lane. They are split off because a u128 shift by
        // 200 would be undefined; up to 63 the shifted word still fits in 127 bits, and the
        // remainder drops what left the lane.
        const u64 wl = c >= 64 ? 0 : static_cast<u64>((u128{a} << c) % kTwo64);
        // Unsigned division by 2^c is the logical right shift, so zeros come in at the top even
        // for words of 2^63 or more.
        const u64 wh = c >= 64 ? 0 : static_cast<u64>(u128{a} / (u128{1} << c));
        ASSERT_EQ(l.w[i], wl) << "slli " << c << " a=" << a;
        ASSERT_EQ(h.w[i], wh) << "srli " << c << " a=" << a;
      }
    }
  }
}

// x rounded to the nearest double, ties to the even mantissa; x is zero or
// of magnitude within the normal doubles.
double nearest(const mpq_class &x) {
  // A rational zero has no sign and gives no outward direction, so it returns +0.0 here. The
  // callers' == accepts -0.0 as well.
  if (x == 0) return 0.0;
  const double t = mpq_get_d(x.get_mpq_t());  // toward zero, so t and its
  double best = t;                            // outward neighbour bracket x
  // The outward neighbour has to be finite, because mpq_class cannot hold an infinity. That is why
  // x must stay clear of the largest double.
  const double out = std::nextafter(t, x > 0 ? HUGE_VAL : -HUGE_VAL);
  // Both distances are exact rationals, so the choice between the two candidates involves no
  // rounding of its own. When x is itself a double, dt is 0 and t stays.
  const mpq_class dt = abs(x - mpq_class(t)), dout = abs(x - mpq_class(out));
  // Neighbouring doubles differ in the parity of their last bit, so on a tie exactly one of them
  // is even. For x = 2^53 + 1, t is 2^53 and out is 2^53 + 2, both at distance 1; the last bit of
  // out is 1, so t is kept.
  if (dout < dt || (dout == dt && bits(out) % 2 == 0)) best = out;
  return best;
}

// Doubles whose sums, products and fused forms stay normal or exactly zero.
constexpr double kDoubleEdges[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   1.0 / 3,
                                   4503599627370496.0,   // 2^52
                                   4503599627370495.0,   // 2^52 - 1
                                   9007199254740991.0,   // 2^53 - 1
                                   -9007199254740992.0,  // -2^53
                                   1125899906842597.0,   // a prime below 2^50
                                   0x1.fffffffffffffp+200,
                                   -0x1.0000000000001p+200,
                                   0x1p-200,
                                   -0x1.8p-201,
                                   1e-30};

// One row for the two-operand and the fused forms alike: op always takes three vectors, and the
// two-operand entries ignore the third. exact gives the value before any rounding, which nearest
// then rounds once.
struct Fused {
  const char *name;
  __m256d (*op)(__m256d, __m256d, __m256d);
  mpq_class (*exact)(const mpq_class &, const mpq_class &, const mpq_class &);
};

// The explicit mpq_class return type is needed because GMP's C++ operators return expression
// objects. Without it the lambdas would not convert to the pointer type of exact.
const Fused kFused[] = {
    {"add_pd", [](__m256d a, __m256d b, __m256d) { return _mm256_add_pd(a, b); },
     [](const mpq_class &a, const mpq_class &b, const mpq_class &) -> mpq_class { return a + b; }},
    {"sub_pd", [](__m256d a, __m256d b, __m256d) { return _mm256_sub_pd(a, b); },
     [](const mpq_class &a, const mpq_class &b, const mpq_class &) -> mpq_class { return a - b; }},
    {"mul_pd", [](__m256d a, __m256d b, __m256d) { return _mm256_mul_pd(a, b); },
     [](const mpq_class &a, const mpq_class &b, const mpq_class &) -> mpq_class { return a * b; }},
    {"fmsub_pd", _mm256_fmsub_pd,
     [](const mpq_class &a, const mpq_class &b, const mpq_class &c) -> mpq_class { return a * b - c; }},
    {"fnmadd_pd", _mm256_fnmadd_pd,
     [](const mpq_class &a, const mpq_class &b, const mpq_class &c) -> mpq_class { return c - a * b; }},
};

TEST(EmulatedAvx2Intrinsics, DoubleLanesRoundOnceToNearest) {
  const std::uint64_t seed = moddet_test::test_seed(0xa2a2);
  moddet_test::Rng rng(seed);
  // With 16 edge values the first 256 triples fill 64 whole vectors, and the random ones start in
  // a fresh vector.
  constexpr std::size_t n = std::size(kDoubleEdges);
  std::vector<double> a, b, c;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      a.push_back(kDoubleEdges[i]);
      b.push_back(kDoubleEdges[j]);
      // 7 and 16 have no common factor, so over the double loop each entry of the table meets each
      // other entry once as (a, c) and once as (b, c), not only as (a, b).
      c.push_back(kDoubleEdges[(i * 7 + j) % n]);
    }
  // Random products against the rounded product itself and its
  // neighbours: where the fused forms differ from two roundings.
  for (int r = 0; r < 2000; ++r) {
    // Shifting by 11 leaves 53 bits, which convert to double exactly. Scaling by at most 2^-59
    // keeps the value exact and far from the subnormal range.
    const double x = std::ldexp(static_cast<double>(rng.word() >> 11), -static_cast<int>(rng.word() % 60));
    const double y = std::ldexp(static_cast<double>(rng.word() >> 11), -static_cast<int>(rng.word() % 60));
    const double h = x * y;
    // The random sign makes both fused forms meet cancelling and adding cases, whichever sign c
    // has.
    a.push_back(rng.word() % 2 ? x : -x);
    b.push_back(y);
    // When c cancels the product, the exact result is just the rounding error of x * y. For x = y
    // = 2^27 + 1 the product is 2^54 + 2^28 + 1 and h is 2^54 + 2^28: a fused a * b - h gives 1,
    // two roundings give 0. The third choice moves h one step toward zero, so that a small
    // difference remains either way.
    c.push_back(r % 3 == 0 ? h : r % 3 == 1 ? -h : std::nextafter(h, 0.0));
  }
  // 256 edge triples and 2000 random ones make 564 full vectors. The bound takes whole vectors
  // only, so a new total should remain a multiple of 4.
  for (std::size_t r = 0; r + 4 <= a.size(); r += 4) {
    double x[4], y[4], z[4];
    for (int i = 0; i < 4; ++i) x[i] = a[r + i], y[i] = b[r + i], z[i] = c[r + i];
    for (const Fused &f : kFused) {
      const __m256d got = f.op(dload(x), dload(y), dload(z));
      for (int i = 0; i < 4; ++i) {
        // The lane's doubles become rationals without loss, so the only rounding in want is the
        // one inside nearest.
        const double want = nearest(f.exact(mpq_class(x[i]), mpq_class(y[i]), mpq_class(z[i])));
        ASSERT_EQ(got[i], want) << f.name << " seed=" << seed << " a=" << x[i] << " b=" << y[i] << " c=" << z[i];
      }
    }
  }
}

// The signs of zero results, which the rationals do not carry: in
// round-to-nearest a sum of zeros is -0 only when both are, and an exact
// zero from unlike signs is +0.
TEST(EmulatedAvx2Intrinsics, SignsOfZeroResults) {
  // In fmsub(-0,1,+0) the exact product is -0, and taking +0 away from it is adding -0, so both
  // terms are -0 and so is the result. In fmsub(2,3,6) the terms are 6 and -6, which cancel to +0.
  const double z = 0.0, m = -0.0;
  const struct {
    const char *name;
    __m256d got;
    bool negative;
  } cases[] = {
      {"add(-0,-0)", _mm256_add_pd(_mm256_set1_pd(m), _mm256_set1_pd(m)), true},
      {"add(-0,+0)", _mm256_add_pd(_mm256_set1_pd(m), _mm256_set1_pd(z)), false},
      {"sub(-0,+0)", _mm256_sub_pd(_mm256_set1_pd(m), _mm256_set1_pd(z)), true},
      {"sub(3,3)", _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_set1_pd(3.0)), false},
      {"mul(-0,1)", _mm256_mul_pd(_mm256_set1_pd(m), _mm256_set1_pd(1.0)), true},
      {"fnmadd(0,1,-0)", _mm256_fnmadd_pd(_mm256_set1_pd(z), _mm256_set1_pd(1.0), _mm256_set1_pd(m)), true},
      {"fmsub(2,3,6)", _mm256_fmsub_pd(_mm256_set1_pd(2.0), _mm256_set1_pd(3.0), _mm256_set1_pd(6.0)), false},
      {"fmsub(-0,1,+0)", _mm256_fmsub_pd(_mm256_set1_pd(m), _mm256_set1_pd(1.0), _mm256_set1_pd(z)), true},
  };
  for (const auto &c : cases)
    for (int i = 0; i < 4; ++i) {
      // -0.0 equals 0.0 under ==, so this line checks only the value and the next one the sign.
      EXPECT_EQ(c.got[i], 0.0) << c.name;
      EXPECT_EQ(std::signbit(c.got[i]), c.negative) << c.name;
    }
}

TEST(EmulatedAvx2Intrinsics, RoundingToIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    // One input and the result wanted in each of the four rounding modes. Zeros keep the sign of
    // the input: -0.5 rounds up to -0.0, not +0.0.
    double x, nearest, down, up, zero;
  } cases[] = {
      {2.5, 2.0, 2.0, 3.0, 2.0},
      {3.5, 4.0, 3.0, 4.0, 3.0},
      {-2.5, -2.0, -3.0, -2.0, -2.0},
      {-0.5, -0.0, -1.0, -0.0, -0.0},
      {0.5, 0.0, 0.0, 1.0, 0.0},
      {-0.0, -0.0, -0.0, -0.0, -0.0},
      {0.49999999999999994, 0.0, 0.0, 1.0, 0.0},
      {4503599627370495.5, 4503599627370496.0, 4503599627370495.0, 4503599627370496.0, 4503599627370495.0},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
      {-1e300, -1e300, -1e300, -1e300, -1e300},
      {inf, inf, inf, inf, inf},
      {-inf, -inf, -inf, -inf, -inf},
  };
  // 0.49999999999999994 is the largest double below one half; adding 0.5 and taking the floor
  // would give 1, because the sum itself rounds up. 4503599627370495.5 is a tie just below 2^52,
  // and from 2^52 on every double is already an integer and must come back unchanged.
  for (const auto &c : cases) {
    const __m256d x = _mm256_set1_pd(c.x);
    // The mode is given in the call and does not depend on the rounding mode of the thread.
    // _MM_FROUND_NO_EXC only suppresses the inexact exception and has no effect on the value.
    const __m256d n = _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d d = _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d u = _mm256_round_pd(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    const __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    for (int i = 0; i < 4; ++i) {
      // Bits are compared because == would accept a zero of the wrong sign.
      EXPECT_EQ(bits(n[i]), bits(c.nearest)) << "nearest " << c.x;
      EXPECT_EQ(bits(d[i]), bits(c.down)) << "down " << c.x;
      EXPECT_EQ(bits(u[i]), bits(c.up)) << "up " << c.x;
      EXPECT_EQ(bits(t[i]), bits(c.zero)) << "toward zero " << c.x;
    }
  }
  // Only being a NaN is required here, not a particular payload.
  EXPECT_TRUE(std::isnan(_mm256_round_pd(_mm256_set1_pd(std::nan("")), _MM_FROUND_TO_NEAREST_INT)[0]));
  // Quarters k / 4 against integer rounding, ties to the even neighbour.
  const std::uint64_t seed = moddet_test::test_seed(0xa2a3);
  moddet_test::Rng rng(seed);
  for (int r = 0; r < 4000; ++r) {
    // The shift leaves a number in [0, 2^52), so k lies in [-2^51, 2^51). Both k and k / 4 are
    // then exact doubles, and the integer arithmetic below cannot overflow.
    const long long k = static_cast<long long>(rng.word() >> 12) - (1ll << 51);  // |k| <= 2^51
    // Division in C++ truncates toward zero, so negative k is negated, rounded up and negated
    // back. For k = -5 that is -((5 + 3) / 4) = -2, and rem becomes 3, always within 0..3.
    const long long q = k >= 0 ? k / 4 : -((-k + 3) / 4);                           // floor(k / 4)
    const long long rem = k - 4 * q;
    // rem = 2 is the tie, where q & 1 steps an odd q up to the even neighbour. k = 10 has q = 2
    // and stays at 2; k = 14 has q = 3 and goes to 4; k = -2 has q = -1 and goes to 0.
    const long long want = rem < 2 ? q : rem > 2 ? q + 1 : q + (q & 1);
    const double x = static_cast<double>(k) / 4;
    const double got = _mm256_round_pd(_mm256_set1_pd(x), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)[2];
    ASSERT_EQ(got, static_cast<double>(want)) << "seed=" << seed << " k=" << k;
    // want carries no sign when it is 0, but the rounded double does: k = -1 must give -0.0 and k
    // = 1 must give +0.0.
    if (want == 0) {
      ASSERT_EQ(std::signbit(got), k < 0) << "k=" << k;
    }
  }
}

// blendv reads only the sign bit of each mask lane; the casts and the
// bitwise forms keep every bit, NaN payloads too.
TEST(EmulatedAvx2Intrinsics, BlendsCastsAndBitwise) {
  // The words separate the sign bit from other readings of a mask: 2^63 - 1 and the positive NaN
  // are nonzero yet select a, while -0.0 compares equal to zero yet selects b.
  const u64 maskWords[] = {0, kTwo64Minus1, u64{1} << 63, (u64{1} << 63) - 1, bits(-0.0), bits(0.0), bits(-1.0),
                           bits(1.0), 0xfff8000000000001u, 0x7ff8000000000001u, 1, bits(-1e300)};
  // a and b differ in every lane, so a wrong choice shows. 0x7ff0000000000001 is a signalling NaN,
  // which arithmetic on the way would turn into a quiet one.
  const W4 a = {{bits(1.5), bits(-0.0), 0x7ff0000000000001u, kTwo64Minus1}};
  const W4 b = {{bits(-2.0), bits(0.0), u64{1} << 63, (u64{1} << 52) - 1}};
  constexpr std::size_t n = std::size(maskWords);
  for (std::size_t s = 0; s < n; ++s) {
    W4 m;
    // 5 and 12 have no common factor, so the four lanes of a mask take four different words, and
    // over all s each lane sees every word of the table.
    for (int i = 0; i < 4; ++i) m.w[i] = maskWords[(s + 5 * i) % n];
    const W4 got = words(_mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(load(a)), _mm256_castsi256_pd(load(b)), _mm256_castsi256_pd(load(m)))));
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(got.w[i], m.w[i] / (u64{1} << 63) == 1 ? b.w[i] : a.w[i]) << "mask " << m.w[i] << " lane " << i;
  }
  std::vector<W4> A, B;
  operand_pairs(moddet_test::test_seed(0xa2a4), A, B);
  for (std::size_t r = 0; r < A.size(); ++r) {
    // The integer operands are reinterpreted, not converted; many of them are NaNs or subnormals
    // when read as doubles.
    const __m256d x = _mm256_castsi256_pd(load(A[r])), y = _mm256_castsi256_pd(load(B[r]));
    const W4 same = words(_mm256_castpd_si256(x));
    const W4 o = words(_mm256_castpd_si256(_mm256_or_pd(x, y)));
    const W4 e = words(_mm256_castpd_si256(_mm256_xor_pd(x, y)));
    for (int i = 0; i < 4; ++i) {
      const u64 p = A[r].w[i], q = B[r].w[i];
      ASSERT_EQ(same.w[i], p);
      // or and xor bit by bit: the sum of the bits and their carries.
      u64 wo = 0, we = 0;
      for (int k = 0; k < 64; ++k) {
        // s is 0, 1 or 2. Two set bits give s = 2, so or yields 1 and xor yields 0.
        const unsigned s = ((p >> k) & 1) + ((q >> k) & 1);
        // The braces widen the truth value to 64 bits before the shift, which goes up to bit 63.
        wo |= u64{s != 0} << k;
        we |= u64{s == 1} << k;
      }
      ASSERT_EQ(o.w[i], wo) << "or_pd " << p << " " << q;
      ASSERT_EQ(e.w[i], we) << "xor_pd " << p << " " << q;
    }
  }
  // The bias trick of the kernels: a word below 2^52 or-ed into 2^52, minus
  // 2^52, is that word as a double.
  const __m256d bias = _mm256_set1_pd(4503599627370496.0);
  for (u64 w : {u64{0}, u64{1}, (u64{1} << 32) - 1, (u64{1} << 52) - 1}) {
    const __m256d v = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(w))), bias), bias);
    EXPECT_EQ(v[3], static_cast<double>(w));
    // The way back: adding 2^52 moves w into the low mantissa bits again, and xor with the bias
    // clears the exponent. For w = 1 the sum has the bits 0x4330000000000001, and xor with
    // 0x4330000000000000 leaves 1.
    EXPECT_EQ(words(_mm256_castpd_si256(_mm256_xor_pd(_mm256_add_pd(v, bias), bias))).w[1], w);
  }
}

TEST(EmulatedAvx2Intrinsics, SetsLoadsAndStores) {
  for (u64 x : kEdges) {
    // The loop binds to the array inside the temporary W4, which keeps the whole object alive
    // until the loop ends.
    for (u64 w : words(_mm256_set1_epi64x(static_cast<long long>(x))).w) ASSERT_EQ(w, x);
    const double d = from_bits(x);
    const __m256d v = _mm256_set1_pd(d);
    // Some edge words, such as 2^64 - 1, are NaNs as doubles, so the lanes are compared as bits.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(bits(v[i]), x);
  }
  // setr takes lane 0 first. Four different values make a reversed or swapped order visible.
  const W4 r = words(_mm256_setr_epi64x(-1, 0, static_cast<long long>(u64{1} << 63), 7));
  EXPECT_EQ(r.w[0], kTwo64Minus1);
  EXPECT_EQ(r.w[1], 0u);
  EXPECT_EQ(r.w[2], u64{1} << 63);
  EXPECT_EQ(r.w[3], 7u);
  for (u64 w : words(_mm256_setzero_si256()).w) EXPECT_EQ(w, 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bits(_mm256_setzero_pd()[i]), 0u) << "+0, not -0";
  // At every byte offset: lane i is the 8 bytes at offset + 8 i.
  unsigned char buf[32 + 16 + 32];
  // 41 is odd, so all 80 bytes differ modulo 256, and a load from a wrong offset cannot match by
  // chance.
  for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(i * 41 + 3);
  for (std::size_t off = 0; off < 16; ++off) {
    const W4 got = words(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + off)));
    for (int i = 0; i < 4; ++i) {
      u64 want;
      std::memcpy(&want, buf + off + 8 * i, 8);
      ASSERT_EQ(got.w[i], want) << "offset " << off << " lane " << i;
    }
    // A fresh zeroed buffer for each offset, so that any nonzero byte outside the 32 stored ones
    // comes from this store.
    unsigned char out[sizeof buf] = {};
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + off), load(got));
    ASSERT_EQ(std::memcmp(out + off, buf + off, 32), 0) << "offset " << off;
    for (std::size_t j = 0; j < sizeof out; ++j)
      if (j < off || j >= off + 32) {
        ASSERT_EQ(out[j], 0) << "stored outside, offset " << off;
      }
  }
  // With 32-byte alignment al and al + 4 are both valid for the aligned forms. The load from al +
  // 4 must give 5..8, and the store to al must leave al[4] alone.
  alignas(32) u64 al[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const W4 got = words(_mm256_load_si256(reinterpret_cast<const __m256i *>(al + 4)));
  EXPECT_EQ(got.w[0], 5u);
  EXPECT_EQ(got.w[3], 8u);
  _mm256_store_si256(reinterpret_cast<__m256i *>(al), _mm256_set1_epi64x(9));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(al[i], 9u);
  EXPECT_EQ(al[4], 5u);
  // Off a multiple of 32 both aligned forms stop.
  for (int off : {8, 16}) {
    // A misaligned access is expected to kill its process, so it runs in a child, and not having
    // exited normally is the pass. off counts bytes and al holds 8-byte words, hence off / 8.
    // Offset 16 would slip through a check for 16-byte alignment only.
    const auto ld = moddet_test::run_in_child(
        [&] { (void)_mm256_load_si256(reinterpret_cast<const __m256i *>(al + off / 8)); });
    EXPECT_FALSE(ld.exited) << "load at +" << off << ", status " << ld.status;
    const auto st =
        moddet_test::run_in_child([&] { _mm256_store_si256(reinterpret_cast<__m256i *>(al + off / 8), __m256i{}); });
    EXPECT_FALSE(st.exited) << "store at +" << off << ", status " << st.status;
  }
}

// A lane whose mask word has a clear sign bit is neither read nor written:
// the words sit at the end of a page whose successor is unmapped.
TEST(EmulatedAvx2Intrinsics, MaskedLoadAndStoreTouchOnlyTheirLanes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  unsigned char *base = static_cast<unsigned char *>(map);
  // From here on any access past the first page faults and ends the test, even one whose result
  // would be discarded.
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  // On: all set, or the sign bit alone. Off: clear, or every bit but the sign.
  const u64 on[] = {kTwo64Minus1, u64{1} << 63}, off[] = {0, (u64{1} << 63) - 1};
  const W4 src = {{11, 22, 33, 44}};
  for (unsigned k = 0; k < 16; ++k)
    for (unsigned inside = 0; inside <= 4; ++inside) {
      // Cuts the mask to the lanes inside the mapped page. For k = 11 (binary 1011) and inside =
      // 2, lanes is binary 0011.
      const unsigned lanes = k & ((1u << inside) - 1);
      W4 mask;
      // Adjacent lanes alternate between the two words that mean on and the two that mean off, so
      // a test for nonzero or for all ones would fail.
      for (unsigned i = 0; i < 4; ++i) mask.w[i] = (lanes >> i) & 1 ? on[(k + i) % 2] : off[(k + i) % 2];
      // Places exactly inside words before the page boundary. With inside = 0 the address is the
      // first unmapped byte and every lane is off, so the calls must not touch memory at all.
      long long *at = reinterpret_cast<long long *>(base + page) - inside;
      // Written anew each round, as the store of the previous round changed these words.
      for (unsigned i = 0; i < inside; ++i) at[i] = 1000 + i;
      // The load comes before the store because both use the same words; afterwards they would
      // hold values from src.
      const W4 got = words(_mm256_maskload_epi64(at, load(mask)));
      _mm256_maskstore_epi64(at, load(mask), load(src));
      for (unsigned i = 0; i < 4; ++i) {
        const bool lane = (lanes >> i) & 1;
        ASSERT_EQ(got.w[i], lane ? 1000 + i : 0u) << "load lanes=" << lanes << " lane " << i;
        if (i < inside) {
          // A word inside the page whose lane is off must keep 1000 + i.
          ASSERT_EQ(static_cast<u64>(at[i]), lane ? src.w[i] : 1000 + i) << "store lanes=" << lanes << " lane " << i;
        }
      }
    }
  munmap(map, 2 * page);
}

}  // namespace
