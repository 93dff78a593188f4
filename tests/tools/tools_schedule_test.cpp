// The coordinator and its worker pool under many threads (the ThreadSanitizer
// run covers this file): the same result on every thread count, units on
// record in a checkpoint never handed out again, the hand-out that never
// blocks, and a prompt cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>

#include "solve/run/checkpoint.hpp"
#include "solve/interpolation/lower_set.hpp"
#include "solve/interpolation/reconstruct.hpp"
#include "solve/run/schedule.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "solve/base/bounds.hpp"
#include "solve/base/primes.hpp"
#include "support/rng.hpp"
#include "tools/memory_store.hpp"

namespace {

using namespace moddet::solve;

Job make(const std::string &text, std::optional<u64> prime) {
  Result<SymmetricToeplitz> p = parse_symmetric_toeplitz(text);
  if (!p) ADD_FAILURE() << p.error();
  Settings s;
  s.mode = *Mode::make(prime, false);
  Result<Job> job = make_job(std::make_shared<SymmetricToeplitz>(*p), s);
  if (!job) ADD_FAILURE() << job.error();
  return *job;
}

std::string vec(int m, int pos_u, int pos_w) {
  std::string s;
  for (int k = 1; k <= m; ++k) {
    if (k > 1) s += ',';
    s += k == pos_u ? "u" : k == pos_w ? "w" : std::to_string((k * 37 + 11) % 19 - 9);
  }
  return s;
}

// Counts the units the coordinator hands out.
class Counting final : public WorkSource {
 public:
  explicit Counting(WorkSource &inner) : inner_(inner) {}
  std::optional<Unit> next() override { return counted(inner_.next()); }
  std::optional<Unit> take() override { return counted(inner_.take()); }
  void finish(const Unit &u, std::span<const u64> values) override { inner_.finish(u, values); }
  int handed() const { return handed_.load(); }

 private:
  std::optional<Unit> counted(std::optional<Unit> u) {
    if (u) ++handed_;
    return u;
  }
  WorkSource &inner_;
  std::atomic<int> handed_{0};
};

Reconstruction run(const Job &j, int threads, UnitStore *store, int *handed = nullptr) {
  Coordinator co(j, store, 2);
  Counting count(co);
  run_workers(j, count, threads);
  EXPECT_TRUE(co.complete());
  const Tally t = co.tally();
  EXPECT_EQ(t.units_done, t.units_total);
  EXPECT_EQ(t.evals_done, t.evals_total);
  if (handed) *handed = count.handed();
  return co.result();
}

const Job &integer_job() {
  static const Job j = make(vec(64, 2, 3), std::nullopt);  // several primes of several units
  return j;
}

TEST(Schedule, SameResultOnEveryThreadCount) {
  const Job modular = make(vec(140, 1, 5), u64{1000003});
  for (const Job *j : {&integer_job(), &modular}) {
    ASSERT_GT(j->plan.unit_count(), 4);
    const Reconstruction one = run(*j, 1, nullptr);
    for (int threads = 2; threads <= 8; ++threads) {
      const Reconstruction many = run(*j, threads, nullptr);
      EXPECT_EQ(many.coefficients, one.coefficients) << threads << " threads";
      EXPECT_EQ(many.primes_used, one.primes_used);
    }
  }
}

TEST(Schedule, UnitsOnRecordAreNotHandedOutAgain) {
  const Job &j = integer_job();
  const Reconstruction plain = run(j, 1, nullptr);
  const std::string path = "/tmp/moddet_schedule_" + std::to_string(::getpid());
  std::remove(path.c_str());
  int handed = 0;
  {
    Result<std::unique_ptr<FileCheckpoint>> o = FileCheckpoint::open(path, j);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(run(j, 6, o->get(), &handed).coefficients, plain.coefficients);
    EXPECT_EQ(handed, j.plan.unit_count());
    EXPECT_FALSE((*o)->error());
  }
  {
    Result<std::unique_ptr<FileCheckpoint>> o = FileCheckpoint::open(path, j);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ((*o)->units_on_record(), j.plan.unit_count());
    EXPECT_EQ(run(j, 6, o->get(), &handed).coefficients, plain.coefficients);
    EXPECT_EQ(handed, 0) << "units on record were evaluated again";
  }
  std::remove(path.c_str());
}

// Memory: units are handed out only from the few primes open at a time, so the
// values held never grow with the number of primes.
TEST(Schedule, UnitsComeFromTheOpenPrimesOnly) {
  const Job &j = integer_job();
  ASSERT_GT(j.plan.primes.size(), 4u);
  for (const int open : {1, 2, 3}) {
    Coordinator co(j, nullptr, open);
    class Window final : public WorkSource {
     public:
      Window(Coordinator &c, int o) : c_(c), open_(o) {}
      std::optional<Unit> next() override {
        std::optional<Unit> u = c_.next();
        // primes_done only grows, so a unit past the window now was past it then.
        if (u && u->prime_index >= c_.tally().primes_done + open_) ++outside;
        return u;
      }
      void finish(const Unit &u, std::span<const u64> v) override { c_.finish(u, v); }
      std::atomic<int> outside{0};

     private:
      Coordinator &c_;
      int open_;
    } window(co, open);
    run_workers(j, window, 6);
    EXPECT_TRUE(co.complete());
    EXPECT_EQ(window.outside.load(), 0) << open << " open primes";
  }
}

// next_ready, the hand-out that never blocks (moddet-mpi's message loop),
// mixed with next() as rank 0 mixes them: the same result, units only from
// the open primes, and never a unit that the checkpoint holds (next() loads
// those).
class Batched final : public WorkSource {
 public:
  Batched(Coordinator &c, int open, const UnitStore *store) : c_(c), open_(open), store_(store) {}
  std::optional<Unit> next() override {
    {
      std::lock_guard lock(mu_);
      if (ready_.empty()) {
        std::vector<Unit> got;
        none_left_ = !c_.next_ready(3, got);
        for (const Unit &u : got) {
          if (u.prime_index >= c_.tally().primes_done + open_) ++outside;
          if (store_ != nullptr && store_->may_hold(u)) ++on_record;
          ++from_ready;
          ready_.push_back(u);
        }
      }
      if (!ready_.empty()) {
        const Unit u = ready_.front();
        ready_.pop_front();
        return u;
      }
      if (none_left_) return std::nullopt;
    }
    return c_.next();  // may wait for a fold, or load units on record
  }
  void finish(const Unit &u, std::span<const u64> v) override { c_.finish(u, v); }
  std::atomic<int> outside{0}, on_record{0}, from_ready{0};

