#include "job_script.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ranks.hpp"
#include "solve/output/estimate.hpp"

namespace moddet::mpi {
namespace {

// What Open MPI adds to a rank: its libraries and shared-memory buffers (11
// MiB of resident memory per rank measured with 3 ranks on one machine; more
// peers, more buffers).
constexpr solve::u64 kMpiBytes = solve::u64{16} << 20;

// Whole minutes, rounded up, at least one: Slurm's unit of time limits.
long minutes_of(double seconds) {
  return std::max(1L, static_cast<long>(std::ceil(std::max(0.0, seconds) / 60 - 1e-9)));
}

}  // namespace

std::string slurm_time(double seconds) {
  const long minutes = minutes_of(seconds);
  const long days = minutes / 1440, hours = minutes / 60 % 24, mins = minutes % 60;
  char buf[48];
  if (days > 0)
    std::snprintf(buf, sizeof buf, "%ld-%02ld:%02ld:00", days, hours, mins);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld:00", hours, mins);
  return buf;
}

std::string job_script_report(const solve::Job &job, int ranks, int threads, int open_primes, bool checkpoint,
                              double seconds_per_eval) {
  using solve::u64;
  // Rank 0: its threads, the coordinator's open primes and one interpolating
  // thread per open prime beside them; the checkpoint's index.
  const u64 rank0 =
      kMpiBytes + solve::memory_needed(job, std::max(threads, open_primes), open_primes, checkpoint).total();
  // Every other rank: its threads and the values of the units it holds.
  const solve::Footprint f = solve::memory_needed(job, threads, 0);
  const u64 in_hand =
      static_cast<u64>(max_in_hand(threads)) * static_cast<u64>(job.plan.unit_size * job.plan.outputs) * 8;
  const u64 other = kMpiBytes + f.process + f.workers + in_hand;
  const u64 largest = ranks > 1 ? std::max(rank0, other) : rank0;
  const u64 per_cpu_mib = (largest + largest / 4) / static_cast<u64>(std::max(1, threads)) / (1u << 20) + 1;
  const double secs = 1.5 * solve::estimated_seconds(job.plan, ranks * threads, seconds_per_eval) + 120;
  char node_hours[32];
  std::snprintf(node_hours, sizeof node_hours, "%.3g", static_cast<double>(ranks * minutes_of(secs)) / 60);
  std::string out;
  out += "per rank:     rank 0 " + solve::bytes_text(rank0) + " (the coordinator: open primes, reconstruction)";
  if (ranks > 1) out += ", every other rank " + solve::bytes_text(other);
  out += "\n";
  out += "job script:   --ntasks=" + std::to_string(ranks) + " --cpus-per-task=" + std::to_string(threads) +
         " --time=" + slurm_time(secs) + " --mem-per-cpu=" + std::to_string(per_cpu_mib) +
         "M (1.5 x the time and 2 minutes; the larger rank's memory and a quarter)\n";
  out += "node-hours:   " + std::string(node_hours) + " (" + std::to_string(ranks) +
         (ranks == 1 ? " rank" : " ranks") + " x --time, one rank a node)\n";
  return out;
}

}  // namespace moddet::mpi
