// Hankel and Toeplitz determinants and leading minors on small orders full of
// vanishing minors: detHankel, minorsHankel, detToeplitz, minorsToeplitz and
// minorsSymmetricToeplitz (with either kernel) against det64s of the dense
// matrix, block by block. Entries are drawn zero-heavy, as a linear
// recurrence that breaks off, or constant, so that Euclid's degree steps
// jump and the recurrences restart.
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#include "support/structured.hpp"
#if __has_include("linalg/bareiss_kernels.hpp")
#include "linalg/bareiss_kernels.hpp"
#define HANKEL_FUZZ_KERNELS 1
#endif

using moddet_fuzz::draw_prime;
using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using Vec = std::vector<std::uint64_t>;

namespace {

// len values: zero-heavy edge values, a recurrence of order r broken off
// after `keep` values, or one constant.
Vec sequence(Input &in, std::size_t len, std::uint64_t p) {
  Vec v(len);
  const unsigned zeros = in.byte();
  switch (in.byte() % 4) {
    case 1: {
      const std::size_t r = 1 + in.below(4), keep = in.below(len + 1);
      Vec coef(r);
      for (auto &c : coef) c = in.edgy(p);
      for (std::size_t i = 0; i < len; ++i) {
        if (i < r || i >= keep) {
          v[i] = in.edgy(p);
          continue;
        }
        std::uint64_t s = 0;
        for (std::size_t j = 0; j < r; ++j) s = (s + moddet_test::mulm(coef[j], v[i - 1 - j], p)) % p;
        v[i] = s;
      }
      break;
    }
    case 2: v.assign(len, in.edgy(p)); break;
    default:
      for (auto &e : v) e = in.byte() < zeros ? 0 : in.edgy(p);
  }
  return v;
}

void check(const char *what, const Vec &got, const Vec &want, std::uint64_t p, const Vec &a, const Vec &b) {
  if (got == want) return;
  std::fprintf(stderr, "p = %llu, n = %zu\n", static_cast<unsigned long long>(p), want.size());
  print_words("input", a.data(), a.size());
  if (!b.empty()) print_words("second", b.data(), b.size());
  print_words("got", got.data(), got.size());
  print_words("want", want.data(), want.size());
  mismatch(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t p = draw_prime(in);
  const std::size_t n = 1 + in.below(24);
  const int ni = static_cast<int>(n);
  const Vec none;

  const Vec h = sequence(in, 2 * n - 1, p);
  const Vec hw = moddet_test::dense_minors(moddet_test::hankel_dense(h, n), n, p);
  Vec d(n);
  minorsHankel(h.data(), ni, p, d.data());
  check("minorsHankel vs det64s", d, hw, p, h, none);
  Vec one(n);
  for (std::size_t k = 1; k <= n; ++k) one[k - 1] = detHankel(h.data(), static_cast<int>(k), p);
  check("detHankel vs det64s", one, hw, p, h, none);

  Vec c = sequence(in, n, p), r = sequence(in, n, p);
  c[0] = r[0];
  const Vec tw = moddet_test::dense_minors(moddet_test::toeplitz_dense(c, r, n), n, p);
  minorsToeplitz(c.data(), r.data(), ni, p, d.data());
  check("minorsToeplitz vs det64s", d, tw, p, c, r);
  for (std::size_t k = 1; k <= n; ++k) one[k - 1] = detToeplitz(c.data(), r.data(), static_cast<int>(k), p);
  check("detToeplitz vs det64s", one, tw, p, c, r);

  const Vec sw = moddet_test::dense_minors(moddet_test::toeplitz_dense(r, r, n), n, p);
  minorsSymmetricToeplitz(r.data(), ni, p, d.data());
  check("minorsSymmetricToeplitz vs det64s", d, sw, p, r, none);
#ifdef HANKEL_FUZZ_KERNELS
  using moddet::detail::Kernel;
  for (Kernel kern : {Kernel::Scalar, Kernel::Vector}) {
    if (kern == Kernel::Vector && !moddet::detail::cpu_has_ifma()) continue;
    moddet::detail::minors_toeplitz_with(r.data(), ni, p, kern, d.data());
    check(kern == Kernel::Scalar ? "scalar minors vs det64s" : "vector minors vs det64s", d, sw, p, r, none);
  }
#endif
  return 0;
}
