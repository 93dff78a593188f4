// A worker rank's stand-in for the coordinator on rank 0. The rank's threads
// call next() and finish() as they would on the coordinator; the rank's main
// thread, the only one that talks MPI, moves units and values in and out, in
// blocks: one message to rank 0 carries every unit finished since the last
// and asks for as many units as the rank is short of, so that rank 0's cost
// is per message rather than per unit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "solve/run/schedule.hpp"

namespace moddet::mpi {

using solve::i64;
using solve::u64;

class RemoteSource final : public solve::WorkSource {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps units in hand (queued, running or asked for) for the threads:
  // those that last hand_seconds or two round trips, whichever is longer (by
  // the rank's measured rate of units), at least min_in_hand (all it asks
  // for before a unit has finished) and at most max_in_hand.
  RemoteSource(const solve::Plan &plan, int threads, int min_in_hand, int max_in_hand, double hand_seconds);

  // Worker threads.
  std::optional<solve::Unit> next() override;
  void finish(const solve::Unit &u, std::span<const u64> values) override;

  // The main thread.
  // The message due to rank 0, if any: [units wanted, then per finished unit
  // its id and values]. Due when the rank is short of half its units in hand,
  // or holds values while a thread waits, or values have waited kHoldLimit,
  // or its workers have stopped. unanswered: units asked for, not yet
  // answered; sent asks count as unanswered from then on.
  struct Batch {
    std::vector<u64> words;
    int units = 0;  // finished units in it
  };
  std::optional<Batch> take_message(int &unanswered);
  // An answer: units to evaluate, how many asked units rank 0 declined
  // (declined > 0: there are none left) and how many it deferred (the rank
  // may ask again). Returns the units it answered.
  int deliver(std::span<const u64> ids, int declined, int deferred);
  // Called once the rank's workers have all returned.
  void workers_stopped();
  bool stopped() const;
  // The wall time the threads spent in units, and the units; once stopped.
  double busy_ms() const;
  long units() const;
  // Waits until a message may be due, or the timeout.
  void wait_for_work(std::chrono::microseconds timeout);

  // Values wait at most this long on the rank (they go out sooner with the
  // next ask, or as soon as a thread waits for a unit): rank 0 opens the next
  // prime only once the oldest is complete.
  static constexpr std::chrono::milliseconds kHoldLimit{50};

 private:
  int target_locked() const;
  bool due_locked(int unanswered, Clock::time_point now) const;

  const solve::Plan &plan_;
  const int threads_, min_in_hand_, max_in_hand_;
  const double hand_seconds_;
  mutable std::mutex mu_;
  std::condition_variable units_cv_;  // workers wait for units here
  std::condition_variable main_cv_;   // the main thread waits here
  std::deque<i64> ready_;
  std::vector<u64> finished_;  // [id, values...] per unit
  int finished_units_ = 0;
  Clock::time_point oldest_finished_;
  int running_ = 0;     // units between next() and finish()
  int unanswered_ = 0;  // a copy of the main thread's count, for the workers' wakeups
  bool none_left_ = false;
  // Once rank 0 defers part of an ask (near the end), the rank holds at most
  // what it held then, or half its least: asking again at once would only
  // be cut again.
  int cap_ = std::numeric_limits<int>::max();
  bool stopped_ = false;

  // The round trip of asks (sent to answered in full) and the time of a
  // unit on a thread, both smoothed; they size the units in hand.
  std::deque<std::pair<Clock::time_point, int>> asks_;  // sent, units still unanswered
  double round_trip_s_ = 0;
  double unit_seconds_ = 0;
  double busy_s_ = 0;
  long units_ = 0;
};

}  // namespace moddet::mpi
