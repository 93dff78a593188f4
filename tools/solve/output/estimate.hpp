// What a run will cost before it starts: the CPUs it may use, the memory it
// holds, and its time from a short calibration of this machine.
#pragma once

#include <algorithm>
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

// Seconds per evaluation on this machine, on the path the job's evaluation
// takes (the problem measures its kernel); takes a few tens of milliseconds.
double time_evaluation(const Job &job);
// The rest measured now beside seconds_per_eval (time_evaluation's, or one
// timed on many threads at once): one prime's interpolation and a fold word.
Timing time_run(const Job &job, double seconds_per_eval);
// From the families' rough costs, without measuring.
Timing rough_timing(const Job &job);

// The peak resident memory of a run: the process itself, then the larger of
// planning (the dense family's divisor solve) and the run: its workers and
// the larger of its two phases, the evaluation (the grid of the open primes,
// a prime's interpolation, the running Chinese remaindering) and the finish
// (the remaindering with its lifted copy, then the printed terms and text and
// the certificate).
struct Footprint {
  u64 process = 0;         // code, libraries, stacks, per-thread heaps and the parsed entries
  u64 planning = 0;        // held while planning, freed before the run
  u64 grid = 0;            // values of the primes open at a time
  u64 interpolation = 0;   // one prime's: its copy, the inverses of its levels
  u64 remaindering = 0;    // the running Chinese remaindering (the residues in modular mode)
  u64 reconstruction = 0;  // the remaindering and the lifted result
  u64 output = 0;          // the terms and the text printed, the certificate
  u64 workers = 0;         // per-thread unit buffers, determinant work arrays, kept scratch
  u64 checkpoint = 0;      // its index: one offset per unit
  u64 evaluation() const { return grid + interpolation + remaindering; }
  u64 finish() const { return reconstruction + output; }
  u64 total() const;
};
Footprint memory_needed(const Job &job, int threads, int open_primes, bool checkpoint = false);

// How busy the machine is for a run: the load average of the last minute
// (its runnable threads), the CPUs this process may use, and the CPUs the
// run's threads got when timed at once (the scheduler's share for them,
// which groups and other processes decide, not the load average alone).
struct MachineLoad {
  double average = 0;
  int cpus = 1;
  double share = 1;
};
double load_average();  // the first figure of /proc/loadavg; 0 where it cannot be read

// Wall time of the planned evaluations, interpolations and folds on share
// CPUs (the threads, or the CPUs they got), assuming they share the work
// evenly. The fold counts every coefficient at the modulus's full size:
// results of small non-negative values fold faster.
double estimated_seconds(const Plan &plan, double share, const Timing &t);
// The evaluations alone, at seconds_per_eval each.
inline double estimated_seconds(const Plan &plan, int threads, double seconds_per_eval) {
  return estimated_seconds(plan, static_cast<double>(threads), Timing{seconds_per_eval, 0, 0});
}

// The --plan report, newline-terminated.
// threads: every worker thread of the run, on ranks ranks. With load, the
// time is for the share of the CPUs the threads get, and the report says so.
std::string describe_plan(const Job &job, int threads, int open_primes, const Timing &t,
                          bool checkpoint = false, int ranks = 1, const MachineLoad *load = nullptr);

// 1.5 GiB, 12.0 MiB, 800 B.
std::string bytes_text(u64 n);

}  // namespace moddet::solve
