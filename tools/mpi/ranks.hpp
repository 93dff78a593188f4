// The two roles of a run over MPI. Rank 0 runs the coordinator, evaluates on
// its own threads and serves units to the other ranks on demand; every other
// rank evaluates on its threads the units it asks rank 0 for. Only each
// rank's main thread calls MPI.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "solve/run/solve.hpp"

namespace moddet::mpi {

// Units a rank keeps in hand (queued, running, asked for): enough for
// kHandSeconds of its threads' work, by the measured time of a unit, and for
// two round trips to rank 0 (measured too, so a loaded machine or a slow link
// gets more). At least two per thread and one, so that a thread that
// finishes finds the next unit on the rank. At most 2 * kMinBlock or 32 per
// thread: rank 0's cost is per message (45-85 us a message of values, about
// the same for 16 units as for 64). Sized by time, not count: what a rank
// holds when the units run out is what the others wait for at the end. A
// rank asks when it holds half, so kHandSeconds / 2 must cover rank 0's poll
// (kRank0Poll) and an answer's way back.
// Near the end rank 0 gives smaller blocks too (a rank's share of the units
// left), so that the ranks run out together.
constexpr int kMinBlock = 128;
constexpr double kHandSeconds = 0.02;
// Rank 0 looks for messages this often when none are due: a poll costs a few
// microseconds (12 us with 64 ranks on a loaded machine), under 1 % of a core.
constexpr std::chrono::microseconds kRank0Poll{1000};
int min_in_hand(int threads);
int max_in_hand(int threads);

// What serving the other ranks cost rank 0, for --verbose: the CPU of its
// message loop (all of it, and split into turns that moved messages and
// polls that found none), of the thread that hands out units and of the
// threads that take in values (interpolation included), and the traffic it
// received.
struct Rank0Cost {
  double loop_ms = 0, busy_ms = 0, idle_ms = 0, hand_out_ms = 0, take_in_ms = 0;
  double interpolation_ms = 0;  // of take_in_ms; measured only when asked for
  long long busy_turns = 0, idle_turns = 0;
  long long units_in = 0, messages_in = 0, bytes_in = 0;
};

// Where a rank's time went, for --verbose: milliseconds from MPI_Init to the
// end of its set-up (arguments, input, plan), to the run's start and to its
// workers' end; its threads, the units they evaluated and the wall time they
// spent in them. Travels in the bye message, as the bits of 6 doubles.
struct RankPhases {
  double setup_ms = 0, start_ms = 0, end_ms = 0, threads = 0, units = 0, busy_ms = 0;
  static constexpr std::size_t kWords = 6;
  std::vector<solve::u64> words() const;
  static RankPhases of(std::span<const solve::u64> words);  // zeros unless kWords words
};

// Milliseconds since the first call, which main makes right after MPI_Init.
double ms_since_init();

// How rank 0's part of a run ended: when cancelled, some ranks may not have
// stopped, and MPI_Finalize would wait for them.
struct Rank0Run {
  bool ranks_running = false;
  Rank0Cost cost;
  std::vector<RankPhases> phases;  // by rank; rank 0's busy_ms and units stay 0
};

// Rank 0 on threads threads (and helpers more once every other rank has
// stopped), with c open to open_primes primes at a time.
// Runs until every rank has stopped and c has no unit left to hand out. When
// poll (called about every poll_ms) returns false it cancels c and lets the
// ranks finish their running units for a short while; when an MPI call fails
// it cancels c and fails with the call and MPI's message. Either way it waits
// for its own threads. measure: also measures the CPU of the interpolations
// among the take-in (a clock read per unit).
solve::Result<Rank0Run> run_rank0(const solve::Job &job, int threads, int helpers, solve::Coordinator &c,
                                  int open_primes, const std::function<bool(const solve::Tally &)> &poll,
                                  int poll_ms, bool measure);

// Every other rank, on threads threads: evaluates units from rank 0 until it
// has none left. crash_after >= 0 (test builds only) makes the rank kill
// itself with SIGKILL after sending that many units' values.
// setup_ms: the rank's set-up, for its phases.
void run_worker_rank(const solve::Job &job, int threads, long crash_after, double setup_ms);

// Rank 0's executor: the coordinator serves every rank. Collective calls
// (open_primes) pair with the other ranks' start_worker_rank.
class RankExecutor final : public solve::Executor {
 public:
  // verbose: says on stderr what serving the other ranks cost.
  // setup_ms: rank 0's set-up, for its phases.
  RankExecutor(int threads, bool verbose, double setup_ms)
      : threads_(threads), verbose_(verbose), setup_ms_(setup_ms) {}
  // Tells the other ranks that the run starts, and agrees with them on the
  // primes open at a time and the threads beside rank 0.
  int open_primes(const solve::Plan &plan) override;
  // A failed rank or link stops every rank here, after saying what the
  // checkpoint keeps.
  void run(const solve::Job &job, solve::Coordinator &c, const solve::RunHooks &hooks) override;
  int reconstruction_threads() const override { return 1; }
  bool started() const { return started_; }
  bool ranks_running() const { return ranks_running_; }

 private:
  int threads_;
  bool verbose_;
  double setup_ms_;
  int open_ = 1;
  int beside_ = 0;  // threads of the other ranks on rank 0's machine
  bool started_ = false, ranks_running_ = false;
};

// Rank 0's verdict after its checks, for every rank: -1 go on, else the exit
// status (rank 0 has printed whatever goes with it). Collective.
int share_verdict(int verdict);

// The primes open at a time with threads on this rank. Collective.
int open_primes_on_all_ranks(const solve::Plan &plan, int threads);

// On rank 0, the threads of the other ranks on its machine (0 elsewhere):
// their cores are free once those ranks stop. Collective.
int threads_beside_rank0(int threads);

}  // namespace moddet::mpi
