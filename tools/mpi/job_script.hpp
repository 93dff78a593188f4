// What a workload manager's job script asks for a run over ranks: the lines
// --plan adds to moddet's report, in the form of sbatch's options.
#pragma once

#include <string>

#include "solve/run/job.hpp"

namespace moddet::mpi {

// A wall time as Slurm's --time reads it, rounded up to whole minutes:
// "H:MM:00", or "D-HH:MM:00" from a day on.
std::string slurm_time(double seconds);

// The job's request with a margin: 1.5 x the evaluations' estimate on every
// rank's threads, plus two minutes for the start, the reconstruction and the
// output; memory per CPU for the larger rank (rank 0 holds the open primes
// and the reconstruction) and Open MPI's own, plus a quarter. Lines of the
// --plan report.
std::string job_script_report(const solve::Job &job, int ranks, int threads, int open_primes, bool checkpoint,
                              double seconds_per_eval);

}  // namespace moddet::mpi