 private:
  Coordinator &c_;
  const int open_;
  const UnitStore *store_;
  std::mutex mu_;
  std::deque<Unit> ready_;
  bool none_left_ = false;
};

TEST(Schedule, NextReadyHandsOutWhatNextWouldWithoutBlocking) {
  const Job &j = integer_job();
  const Reconstruction plain = run(j, 1, nullptr);
  {  // units_left: what neither hand-out has given yet (rank 0 sizes blocks from it)
    Coordinator co(j, nullptr, static_cast<int>(j.plan.primes.size()));  // next() never waits
    std::vector<Unit> got;
    ASSERT_TRUE(co.next_ready(3, got));
    ASSERT_TRUE(co.next().has_value());
    EXPECT_EQ(co.units_left(), j.plan.unit_count() - static_cast<i64>(got.size()) - 1);
  }
  for (const int open : {1, 3}) {
    Coordinator co(j, nullptr, open);
    Batched batched(co, open, nullptr);
    run_workers(j, batched, 5);
    ASSERT_TRUE(co.complete());
    EXPECT_EQ(co.units_left(), 0);
    EXPECT_EQ(co.result().coefficients, plain.coefficients) << open << " open primes";
    EXPECT_EQ(batched.outside.load(), 0) << open << " open primes";
    EXPECT_GT(batched.from_ready.load(), 0);
  }

  // A checkpoint with every third unit on record (all primes open, so that
  // the run that leaves the others unfinished never waits for a fold).
  const std::string path = "/tmp/moddet_schedule_ready_" + std::to_string(::getpid());
  std::remove(path.c_str());
  {
    Result<std::unique_ptr<FileCheckpoint>> o = FileCheckpoint::open(path, j);
    ASSERT_TRUE(o) << o.error();
    Coordinator co(j, o->get(), static_cast<int>(j.plan.primes.size()));
    class EveryThird final : public WorkSource {
     public:
      explicit EveryThird(Coordinator &c) : c_(c) {}
      std::optional<Unit> next() override { return c_.next(); }
      void finish(const Unit &u, std::span<const u64> v) override {
        if (u.id % 3 == 0) c_.finish(u, v);
      }

     private:
      Coordinator &c_;
    } every_third(co);
    run_workers(j, every_third, 3);
    EXPECT_FALSE(co.complete());
  }
  Result<std::unique_ptr<FileCheckpoint>> o = FileCheckpoint::open(path, j);
  ASSERT_TRUE(o) << o.error();
  const i64 kept = (*o)->units_on_record();
  EXPECT_EQ(kept, (j.plan.unit_count() + 2) / 3);
  Coordinator co(j, o->get(), 2);
  Batched batched(co, 2, o->get());
  Counting count(batched);
  run_workers(j, count, 4);
  ASSERT_TRUE(co.complete());
  EXPECT_EQ(co.result().coefficients, plain.coefficients);
  EXPECT_EQ(batched.on_record.load(), 0) << "next_ready handed out a unit on record";
  EXPECT_EQ(count.handed(), j.plan.unit_count() - kept) << "units on record were evaluated again";
  EXPECT_GT(batched.from_ready.load(), 0);
  std::remove(path.c_str());
}

TEST(Schedule, CancelStopsTheWorkersPromptly) {
  const Job big = make(vec(256, 2, 3), std::nullopt);
  Coordinator co(big, nullptr, 2);
  std::thread stopper([&] {
    while (co.tally().units_done < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    co.cancel();
  });
  run_workers(big, co, 4);
  stopper.join();
  EXPECT_TRUE(co.cancelled());
  EXPECT_FALSE(co.complete());
  EXPECT_FALSE(co.next().has_value());
  // At most the units that were running when cancel came finish after it.
  EXPECT_LT(co.tally().units_done, 3 + 2 * 4 + 1);
}

// Pieces of random lengths, in a shuffled order, on four threads at once.
class ShuffledPieces final : public Parallel {
 public:
  explicit ShuffledPieces(u64 seed) : rng_(seed) {}
  void run(i64 n, const Body &body) override {
    std::vector<std::pair<i64, i64>> pieces;
    for (i64 at = 0; at < n;) {
      const i64 len = std::min<i64>(n - at, 1 + static_cast<i64>(rng_() % 7));
      pieces.emplace_back(at, at + len);
      at += len;
    }
    std::shuffle(pieces.begin(), pieces.end(), rng_);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&] {
        for (std::size_t k; (k = next++) < pieces.size();) body(pieces[k].first, pieces[k].second);
      });
    for (std::thread &t : pool) t.join();
  }

