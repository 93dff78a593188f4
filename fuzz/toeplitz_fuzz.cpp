// Symmetric Toeplitz determinants on small orders full of zero pivots:
// detSymmetricToeplitz and detBareissSymmetric one generator at a time, and
// detBareissSymmetricBatch (every kernel and lane grouping) lane by lane,
// all against the dense tdet64s. Lanes are shaped to start with t[0] = 0,
// t[0] = t[1] = 0 or t[0] = t[2] = 0, the starts the batch treats apart.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "moddet.h"
#if __has_include("linalg/bareiss_batch.hpp")
#include "linalg/bareiss_batch.hpp"
#include "support/kernels.hpp"
#define TOEPLITZ_FUZZ_PATHS 1
#endif

using moddet_fuzz::draw_prime;
using moddet_fuzz::Input;
using moddet_fuzz::mismatch;
using moddet_fuzz::print_words;
using Vec = std::vector<std::uint64_t>;

namespace {

void report(const char *what, std::uint64_t p, int n, std::size_t l, std::uint64_t got, std::uint64_t want,
            const Vec &t) {
  std::fprintf(stderr, "p = %llu, n = %d, lane %zu, got %llu, want %llu\n",
               static_cast<unsigned long long>(p), n, l, static_cast<unsigned long long>(got),
               static_cast<unsigned long long>(want));
  print_words("t", t.data(), t.size());
  mismatch(what);
}

// Every lane of d[0 .. k-1] against want; d[k] is a guard that must stay.
void check_lanes(const char *what, const Vec &d, const Vec &want, const std::vector<Vec> &lanes,
                 std::uint64_t p, int n) {
  for (std::size_t l = 0; l < want.size(); ++l)
    if (d[l] != want[l]) report(what, p, n, l, d[l], want[l], lanes[l]);
  if (d[want.size()] != ~0ull) mismatch("the batch wrote past its last lane");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const std::uint64_t p = draw_prime(in);
  const int n = static_cast<int>(in.below(24));  // highest index; order n + 1
  const std::size_t order = static_cast<std::size_t>(n) + 1;
  const std::size_t k = 1 + in.below(20);
  const unsigned zeros = in.byte();

  std::vector<Vec> lanes(k, Vec(order));
  Vec want(k), T(order * k);
  std::vector<std::uint64_t> W(order * order);
  for (std::size_t l = 0; l < k; ++l) {
    Vec &t = lanes[l];
    for (auto &e : t) e = in.byte() < zeros ? 0 : in.edgy(p);
    switch (in.byte() % 4) {
      case 1: t[0] = 0; break;
      case 2:
        t[0] = 0;
        if (n >= 1) t[1] = 0;
        break;
      case 3:
        t[0] = 0;
        if (n >= 2) t[2] = 0;
        break;
      default: break;
    }
    for (std::size_t i = 0; i < order; ++i) T[i * k + l] = t[i];
    Vec copy = t;
    want[l] = tdet64s(copy.data(), n + 1, p, W.data());
    const std::uint64_t euclid = detSymmetricToeplitz(t.data(), n, p);
    if (euclid != want[l]) report("detSymmetricToeplitz vs tdet64s", p, n, l, euclid, want[l], t);
    const std::uint64_t bareiss = detBareissSymmetric(t.data(), n, p);
    if (bareiss != want[l]) report("detBareissSymmetric vs tdet64s", p, n, l, bareiss, want[l], t);
    if (copy != t) report("a one-generator call wrote its input", p, n, l, 0, 0, t);
  }

  const Vec T0 = T;
  Vec d(k + 1, ~0ull);
  detBareissSymmetricBatch(T.data(), n, static_cast<int>(k), p, d.data());
  check_lanes("detBareissSymmetricBatch vs tdet64s", d, want, lanes, p, n);
  if (T != T0) mismatch("detBareissSymmetricBatch wrote its input");
#ifdef TOEPLITZ_FUZZ_PATHS
  using moddet::detail::BatchPath;
  using moddet::detail::Kernel;
  for (Kernel kern : moddet_test::kernels()) {
    for (BatchPath path : {BatchPath::Wide, BatchPath::Narrow}) {
      Vec dk(k + 1, ~0ull);
      moddet::detail::det_bareiss_batch_with(T.data(), n, static_cast<int>(k), p, dk.data(), kern, path);
      const std::string what = std::string(moddet_test::name(kern)) + " batch vs tdet64s";
      check_lanes(what.c_str(), dk, want, lanes, p, n);
    }
  }
#endif
  return 0;
}
