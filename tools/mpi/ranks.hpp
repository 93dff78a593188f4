// The two roles of a run over MPI. Rank 0 runs the coordinator, evaluates on
// its own threads and serves units to the other ranks on demand; every other
// rank evaluates on its threads the units it asks rank 0 for. Only each
// rank's main thread calls MPI.
#pragma once

#include <functional>
#include <string>

#include "solve/solve.hpp"

namespace moddet::mpi {

// Units a rank asks for beyond one per thread, so that a thread that
// finishes finds the next unit on the rank: five more per thread, since an
// answer passes through several threads on both ranks and on a busy machine
// each may wait for a core (answers took 3.4 ms on average, up to 30 ms, on
// a loaded 15-core virtual machine, against 3.3 ms for a unit of order 256).
int prefetch_for(int threads);

// How rank 0's part of a run ended: when cancelled, some ranks may not have
// stopped, and MPI_Finalize would wait for them.
struct Rank0Run {
  bool ranks_running = false;
};

// Rank 0 on threads threads, with c open to open_primes primes at a time.
// Runs until every rank has stopped and c has no unit left to hand out. When
// poll (called about every poll_ms) returns false it cancels c and lets the
// ranks finish their running units for a short while; when an MPI call fails
// it cancels c and fails with the call and MPI's message. Either way it waits
// for its own threads.
solve::Result<Rank0Run> run_rank0(const solve::Job &job, int threads, solve::Coordinator &c, int open_primes,
                                  const std::function<bool(const solve::Tally &)> &poll, int poll_ms);

// Every other rank, on threads threads: evaluates units from rank 0 until it
// has none left. crash_after >= 0 (test builds only) makes the rank kill
// itself with SIGKILL after sending that many units' values.
void run_worker_rank(const solve::Job &job, int threads, long crash_after);

// Rank 0's executor: the coordinator serves every rank. Collective calls
// (open_primes) pair with the other ranks' start_worker_rank.
class RankExecutor final : public solve::Executor {
 public:
  explicit RankExecutor(int threads) : threads_(threads) {}
  // Tells the other ranks that the run starts, and agrees with them on the
  // primes open at a time.
  int open_primes(const solve::Plan &plan) override;
  // A failed rank or link stops every rank here, after saying what the
  // checkpoint keeps.
  void run(const solve::Job &job, solve::Coordinator &c, const solve::RunHooks &hooks) override;
  int reconstruction_threads() const override { return 1; }
  bool started() const { return started_; }
  bool ranks_running() const { return ranks_running_; }

 private:
  int threads_;
  int open_ = 1;
  bool started_ = false, ranks_running_ = false;
};

// Rank 0's verdict after its checks, for every rank: -1 go on, else the exit
// status (rank 0 has printed whatever goes with it). Collective.
int share_verdict(int verdict);

// The primes open at a time with threads on this rank. Collective.
int open_primes_on_all_ranks(const solve::Plan &plan, int threads);

}  // namespace moddet::mpi