 private:
  std::mt19937_64 rng_;
};

// The interpolation and the Chinese remaindering split into pieces on threads
// give what they give on one thread, on shapes with rows and columns of every
// length (the lower set's correctness itself is checked against evaluated
// polynomials in tools_lower_set_test).
TEST(Schedule, ReconstructionPiecesOnThreadsMatchOneThread) {
  std::mt19937_64 rng(2201);
  const u64 p = 4611686018427387847u;
  struct Shape {
    i64 du, dw, D;
  };
  for (const Shape s : {Shape{90, 70, 120}, Shape{64, 64, 64}, Shape{3, 100, 60}, Shape{100, 1, 100}}) {
    const std::size_t size = lower_set(s.du, s.dw, s.D).size();
    std::vector<u64> x(static_cast<std::size_t>(std::max(s.du, s.dw) + 1));
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = k + 1 + (rng() % 1000) * 100000;
    std::vector<u64> plain(size);
    for (u64 &v : plain) v = rng() % p;
    std::vector<u64> split = plain;
    interpolate_lower_set(s.du, s.dw, s.D, x, plain, p);
    ShuffledPieces par(rng());
    interpolate_lower_set(s.du, s.dw, s.D, x, split, p, &par);
    EXPECT_EQ(split, plain) << s.du << ' ' << s.dw << ' ' << s.D;
  }
  // Folds that move some coefficients and leave the others.
  const std::vector<u64> primes = {4611686018427387847u, 4611686018427387817u, 4611686018427387787u};
  Crt one(500), many(500);
  ShuffledPieces par(7);
  for (int round = 0; round < 4; ++round) {
    for (const u64 q : primes) {
      std::vector<u64> r(500);
      for (std::size_t k = 0; k < r.size(); ++k) r[k] = round == 3 && k % 3 != 0 ? 5 : rng() % q;
      EXPECT_EQ(many.fold(q, r, &par), one.fold(q, r));
    }
  }
  EXPECT_EQ(many.lift(), one.lift());
}

