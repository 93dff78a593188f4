// Leak accounting: malloc, calloc, realloc and free are interposed in this
// program (the shared library's calls bind to these definitions), and every
// block a call allocates must be released by the time it returns, on the
// fast path and on each fallback. Sanitizers bring their own allocator, so
// there the interposer is left out and the tests skip.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "moddet.h"
#include "support/child.hpp"
#include "support/rng.hpp"

#if defined(__SANITIZE_THREAD__)
#define RELIABILITY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RELIABILITY_SANITIZED 1
#endif
#endif
#if defined(MODDET_TEST_ASAN)
#define RELIABILITY_SANITIZED 1
#endif

namespace {

struct Count {
  std::size_t allocated = 0;  // blocks handed out during the call
  std::size_t live = 0;       // of those, blocks still held after it
};

#ifndef RELIABILITY_SANITIZED

// The blocks allocated while a count runs, on the counting thread only. No
// allocation may happen in here: a fixed table does.
constexpr std::size_t kMaxLive = 1 << 12;
struct Tracker {
  bool on = false;
  bool overflow = false;
  pthread_t owner{};
  std::size_t allocated = 0;
  std::size_t nlive = 0;
  void *live[kMaxLive];
};
Tracker g_track;

bool counting() { return g_track.on && pthread_equal(pthread_self(), g_track.owner); }

void note_alloc(void *p) {
  if (p == nullptr || !counting()) return;
  ++g_track.allocated;
  if (g_track.nlive == kMaxLive) {
    g_track.overflow = true;
    return;
  }
  g_track.live[g_track.nlive++] = p;
}

void note_free(void *p) {
  if (p == nullptr || !counting()) return;
  for (std::size_t i = g_track.nlive; i-- > 0;)
    if (g_track.live[i] == p) {
      g_track.live[i] = g_track.live[--g_track.nlive];
      return;
    }
}

}  // namespace

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t n) noexcept {
  void *p = __libc_malloc(n);
  note_alloc(p);
  return p;
}
void *calloc(std::size_t k, std::size_t n) noexcept {
  void *p = __libc_calloc(k, n);
  note_alloc(p);
  return p;
}
void *realloc(void *old, std::size_t n) noexcept {
  void *p = __libc_realloc(old, n);
  // On failure the old block stays; realloc(old, 0) releases it.
  if (p != nullptr || n == 0) note_free(old);
  note_alloc(p);
  return p;
}
void free(void *p) noexcept {
  note_free(p);
  __libc_free(p);
}
}  // extern "C"

