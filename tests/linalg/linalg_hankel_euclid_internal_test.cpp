// The Euclidean core with each update kernel forced: the minors and the
// connection polynomial agree word for word, the polynomial is monic and
// annihilates the sequence as its contract says, and the minors match the
// dense ones; lengths that cover full vector blocks and masked tails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "linalg/euclid_kernels.hpp"
#include "linalg/hankel_euclid.hpp"
#include "moddet.h"
#include "support/kernels.hpp"
#include "support/rng.hpp"
#include "support/show.hpp"
#include "support/structured.hpp"
#include "support/unit_tests.hpp"
#include "support/words.hpp"

namespace {

using moddet_test::Rng;
using moddet_test::show;
using Vec = std::vector<std::uint64_t>;
using namespace moddet::detail;

struct EuclidRun {
  std::uint64_t det;
  Vec minors, cof;
};

// hankel_euclid on g (L = g.size()) for order N, with the cofactor when L >= 2N.
EuclidRun euclid(const Vec &g, std::size_t N, std::uint64_t p, Kernel kernel) {
  const std::size_t L = g.size();
  const bool cof = L >= 2 * N;
  Vec a(L + 1), b(L + 1), c(N + 1), pr(N + 1);
  for (std::size_t j = 0; j < L; ++j) b[L - 1 - j] = g[j];
  HankelWork w{a.data(), b.data(), cof ? c.data() : nullptr, cof ? pr.data() : nullptr};
  EuclidRun r{0, Vec(N), {}};
  r.det = hankel_euclid(w, L, N, p, r.minors.data(), kernel);
  if (cof && r.det != 0) r.cof = c;
  return r;
}

TEST(LinalgHankelEuclid, KernelsAgreeAndCofactorAnnihilates) {
  const std::uint64_t seed = moddet_test::test_seed(0xe0c1d);
  Rng rng(seed);
  for (std::uint64_t p : moddet_test::kPrimes) {
    for (std::size_t N : {1u, 2u, 5u, 8u, 9u, 17u, 40u, 130u}) {
      for (int kind = 0; kind < 3; ++kind) {
        Vec g(2 * N);
        for (auto &x : g) x = kind == 1 && rng.below(2) ? 0 : rng.edgy(p);
        if (kind == 2)
          for (std::size_t i = 0; i < N / 2; ++i) g[i] = 0;
        const EuclidRun s = euclid(g, N, p, Kernel::Scalar);
        for (Kernel kern : moddet_test::kernels()) {
          const EuclidRun v = euclid(g, N, p, kern);
          ASSERT_EQ(s.minors, v.minors)
              << moddet_test::name(kern) << " seed=" << seed << " p=" << p << " g=" << show(g);
          ASSERT_EQ(s.cof, v.cof) << moddet_test::name(kern) << " seed=" << seed << " p=" << p
                                  << " g=" << show(g);
        }
        ASSERT_EQ(s.det, s.minors.back());
        if (N <= 40) {
          ASSERT_EQ(s.minors, moddet_test::dense_minors(moddet_test::hankel_dense(g, N), N, p));
        }
        if (s.det != 0) {
          ASSERT_EQ(s.cof.size(), N + 1);
          ASSERT_EQ(s.cof[N], 1u);
          for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t acc = 0;
            for (std::size_t i = 0; i <= N; ++i) acc = (acc + moddet_test::mulm(s.cof[i], g[i + j], p)) % p;
            ASSERT_EQ(acc, 0u) << "seed=" << seed << " p=" << p << " j=" << j << " g=" << show(g);
          }
        }
        // Without the extra value, the same minors.
        const Vec shorter(g.begin(), g.end() - 1);
        ASSERT_EQ(euclid(shorter, N, p, Kernel::Scalar).minors, s.minors);
      }
    }
  }
}

// Each vector form of the update against the scalar one and the definition,
// for every length up to 41 (full blocks and every tail), on primes from 2
// to 2^63 - 25 and on both sides of the AVX2 form's switch at 2^50; no word
// past the range written.
MODDET_SIMD_TEST(LinalgHankelEuclid, UpdateKernelsAgree) {
  struct Form {
    const char *name;
    bool present;
    void (*update)(std::uint64_t *, const std::uint64_t *, std::size_t, std::uint64_t, std::uint64_t);
  };
  const Form forms[] = {
      {"avx2", cpu_has_avx2(),
       [](std::uint64_t *d, const std::uint64_t *s, std::size_t len, std::uint64_t c, std::uint64_t p) {
         euclid_update_avx2(d, s, len, make_shoup(c, make_recip1(p)), p);
       }},
      {"ifma", cpu_has_ifma(),
       [](std::uint64_t *d, const std::uint64_t *s, std::size_t len, std::uint64_t c, std::uint64_t p) {
         euclid_update_ifma(d, s, len, make_ifma_factor(c, p), p);
       }},
  };
  const std::uint64_t seed = moddet_test::test_seed(0x0bd8);
  Rng rng(seed);
  std::vector<std::uint64_t> primes(std::begin(moddet_test::kPrimes), std::end(moddet_test::kPrimes));
  for (std::uint64_t p : {(1ull << 50) - 27, (1ull << 50) + 55}) primes.push_back(p);
  for (const Form &form : forms) {
    if (!form.present) continue;
    std::printf("update form under test: %s\n", form.name);
    for (std::uint64_t p : primes) {
      const RECIP rc = make_recip1(p);
      for (std::size_t len = 0; len <= 41; ++len) {
        Vec src(len + 1), dst(len + 1);
        for (auto &x : src) x = rng.edgy(p);
        for (auto &x : dst) x = rng.edgy(p);
        const std::uint64_t c = rng.edgy(p);
        Vec s = dst, v = dst;
        euclid_update_scalar(s.data(), src.data(), len, make_shoup(c, rc), p);
        form.update(v.data(), src.data(), len, c, p);
        ASSERT_EQ(s, v) << form.name << " seed=" << seed << " p=" << p << " len=" << len;
        ASSERT_EQ(v[len], dst[len]) << form.name << " wrote past the range";
        for (std::size_t j = 0; j < len; ++j)
          ASSERT_EQ(s[j], moddet_test::subm(dst[j], moddet_test::mulm(c, src[j], p), p));
      }
    }
  }
}

}  // namespace
