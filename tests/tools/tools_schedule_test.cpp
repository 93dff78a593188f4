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
