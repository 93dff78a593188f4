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
#include <string>
#include <thread>
#include <unordered_map>

#include "solve/checkpoint.hpp"
#include "solve/schedule.hpp"
#include "solve/symmetric_toeplitz.hpp"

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
  std::optional<Unit> next() override {
    std::optional<Unit> u = inner_.next();
    if (u) ++handed_;
    return u;
  }
  void finish(const Unit &u, std::span<const u64> values) override { inner_.finish(u, values); }
  int handed() const { return handed_.load(); }

 private:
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
    for (int threads : {2, 5, 8}) {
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
  for (const int open : {1, 3}) {
    Coordinator co(j, nullptr, open);
    Batched batched(co, open, nullptr);
    run_workers(j, batched, 5);
    ASSERT_TRUE(co.complete());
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

}  // namespace
