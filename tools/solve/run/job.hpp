// One run's job, built once: the problem, the settings and the plan, which
// everything downstream (the schedule, the checkpoint, the reconstruction,
// the certificate, the rendering) takes as one argument.
#pragma once

#include <memory>

#include "solve/run/plan.hpp"

namespace moddet::solve {

struct Job {
  std::shared_ptr<const Problem> problem;
  Settings settings;
  Plan plan;
  double plan_ms = 0;  // wall time of making the plan
  // The outputs are the problem's times divisor (1, or the divisor that
  // Problem::divided found); divisor_note says what it found, if it looked.
  mpz_class divisor = 1;
  std::string divisor_note = {};
  double divisor_ms = 0;

  const Problem &pr() const { return *problem; }
  const Mode &mode() const { return settings.mode; }
};

// 2: units shrink towards the end of each prime, so a run of version 1 has
// other units. It seeds run_hash and is the checkpoint's format version.
inline constexpr u64 kRunVersion = 2;

// Identifies a run: two 64-bit words of a hash over the problem's words,
// every setting that changes the result and the plan's primes, points and units.
RunHash run_hash(const Job &job);

// Fails when the problem cannot be solved in the settings' mode (a prime too
// small for the points); else plans the run.
Result<Job> make_job(std::shared_ptr<const Problem> problem, Settings settings);

}  // namespace moddet::solve