namespace {

template <class F>
Count count_blocks(F f) {
  g_track.owner = pthread_self();
  g_track.allocated = 0;
  g_track.nlive = 0;
  g_track.overflow = false;
  g_track.on = true;
  f();
  g_track.on = false;
  EXPECT_FALSE(g_track.overflow) << "more live blocks than the table holds";
  return Count{g_track.allocated, g_track.nlive};
}

#define SKIP_UNDER_SANITIZERS() (void)0

#else

template <class F>
Count count_blocks(F f) {
  f();
  return Count{};
}

#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "sanitizers replace the allocator"

#endif  // RELIABILITY_SANITIZED

using moddet_test::kP63;
using moddet_test::Rng;
using moddet_test::test_seed;

// The count itself: a block kept by the caller must show up as live, a block
// released must not, and the library's own internal malloc must be seen.
TEST(ReliabilityLeak, CountCatchesLeakedBlocks) {
  SKIP_UNDER_SANITIZERS();
  UINT64 *kept = nullptr;
  Count c = count_blocks([&] { kept = array(5); });
  EXPECT_EQ(c.allocated, 1u);
  EXPECT_EQ(c.live, 1u) << "a leaked array() block went unnoticed";
  std::free(kept);

  UINT64 *m = nullptr;
  c = count_blocks([&] { m = matrix64s(3); });
  EXPECT_EQ(c.live, 1u) << "a leaked matrix64s() block went unnoticed";
  std::free(m);

  c = count_blocks([] {
    UINT64 *a = array(7);
    UINT64 *b = array(9);
    std::free(b);
    std::free(a);
  });
  EXPECT_EQ(c.allocated, 2u);
  EXPECT_EQ(c.live, 0u);

  // A leak among balanced calls: two arrays, one released.
  UINT64 *lost = nullptr;
  c = count_blocks([&] {
    std::free(array(4));
    lost = array(4);
  });
  EXPECT_EQ(c.live, 1u);
  std::free(lost);
}

struct ToeplitzCase {
  const char *path;
  std::vector<UINT64> t;  // n + 1 entries
  UINT64 p;
};

// Each path of the fast determinant: straight through, first pivot zero, a
// later pivot zero, and a zero last pivot (singular, no fallback).
TEST(ReliabilityLeak, DetBareissSymmetricReleasesOnEveryPath) {
  SKIP_UNDER_SANITIZERS();
  const std::vector<ToeplitzCase> cases = {
      {"fast", {2, 1, 3}, 7},
      {"fast n=0", {5}, 7},
      {"fast, larger", {9, 1, 4, 7, 2, 8, 3}, 101},
      {"first pivot zero", {0, 1}, 7},
      {"first pivot zero n=0", {0}, 7},
      {"first pivot zero, larger", {0, 3, 1, 4, 1, 5}, 101},
      {"middle pivot zero", {1, 1, 5}, 7},
      {"middle pivot zero, larger", {1, 1, 5, 2, 6, 3}, 7},
      {"zero last pivot", {1, 0, 1}, 7},
  };
  for (const auto &c : cases) {
    const int n = static_cast<int>(c.t.size()) - 1;
    std::vector<UINT64> W(c.t.size() * c.t.size());
    const UINT64 want = tdet64s(c.t.data(), n + 1, c.p, W.data());
    UINT64 got = 0;
    Count k = count_blocks([&] { got = detBareissSymmetric(c.t.data(), n, c.p); });
    EXPECT_EQ(got, want) << c.path;
    EXPECT_GE(k.allocated, 1u) << c.path << ": no allocation seen, so nothing was checked";
    EXPECT_EQ(k.live, 0u) << c.path << ": blocks left after detBareissSymmetric";
  }

  // Random generators with many zeros over small primes hit every path.
  const std::uint64_t seed = test_seed(0x1ea6);
  Rng rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    const UINT64 p = rng.below(2) ? 3 : 5;
    const int n = static_cast<int>(rng.below(7));
    std::vector<UINT64> t(static_cast<std::size_t>(n + 1));
    for (auto &e : t) e = rng.below(3) == 0 ? 0 : rng.below(p);
    Count k = count_blocks([&] { (void)detBareissSymmetric(t.data(), n, p); });
    ASSERT_EQ(k.live, 0u) << "seed " << seed << " trial " << trial << " p " << p << " n " << n;
  }
}

// The structured determinants and minors on small primes, where minors vanish
// and the minors routines restart from the Euclidean method: nothing stays.
TEST(ReliabilityLeak, StructuredRoutinesReleaseOnEveryPath) {
  SKIP_UNDER_SANITIZERS();
  const std::uint64_t seed = test_seed(0x5e1a);
  Rng rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    const UINT64 p = rng.below(2) ? 3 : 5;
    const int n = 1 + static_cast<int>(rng.below(9));
    std::vector<UINT64> v(2 * static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n));
    for (auto &e : v) e = rng.below(3) == 0 ? 0 : rng.below(p);
    const UINT64 *r = v.data() + n;
    v[0] = r[0];
    Count k = count_blocks([&] {
      (void)detHankel(v.data(), n, p);
      (void)detToeplitz(v.data(), r, n, p);
      minorsHankel(v.data(), n, p, d.data());
      minorsSymmetricToeplitz(v.data(), n, p, d.data());
      minorsToeplitz(v.data(), r, n, p, d.data());
    });
    ASSERT_GE(k.allocated, 5u) << "seed " << seed << " trial " << trial;
    ASSERT_EQ(k.live, 0u) << "seed " << seed << " trial " << trial << " p " << p << " n " << n;
  }
}

// The batched dense determinant: every lane through, every lane stopped at
// the first column (the early end), some lanes stopped; nothing allocated for
// n = 0.
TEST(ReliabilityLeak, Det64sBatchReleasesItsWorkRows) {
  SKIP_UNDER_SANITIZERS();
  const std::uint64_t seed = test_seed(0xba7c);
  Rng rng(seed);
  for (int kind = 0; kind < 3; ++kind)
    for (int n : {1, 2, 5, 9}) {
      const int k = 11;
      std::vector<UINT64> A(static_cast<std::size_t>(n * n * k)), d(k);
      for (auto &e : A)
        e = kind == 0 ? 1 + rng.below(100) : kind == 1 ? 0 : rng.below(3) == 0 ? rng.below(3) : 0;
      Count c = count_blocks([&] { det64sBatch(A.data(), n, k, 101, d.data()); });
      EXPECT_EQ(c.allocated, 1u) << "kind " << kind << " n " << n;
      EXPECT_EQ(c.live, 0u) << "seed " << seed << " kind " << kind << " n " << n;
    }
  std::vector<UINT64> d(3);
  Count c = count_blocks([&] { det64sBatch(nullptr, 0, 3, 101, d.data()); });
  EXPECT_EQ(c.allocated, 0u);
}

