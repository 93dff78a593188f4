// The whole run, for every front end (moddet, moddet-mpi, the Python module,
// tests): the coordinator, an executor that runs its units (threads here,
// ranks over MPI), the certificate and the timings of each phase.
#pragma once

#include <functional>
#include <vector>

#include "solve/run/job.hpp"
#include "solve/run/schedule.hpp"

namespace moddet::solve {

// The check of a result at a random point modulo a random prime: in integer
// mode a fresh prime that the reconstruction did not use, in modular mode the
// prime itself and a point off the interpolation points. Each checked output
// is compared with the problem's reference route at that point.
struct Certificate {
  struct Check {
    int output;
    u64 result;     // the reconstructed output at the point modulo prime
    u64 reference;  // the reference route's value there
  };
  u64 prime = 0;
  std::vector<u64> point;     // one coordinate per variable
  std::vector<Check> checks;  // the last output among them
  bool agree() const;
  const Check &last() const { return checks.back(); }
};

struct Timings {  // wall time, milliseconds
  double plan = 0, evaluate = 0, reconstruct = 0, certify = 0;
};

struct Solution {
  Reconstruction result;
  Certificate certificate;
  Timings timings;
};

struct RunHooks {
  UnitStore *store = nullptr;  // the checkpoint, if any
  int max_open_primes = 0;     // 0: the executor's choice
  // Called on the calling thread about every poll_ms while the workers run;
  // returning false cancels the run (solve then fails with Exit::Interrupt).
  std::function<bool(const Tally &)> poll;
  int poll_ms = 100;
};

// What runs the coordinator's units: threads of this process, or ranks.
class Executor {
 public:
  virtual ~Executor() = default;
  // The primes open at a time that keep every worker busy; called once per
  // run, before run().
  virtual int open_primes(const Plan &plan) = 0;
  // Runs the units until the coordinator has none left or hooks.poll cancels;
  // returns when every worker has stopped.
  virtual void run(const Job &job, Coordinator &c, const RunHooks &hooks) = 0;
  // The threads that interpolate and fold beside the evaluation: the
  // evaluation's time is the run's less the reconstruction's over these.
  virtual int reconstruction_threads() const = 0;
};

// Worker threads of this process; the MPI program's rank 0 has its own.
class LocalThreads final : public Executor {
 public:
  explicit LocalThreads(int threads = 1) : threads_(threads < 1 ? 1 : threads) {}
  int open_primes(const Plan &plan) override;
  void run(const Job &job, Coordinator &c, const RunHooks &hooks) override;
  int reconstruction_threads() const override { return threads_; }
  int threads() const { return threads_; }

 private:
  int threads_;
};

// The primes open at a time when workers units are in hand at once (threads,
// or over ranks every rank's threads and the units they fetch ahead).
int open_primes_for(const Plan &plan, int workers);

// The run; fails (Exit::Interrupt, "cancelled") when hooks.poll cancelled it.
Result<Solution> solve(const Job &job, Executor &executor, const RunHooks &hooks = {});
inline Result<Solution> solve(const Job &job, Executor &&executor, const RunHooks &hooks = {}) {
  return solve(job, executor, hooks);
}

// Requires r to be complete for job.
Certificate certify(const Job &job, const Reconstruction &r);
// The certificate's prime, point and reference values (results 0), which do
// not depend on the run; certify(job, r, reference_check(job)) is certify(job, r).
Certificate reference_check(const Job &job);
Certificate certify(const Job &job, const Reconstruction &r, Certificate reference);

// Output o's coefficients for the matrix as typed, at the indices of the
// scheme: the scaled matrix's (sol.result) times the problem's term_scale, in
// lowest terms; residues in [0, p) in modular mode (p divides no scale: make_job).
std::vector<mpq_class> typed_output(const Job &job, const Solution &sol, int output);

}  // namespace moddet::solve
