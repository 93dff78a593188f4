// A worker rank's stand-in for the coordinator on rank 0. The rank's threads
// call next() and finish() as they would on the coordinator; the rank's main
// thread, the only one that talks MPI, moves units and values in and out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "solve/schedule.hpp"

namespace moddet::mpi {

using solve::i64;
using solve::u64;

class RemoteSource final : public solve::WorkSource {
 public:
  // Keeps up to threads + prefetch units asked for, queued or running, so
  // that a thread that finishes finds its next unit waiting.
  RemoteSource(const solve::Plan &plan, int threads, int prefetch);

  // Worker threads.
  std::optional<solve::Unit> next() override;
  void finish(const solve::Unit &u, std::span<const u64> values) override;

  // The main thread.
  // How many more units to ask for, given asks still unanswered; 0 once
  // rank 0 has said there are none left.
  int asks_wanted(int unanswered) const;
  // The answer to one ask: a unit id, or kNoUnit.
  void deliver(i64 id);
  // Finished units since the last call, as [id, values...] messages.
  std::vector<std::vector<u64>> take_finished();
  // Called once the rank's workers have all returned.
  void workers_stopped();
  bool stopped() const;
  // Waits until there is something to send (values, an ask, the end), or
  // the timeout.
  void wait_for_work(int unanswered, std::chrono::microseconds timeout);

 private:
  int wanted_locked(int unanswered) const;

  const solve::Plan &plan_;
  const int target_;
  mutable std::mutex mu_;
  std::condition_variable units_cv_;  // workers wait for units here
  std::condition_variable main_cv_;   // the main thread waits here
  std::deque<i64> ready_;
  std::vector<std::vector<u64>> finished_;
  int running_ = 0;  // units between next() and finish()
  bool none_left_ = false;
  bool stopped_ = false;
};

}  // namespace moddet::mpi