TEST(ReliabilityLeak, CallBBReleasesItsCopy) {
  SKIP_UNDER_SANITIZERS();
  struct Case {
    const char *what;
    std::vector<UINT64> g;
    int i1, i2;
    std::int64_t nx, ny;
    UINT64 p;
  };
  const std::vector<Case> cases = {
      {"small grid", {2, 0, 3}, 2, 3, 1, 1, 7},
      {"nx < 0", {2, 0, 3}, 2, 3, -1, 2, 7},
      {"ny < 0", {2, 0, 3}, 2, 3, 2, -1, 7},
      {"zero pivots inside", {1, 0, 0, 2, 0}, 1, 3, 3, 2, 5},
      {"same position twice", {4, 1, 2, 3}, 2, 2, 2, 2, 101},
  };
  const std::vector<UINT64> x = {0, 1, 2, 3, 4, 5, 6};
  for (const auto &c : cases) {
    std::vector<UINT64> v(
        static_cast<std::size_t>((c.nx + 1 > 0 ? c.nx + 1 : 1) * (c.ny + 1 > 0 ? c.ny + 1 : 1)));
    Count k = count_blocks([&] {
      (void)callBB(c.g.data(), static_cast<int>(c.g.size()), c.i1, c.i2, c.nx, c.ny, x.data(), v.data(), c.p,
                   0);
    });
    EXPECT_GE(k.allocated, 1u) << c.what;
    EXPECT_EQ(k.live, 0u) << c.what << ": blocks left after callBB";
  }
}

TEST(ReliabilityLeak, Interp2var2ReleasesItsBuffers) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = kP63;
  const std::vector<UINT64> X = {3, 1, 4, 15, 9, 26, 5};
  std::vector<UINT64> Q(X.size());
  NewtonInverses(X.data(), static_cast<std::int64_t>(X.size()), Q.data(), p);
  struct Case {
    std::int64_t nx, ny, bound;
  };
  for (const Case &c : {Case{0, 0, 0}, Case{3, 0, 3}, Case{0, 4, 4}, Case{2, 5, 5}, Case{6, 1, 9}}) {
    Rng rng(test_seed(0x2a2) + static_cast<std::uint64_t>(c.nx * 16 + c.ny));
    std::vector<UINT64> V(static_cast<std::size_t>((c.nx + 1) * (c.ny + 1)));
    for (auto &e : V) e = rng.below(p);
    Count k = count_blocks([&] { interp2var2(0, 0, c.nx, c.ny, c.bound, X.data(), Q.data(), V.data(), p); });
    EXPECT_GE(k.allocated, 1u) << c.nx << 'x' << c.ny;
    EXPECT_EQ(k.live, 0u) << c.nx << 'x' << c.ny << ": blocks left after interp2var2";
  }
}

// NewtonInterp4 allocates nothing at any count; interpTree64s one block
// (its table, or its tree from kTreeCrossover points on), one more for the
// transforms' roots from 256 points on, and none for fewer than 2 points,
// released before it returns.
TEST(ReliabilityLeak, NewtonInterp4AllocatesNothingInterpTree64sReleases) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = kP63;
  for (std::int64_t n : {0, 1, 2, 50, 127, 128, 300, 1000}) {
    std::vector<UINT64> x(static_cast<std::size_t>(n)), y(x.size()), q(x.size()), c(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 3 * i + 1, y[i] = i * i % 97;
    NewtonInverses(x.data(), n, q.data(), p);
    Count k = count_blocks([&] { (void)NewtonInterp4(x.data(), y.data(), q.data(), n, c.data(), p); });
    EXPECT_EQ(k.allocated, 0u) << "NewtonInterp4 allocated at n " << n;
    k = count_blocks([&] { (void)interpTree64s(x.data(), y.data(), n, c.data(), p); });
    EXPECT_EQ(k.allocated, n < 2 ? 0u : n < 256 ? 1u : 2u) << n;
    EXPECT_EQ(k.live, 0u) << n << ": blocks left after interpTree64s";
  }
}

