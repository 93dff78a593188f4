// One run's job, built once: the problem, the settings and the plan, which
// everything downstream (the schedule, the checkpoint, the reconstruction,
// the certificate, the rendering) takes as one argument.
#pragma once

#include <memory>
#include <optional>

#include "solve/interpolation/sparse_interp.hpp"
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

// Where a run keeps the support it discovered, so that a resume repeats no
// discovery; key names the problem and the settings (discovery_hash).
class SupportStore {
 public:
  virtual ~SupportStore() = default;
  virtual std::optional<Support> load(RunHash key) = 0;
  virtual void save(RunHash key, const Support &support) = 0;
};

// What the sparse discovery may use: threads for its evaluations, a store.
struct Discovery {
  int threads = 1;
  SupportStore *store = nullptr;
};

// Names a sparse run before its support is known: the problem and every
// setting. It seeds the discovery and the points of each prime, so that every
// rank, thread count and resume finds the same support and the same points.
RunHash discovery_hash(const Problem &pr, const Settings &s);

// Fails when the problem cannot be solved in the settings' mode (a prime too
// small for the points), over the integers its coefficient bound passes
// kMaxBoundBits, or a sparse discovery failed; else plans the run,
// discovering the support first when the plan chooses sparse interpolation.
Result<Job> make_job(std::shared_ptr<const Problem> problem, Settings settings, const Discovery &discovery = {});

}  // namespace moddet::solve
