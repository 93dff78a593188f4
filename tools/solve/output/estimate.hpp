// What a run will cost before it starts: the CPUs it may use, the memory it
// holds, and its time from a short calibration of this machine.
#pragma once

#include <string>

#include "solve/run/job.hpp"

namespace moddet::solve {

// The CPUs this process may run on (its affinity mask, not the machine's count), >= 1.
int available_cpus();

// What a run's parts cost on this machine: an evaluation (with its share of
// reducing the entries), one prime's interpolation, and a word of the
// Chinese remaindering (prime k folds every coefficient at k words).
struct Timing {
  double evaluation = 0;     // seconds per evaluation
  double interpolation = 0;  // seconds per prime, every output
  double fold_word = 0;      // seconds per coefficient and word of the modulus
};

// Measured now, on the paths the job takes (the problem measures its kernel);
// takes a few tens of milliseconds and one prime's interpolation.
Timing time_run(const Job &job);
// From the families' rough costs, without measuring.
Timing rough_timing(const Job &job);

// The peak resident memory of a run: the process itself, then the larger of
// its two phases, the evaluation (the grid of the open primes, a prime's
// interpolation, the running Chinese remaindering) and the finish (the
// remaindering with its lifted copy, then the printed terms and text).
struct Footprint {
  u64 process = 0;         // code, libraries, stacks, per-thread heaps and the parsed entries
  u64 grid = 0;            // values of the primes open at a time
  u64 interpolation = 0;   // one prime's: its copy, the inverses of its levels
  u64 remaindering = 0;    // the running Chinese remaindering (the residues in modular mode)
  u64 reconstruction = 0;  // the remaindering and the lifted result
  u64 output = 0;          // the terms and the text printed
  u64 workers = 0;         // per-thread unit buffers, determinant work arrays, kept scratch
  u64 checkpoint = 0;      // its index: one offset per unit
  u64 evaluation() const { return grid + interpolation + remaindering; }
  u64 finish() const { return reconstruction + output; }
  u64 total() const;
};
Footprint memory_needed(const Job &job, int threads, int open_primes, bool checkpoint = false);

// Wall time of the planned evaluations, interpolations and folds on threads
// threads, assuming they share the work evenly. The fold counts every
// coefficient at the modulus's full size: results of small non-negative
// values fold faster.
double estimated_seconds(const Plan &plan, int threads, const Timing &t);

// The --plan report, newline-terminated.
// threads: every worker thread of the run, on ranks ranks.
std::string describe_plan(const Job &job, int threads, int open_primes, const Timing &t,
                          bool checkpoint = false, int ranks = 1);

// 1.5 GiB, 12.0 MiB, 800 B.
std::string bytes_text(u64 n);

}  // namespace moddet::solve