// solveVandermondeT64s and its batch: one block below 256 terms (the
// quadratic way's, then the tree's), the tree's and its transforms' roots
// from 256 on, none for t <= 0; all released.
TEST(ReliabilityLeak, VandermondeSolvesReleaseTheirBlocks) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = kP63;
  for (std::int64_t t : {0, 1, 5, 127, 128, 255, 256, 400}) {
    std::vector<UINT64> m(static_cast<std::size_t>(t)), v(2 * m.size()), c(v.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 5 * i + 2, v[i] = v[i + m.size()] = i * i % 97;
    for (std::int64_t r : {1, 2}) {
      const Count k = count_blocks([&] { solveVandermondeTBatch64s(m.data(), v.data(), t, r, c.data(), p); });
      EXPECT_EQ(k.allocated, t <= 0 ? 0u : t < 256 ? 1u : 2u) << t;
      EXPECT_EQ(k.live, 0u) << t << ": blocks left after solveVandermondeTBatch64s";
    }
  }
}

// interp2varTree64s: its column buffer, a table for Newton passes, a tree per
// tree pass and the transforms' roots for a tree of 256 points or more; all
// released.
TEST(ReliabilityLeak, Interp2varTree64sReleasesItsBlocks) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = kP63;
  std::vector<UINT64> X(301);
  for (std::size_t i = 0; i < X.size(); ++i) X[i] = 5 * i + 2;
  struct Case {
    std::int64_t nx, ny;
    std::size_t blocks;
  };
  for (const Case &c : {Case{0, 0, 1}, Case{3, 4, 2}, Case{300, 2, 4}, Case{2, 300, 4}, Case{300, 200, 4}}) {
    std::vector<UINT64> V(static_cast<std::size_t>((c.nx + 1) * (c.ny + 1)), 7);
    Count k = count_blocks([&] { interp2varTree64s(c.nx, c.ny, X.data(), V.data(), p); });
    EXPECT_EQ(k.allocated, c.blocks) << c.nx << 'x' << c.ny;
    EXPECT_EQ(k.live, 0u) << c.nx << 'x' << c.ny << ": blocks left after interp2varTree64s";
  }
}

// A host object: header word (tag in bits 32..37) and the data pointer word.
struct Host {
  std::vector<UINT64> block;
  UINT64 obj[2];
  Host(unsigned tag, std::vector<UINT64> data) : block(std::move(data)) {
    obj[0] = (std::uint64_t{tag} << 32) | block.size();
    obj[1] = static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(block.data()));
  }
};

TEST(ReliabilityLeak, VandermondeProductFormulaReleasesItsPoints) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = 1000003;
  for (int n : {0, 1, 2, 5, 6}) {
    std::vector<UINT64> pts(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < 2 * n; ++i) pts[static_cast<std::size_t>(i)] = static_cast<UINT64>(7 * i + 3);
    std::vector<UINT64> list_data{0};                 // the list block's own header word
    for (UINT64 e : pts) list_data.push_back(2 * e);  // element word of the integer e
    Host list(32, list_data), arr(40, pts);

    for (const Host *o : {&list, &arr}) {
      const bool is_list = o == &list;
      Count k1 = count_blocks([&] { (void)bbVandermondeMatrixCheat1(o->obj, n, p); });
      Count k2 = count_blocks([&] { (void)bbVandermondeMatrixCheat2(o->obj, n, p); });
      EXPECT_EQ(k1.live, 0u) << "Cheat1 n " << n << (is_list ? " list" : " array");
      EXPECT_EQ(k2.live, 0u) << "Cheat2 n " << n << (is_list ? " list" : " array");
      if (!is_list) {
        EXPECT_EQ(k1.allocated, 0u) << "an array's points need no copy";
        EXPECT_EQ(k2.allocated, 0u) << "an array's points need no copy";
      }
    }
    // With two or more points a list is decoded into a work array.
    if (n >= 2) {
      Count k = count_blocks([&] { (void)bbVandermondeMatrixCheat1(list.obj, n, p); });
      EXPECT_GE(k.allocated, 1u) << "n " << n;
    }
  }
}

// The in-place routines allocate nothing at all.
TEST(ReliabilityLeak, InPlaceRoutinesAllocateNothing) {
  SKIP_UNDER_SANITIZERS();
  const UINT64 p = 101;
  std::vector<UINT64> A = {2, 3, 5, 7, 11, 13, 17, 19, 23};
  std::vector<UINT64> t = {0, 1, 2}, W(9);
  const std::vector<UINT64> x = {1, 2, 3, 4};
  std::vector<UINT64> y = {5, 0, 9, 2}, q(4), c(4);
  Count k = count_blocks([&] {
    (void)det64s(A.data(), 3, p);
    (void)tdet64s(t.data(), 3, p, W.data());
    NewtonInverses(x.data(), 4, q.data(), p);
    const std::int64_t d = NewtonInterp4(x.data(), y.data(), q.data(), 4, c.data(), p);
    (void)poleval(c.data(), d, 7, p, recip1(p));
  });
  EXPECT_EQ(k.allocated, 0u);
}

}  // namespace
