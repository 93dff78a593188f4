// The transforms' products and middle products against schoolbook sums in
// 128 bits (every test prime, and primes c 2^k + 1 that are their own
// transform prime up to 2^k and fall back to the three fixed ones beyond;
// lengths around the powers of two, all-(p-1) operands, whose exact products
// are the largest), and long products against Karatsuba's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <utility>
#include <vector>

#include "interp/ntt.hpp"
#include "interp/poly.hpp"
#include "moddet.h"
#include "support/poly_ref.hpp"
#include "support/rng.hpp"

namespace {

namespace md = moddet::detail;
using moddet_test::kPrimes;
using moddet_test::Rng;
using moddet_test::test_seed;
using Vec = std::vector<std::uint64_t>;
using md::u128;

constexpr std::uint64_t kJunk = 0xdeadbeefcafef00du;

md::PolyMod mod(std::uint64_t p) { return {p, md::make_recip1(p)}; }

Vec scratch(std::int64_t n) { return Vec(static_cast<std::size_t>(md::ntt_scratch_words(n))); }

Vec operand(Rng &g, std::int64_t n, std::uint64_t p, bool top) {
  Vec a(static_cast<std::size_t>(n));
  for (auto &e : a) e = top ? p - 1 : g.edgy(p);
  return a;
}

// Primes c 2^k + 1: 2^8 + 1, 2^16 + 1, 7 2^20 + 1, 119 2^23 + 1, 3 2^30 + 1,
// the first fixed transform prime, and 2^62 - 100663295 = c 2^25 + 1.
constexpr std::uint64_t kFourier[] = {257u, 65537u, 7340033u, 998244353u, 3221225473u, 4611685941117976577u,
                                      4611686018326724609u};

std::vector<std::uint64_t> all_primes() {
  std::vector<std::uint64_t> v(std::begin(kPrimes), std::end(kPrimes));
  v.insert(v.end(), std::begin(kFourier), std::end(kFourier));
  return v;
}

const std::pair<std::int64_t, std::int64_t> kShapes[] = {{1, 1},   {2, 1},    {3, 2},     {17, 16},  {32, 1},
                                                         {33, 32}, {64, 65},  {100, 3},   {127, 2},  {129, 128},
                                                         {255, 2}, {256, 257}, {300, 299}, {511, 1}, {700, 650}};

TEST(Ntt, ProductsAgainstSchoolbook) {
  const auto seed = test_seed(2601);
  Rng g(seed);
  for (const std::uint64_t p : all_primes())
    for (const auto &[na, nb] : kShapes)
      for (const bool top : {true, false}) {
        const Vec a = operand(g, na, p, top), b = operand(g, nb, p, top);
        Vec c(a.size() + b.size(), kJunk);
        md::ntt_mul(c.data(), a.data(), na, b.data(), nb, scratch(std::max(na, nb)).data(), mod(p));
        EXPECT_EQ(c.back(), kJunk) << "wrote past the product";
        c.pop_back();
        EXPECT_EQ(c, moddet_test::poly::ref_mul(a, b, p)) << "seed " << seed << " p " << p << " " << na << " x " << nb;
      }
}

TEST(Ntt, SquaresReadOneOperand) {
  const auto seed = test_seed(2602);
  Rng g(seed);
  for (const std::uint64_t p : {kPrimes[0], kPrimes[7], kPrimes[11]}) {
    const Vec a = operand(g, 200, p, false);
    Vec c(399);
    md::ntt_mul(c.data(), a.data(), 200, a.data(), 200, scratch(200).data(), mod(p));
    EXPECT_EQ(c, moddet_test::poly::ref_mul(a, a, p)) << "seed " << seed << " p " << p;
  }
}

TEST(Ntt, MiddleProductsAgainstSchoolbook) {
  const auto seed = test_seed(2603);
  Rng g(seed);
  for (const std::uint64_t p : all_primes())
    for (const auto &[nx, ny0] : kShapes)
      for (const bool top : {true, false}) {
        const std::int64_t ny = std::min(nx, ny0);
        const Vec x = operand(g, nx, p, top), y = operand(g, ny, p, top);
        Vec out(static_cast<std::size_t>(nx - ny + 2), kJunk);
        md::ntt_middle(out.data(), x.data(), nx, y.data(), ny, scratch(nx).data(), mod(p));
        EXPECT_EQ(out.back(), kJunk) << "wrote past the middle";
        out.pop_back();
        const Vec full = moddet_test::poly::ref_mul(x, y, p);
        const Vec want(full.begin() + (ny - 1), full.begin() + nx);
        EXPECT_EQ(out, want) << "seed " << seed << " p " << p << " " << nx << " by " << ny;
      }
}

// Tables made for one prime and length serve shorter products modulo that
// prime only: another modulus, or a longer product, makes its own.
TEST(Ntt, TablesServeTheirPrimeAndShorterLengths) {
  const auto seed = test_seed(2606);
  Rng g(seed);
  for (const std::uint64_t p : {kPrimes[11], kFourier[3]}) {
    const md::NttTables tables(512, p);
    EXPECT_EQ(tables.primes(), p == kFourier[3] ? 1 : 3);
    for (const std::uint64_t q : {p, kPrimes[10], kFourier[6]})
      for (const std::int64_t n : {100, 256, 600}) {
        const Vec a = operand(g, n, q, false), b = operand(g, n, q, false);
        md::PolyMod m = mod(q);
        m.ntt = &tables;
        Vec c(static_cast<std::size_t>(2 * n - 1));
        md::ntt_mul(c.data(), a.data(), n, b.data(), n, scratch(n).data(), m);
        EXPECT_EQ(c, moddet_test::poly::ref_mul(a, b, q)) << "seed " << seed << " tables for " << p << ", modulus " << q << " n " << n;
      }
  }
}

// Long operands, beyond schoolbook's reach in a test, against Karatsuba.
TEST(Ntt, LongProductsAgainstKaratsuba) {
  const auto seed = test_seed(2604);
  Rng g(seed);
  const std::pair<std::int64_t, std::int64_t> shapes[] = {{4096, 4096}, {5000, 3001}, {16384, 16385}};
  for (const std::uint64_t p : {kPrimes[1], kPrimes[10], kPrimes[11], kFourier[1], kFourier[3], kFourier[6]})
    for (const auto &[na, nb] : shapes) {
      const Vec a = operand(g, na, p, false), b = operand(g, nb, p, false);
      Vec c(static_cast<std::size_t>(na + nb - 1)), k(c.size()),
          s(static_cast<std::size_t>(md::poly_scratch_words(std::max(na, nb))));
      md::ntt_mul(c.data(), a.data(), na, b.data(), nb, scratch(std::max(na, nb)).data(), mod(p));
      md::poly_mul(k.data(), a.data(), na, b.data(), nb, s.data(), mod(p));
      EXPECT_EQ(c, k) << "seed " << seed << " p " << p << " " << na << " x " << nb;
    }
}

}  // namespace