// The symmetric residue of x modulo m, straight from GMP: the value a
// Chinese remaindering modulo m must lift to.
mpz_class symmetric(const mpz_class &x, const mpz_class &m) {
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t());
  if (2 * r > m) r -= m;
  return r;
}

// Blocks that fold the primes at their own pace, some far ahead of others,
// give what GMP gives for the primes every block has folded; a block that
// ran ahead is taken back to them. Signed values of 0 to 12 words and the
// edges 0, +-1; block sizes from one coefficient to all.
TEST(Schedule, CrtBlocksAtTheirOwnPaceLiftToTheExactResidues) {
  const u64 seed = moddet_test::test_seed(2718);
  moddet_test::Rng rng(seed);
  RandomPrimes source(seed);
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{0}, std::size_t{40}}) {
    const std::size_t n = 40;
    std::vector<mpz_class> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = i < 3 ? mpz_class(static_cast<long>(i) - 1) : mpz_class(0);
      for (int w = static_cast<int>(rng.below(13)); i >= 3 && w > 0; --w) {
        x[i] <<= 64;
        x[i] += mpz_class(std::to_string(rng.word()));
      }
      if (rng.below(2)) x[i] = -x[i];
    }
    std::vector<u64> primes(14);
    for (u64 &p : primes) p = source.next();
    std::vector<std::vector<u64>> residues(primes.size(), std::vector<u64>(n));
    for (std::size_t k = 0; k < primes.size(); ++k)
      for (std::size_t i = 0; i < n; ++i) residues[k][i] = mpz_fdiv_ui(x[i].get_mpz_t(), primes[k]);
    Crt crt(n, block);
    ASSERT_GE(crt.blocks(), 1u);
    std::vector<std::size_t> done(crt.blocks(), 0);
    std::size_t taken = 0;
    while (*std::min_element(done.begin(), done.end()) < primes.size()) {
      if (taken < primes.size() && rng.below(3) == 0) crt.advance(primes[taken++]);
      const std::size_t b = rng.below(crt.blocks());
      if (done[b] < taken) {
        crt.fold_block(b, primes[done[b]], residues[done[b]]);
        ++done[b];
      }
      const std::size_t slowest = *std::min_element(done.begin(), done.end());
      if (rng.below(8) != 0) continue;
      const std::span<const u64> first(primes.data(), slowest);
      const mpz_class m = product(first);
      const std::vector<mpz_class> got = crt.lift(first);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(got[i], symmetric(x[i], m)) << "block size " << block << ", coefficient " << i << " after "
                                              << slowest << " primes, seed " << seed;
    }
    EXPECT_EQ(crt.lift(), crt.lift(primes));
    EXPECT_EQ(crt.modulus(), product(primes));
  }
}

// Many threads folding distinct blocks while another takes the primes: every
// block sees each prime's shared data whole (the ThreadSanitizer run checks the
// hand-over), and the values and the per-prime changes are those of one
// thread folding everything in order.
TEST(Schedule, CrtBlocksOnThreadsMatchOneThread) {
  const u64 seed = moddet_test::test_seed(1414);
  moddet_test::Rng rng(seed);
  RandomPrimes source(seed);
  const std::size_t n = 300;
  std::vector<u64> primes(40);
  for (u64 &p : primes) p = source.next();
  std::vector<std::vector<u64>> residues(primes.size(), std::vector<u64>(n));
  for (std::size_t k = 0; k < primes.size(); ++k)
    for (std::size_t i = 0; i < n; ++i) residues[k][i] = k > 20 && i % 2 ? 7 % primes[k] : rng.below(primes[k]);
  Crt one(n, n);
  std::vector<char> changed_one(primes.size());
  for (std::size_t k = 0; k < primes.size(); ++k) changed_one[k] = one.fold(primes[k], residues[k]);
  Crt many(n, 7);
  std::atomic<std::size_t> taken{0};
  std::vector<std::atomic<int>> changed(primes.size());
  std::thread advancer([&] {
    for (std::size_t k = 0; k < primes.size(); ++k) {
      many.advance(primes[k]);
      taken.store(k + 1, std::memory_order_release);
    }
  });
  std::atomic<std::size_t> next_block{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 6; ++t)
    pool.emplace_back([&] {
      for (std::size_t b; (b = next_block++) < many.blocks();)
        for (std::size_t k = 0; k < primes.size(); ++k) {
          while (taken.load(std::memory_order_acquire) <= k) std::this_thread::yield();
          if (many.fold_block(b, primes[k], residues[k])) changed[k] = 1;
        }
    });
  advancer.join();
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(many.lift(), one.lift()) << "seed " << seed;
  for (std::size_t k = 0; k < primes.size(); ++k) EXPECT_EQ(changed[k].load() != 0, changed_one[k] != 0) << k;
}

