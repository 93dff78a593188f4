// A worker rank's units in hand: its first ask is for the least; once units
// have finished it holds the units that last kHandSeconds on its threads, by
// their measured time, within its least and most. A count alone (256 units,
// 4 s of one thread's work at order 400) left the other ranks waiting at the
// end for the last rank's pile.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "longrun.hpp"
#include "mpi/ranks.hpp"
#include "mpi/remote_source.hpp"
#include "mpi_run.hpp"

namespace {

using moddet::solve::u64;

moddet::solve::Job job_of(const std::vector<std::string_view> &args) {
  const auto o = moddet::cli::parse_args(args);
  EXPECT_TRUE(o) << o.error();
  const auto job = moddet::cli::make_job(*o, *o->vector);
  EXPECT_TRUE(job) << job.error();
  return *job;
}

TEST(MpiRemoteSource, UnitsInHandLastTheirTimeOfWork) {
  const std::string vec = moddet_mpi_test::vector_text(80, 2, 3, 11);
  const moddet::solve::Job job = job_of({"-p", "1000003", vec});
  // A rank of one thread, as moddet-mpi makes it.
  // kDone of the first units finish, so that one is still queued.
  const int kLeast = moddet::mpi::min_in_hand(1), kMost = moddet::mpi::max_in_hand(1), kDone = kLeast - 1;
  ASSERT_GE(kDone, 2);
  ASSERT_GT(job.plan.unit_count(), kLeast);
  const int hand_of_5ms = 1 + static_cast<int>(std::ceil(moddet::mpi::kHandSeconds / 0.005));
  ASSERT_LT(kLeast, hand_of_5ms);
  const struct {
    int unit_ms;
    int low, high;  // the target: ready + running + wanted once kDone have finished
  } cases[] = {
      {0, kMost, kMost},            // microseconds a unit: the most
      {5, kLeast, hand_of_5ms},  // at least 5 ms a unit: kHandSeconds of them or fewer
      {100, kLeast, kLeast},        // slower than the least lasts: the least
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.unit_ms) + " ms a unit");
    moddet::mpi::RemoteSource source(job.plan, 1, kLeast, kMost, moddet::mpi::kHandSeconds);
    int unanswered = 0;
    const auto first = source.take_message(unanswered);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->words, std::vector<u64>{static_cast<u64>(kLeast)}) << "the first ask";
    std::vector<u64> ids;
    for (u64 k = 0; k < kLeast; ++k) ids.push_back(k);
    EXPECT_EQ(source.deliver(ids, 0, 0), kLeast);
    unanswered -= kLeast;
    std::thread worker([&] {
      for (int k = 0; k < kDone; ++k) {
        const auto u = source.next();
        ASSERT_TRUE(u.has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.unit_ms));
        source.finish(*u, std::vector<u64>(static_cast<std::size_t>(job.plan.values(*u))));
      }
    });
    worker.join();
    const auto second = source.take_message(unanswered);
    const int ready = kLeast - kDone;
    const int target = ready + (second ? static_cast<int>(second->words[0]) : 0);
    EXPECT_GE(target, c.low);
    EXPECT_LE(target, c.high);
    if (second) EXPECT_EQ(second->units, kDone) << "the finished units' values go with the ask";
  }
}

}  // namespace
