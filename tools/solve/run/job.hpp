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

  const Problem &pr() const { return *problem; }
  const Mode &mode() const { return settings.mode; }
};

// Fails when the problem cannot be solved in the settings' mode (a prime too
// small for the points); else plans the run.
Result<Job> make_job(std::shared_ptr<const Problem> problem, Settings settings);

}  // namespace moddet::solve