// A table of leading minors with one symbol (many coefficients, so many
// blocks): the same coefficients and primes on 1 to 8 threads, over the
// integers, with the early stop (blocks that ran past it are taken back) and
// when half its units come from a checkpoint.
TEST(Schedule, MinorsTableSameOnEveryThreadCount) {
  // Entries 10^30 among ones: the minors stay far below the bound, so the
  // early stop comes well before the planned primes.
  std::string text = "u";
  for (int k = 2; k <= 40; ++k) text += k % 7 == 0 ? ",1000000000000000000000000000000" : ",1";
  Result<SymmetricToeplitz> p = parse_symmetric_toeplitz(text, true);
  ASSERT_TRUE(p) << p.error();
  for (const bool early : {false, true}) {
    Settings s;
    s.mode = *Mode::make(std::nullopt, early);
    Result<Job> made = make_job(std::make_shared<SymmetricToeplitz>(*p), s);
    ASSERT_TRUE(made) << made.error();
    const Job &j = *made;
    ASSERT_EQ(j.plan.outputs, 40);
    // An early stop leaves units undone: only the result counts here.
    const auto run = [&j](int threads, UnitStore *store) {
      Coordinator co(j, store, 2);
      run_workers(j, co, threads);
      EXPECT_TRUE(co.complete());
      return co.result();
    };
    const Reconstruction one = run(1, nullptr);
    moddet_test::MemoryStore half;
    {
      // Every other unit on record, as a run stopped half way leaves them.
      Coordinator co(j, nullptr, 2);
      std::vector<u64> values, points;
      while (std::optional<Unit> u = co.next()) {
        const u64 q = j.plan.primes[static_cast<std::size_t>(u->prime_index)];
        values.resize(static_cast<std::size_t>(j.plan.values(*u)));
        points.resize(static_cast<std::size_t>(u->count) * j.plan.scheme->dimension());
        j.plan.scheme->points(q, u->first, u->count, points);
        j.pr().evaluate(q, points, values);
        if (u->id % 2 == 0) half.save(*u, values);
        co.finish(*u, values);
      }
    }
    for (int threads = 1; threads <= 8; ++threads) {
      const Reconstruction many = run(threads, nullptr);
      EXPECT_EQ(many.coefficients, one.coefficients) << threads << " threads, early " << early;
      EXPECT_EQ(many.primes_used, one.primes_used);
      const Reconstruction resumed = run(threads, &half);
      EXPECT_EQ(resumed.coefficients, one.coefficients) << threads << " threads resumed, early " << early;
    }
    if (early) {
      EXPECT_TRUE(one.stopped_early);
      EXPECT_LT(one.primes_used, static_cast<int>(j.plan.primes.size()));
    }
  }
}

// A prime's units cover its evaluations once, shrink towards its end in
// multiples of the granule and end short enough for many threads to finish together.
TEST(Schedule, UnitsShrinkTowardsTheEndOfAPrime) {
  for (const auto &[n, size, granule] : {std::tuple<i64, i64, i64>{33153, 64, 8},
                                         {100, 3, 1},
                                         {7, 64, 8},
                                         {5000, 256, 8},
                                         {1, 1, 1},
                                         {40, 40, 1},
                                         {41, 40, 1}}) {
    const std::vector<i64> starts = shrinking_units(n, size, granule);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(starts.back(), n);
    for (std::size_t k = 1; k < starts.size(); ++k) {
      const i64 len = starts[k] - starts[k - 1];
      EXPECT_GT(len, 0);
      EXPECT_LE(len, size);
      if (k + 1 < starts.size()) {
        EXPECT_EQ(len % granule, 0) << k;
      }
      if (k >= 2) {
        EXPECT_LE(len, starts[k - 1] - starts[k - 2]) << k;
      }
    }
    if (n >= 32 * size) {
      // The last 16 units hold a few granules, or a sixteenth of size, each.
      EXPECT_LE(starts.back() - starts[starts.size() - 17], 16 * std::max(2 * granule, size / 16 + granule));
    }
    if (size >= n) {
      EXPECT_EQ(starts.size(), 2u);  // a prime of one unit's work stays whole
    }
  }
}

}  // namespace
