// The two roles of a run over MPI. Rank 0 runs the coordinator, evaluates on
// its own threads and serves units to the other ranks on demand; every other
// rank evaluates on its threads the units it asks rank 0 for. Only each
// rank's main thread calls MPI.
#pragma once

#include <functional>
#include <string>

#include "solve/schedule.hpp"

namespace moddet::mpi {

struct Job {
  const solve::Problem &pr;
  const solve::Settings &s;
  const solve::Plan &plan;
  int threads;  // this rank's worker threads, >= 1
};

// Units a rank keeps in hand (queued, running, asked for). At least six per
// thread and one, so that a thread that finishes finds the next unit on the
// rank: an answer passes through several threads on both ranks and on a busy
// machine each may wait for a core (answers took 3.4 ms on average, up to 30
// ms, on a loaded 15-core virtual machine, against 3.3 ms for a unit of order
// 256). More where round trips are longer, up to 32 per thread.
int min_in_hand(int threads);
int max_in_hand(int threads);

// What serving the other ranks cost rank 0, for --verbose: the CPU of its
// message loop, of the thread that hands out units and of the threads that
// take in values (interpolation included), and the traffic it received.
struct Rank0Cost {
  double loop_ms = 0, hand_out_ms = 0, take_in_ms = 0;
  long long units_in = 0, messages_in = 0, bytes_in = 0;
};

struct Rank0End {
  enum Kind { Done, Cancelled, LinkFailed } kind = Done;
  std::string why;  // LinkFailed: the failed call and MPI's message
  // Cancelled: some ranks had not stopped; MPI_Finalize would wait for them.
  bool ranks_running = false;
  Rank0Cost cost;
};

// Rank 0, with c open to open_primes primes at a time. Runs until every
// rank has stopped and c has no unit left to hand out. When poll (called
// about every poll_ms) returns false it cancels c and lets the ranks finish
// their running units for a short while; when an MPI call fails it cancels
// c. Either way it waits for its own threads.
Rank0End run_rank0(const Job &job, solve::Coordinator &c, int open_primes,
                   const std::function<bool(const solve::Tally &)> &poll, int poll_ms);

// Every other rank: evaluates units from rank 0 until it has none left.
// crash_after >= 0 (test builds only) makes the rank kill itself with
// SIGKILL after sending that many units' values.
void run_worker_rank(const Job &job, long crash_after);

}  // namespace moddet::mpi
