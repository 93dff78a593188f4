// The run's coordinator and its workers. The coordinator hands out units in
// plan order, keeps only a few primes' values at a time, folds each finished
// prime in prime order, and decides when the run stops. Workers (threads here,
// ranks over MPI) ask it for units and return their values; the order in which
// they finish never changes the result.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "solve/run/job.hpp"
#include "solve/interpolation/reconstruct.hpp"

namespace moddet::solve {

// A source of units and a sink of their values: the coordinator itself, or a
// remote rank's stand-in for it. Thread-safe.
class WorkSource {
 public:
  virtual ~WorkSource() = default;
  // The next unit to evaluate; nullopt when there is none left to hand out.
  // May block until a unit can be handed out.
  virtual std::optional<Unit> next() = 0;
  // The values of a unit that next() handed out (plan.values(u) of them).
  virtual void finish(const Unit &u, std::span<const u64> values) = 0;
  // next() for a worker thread of this process, which may meanwhile run
  // pieces of the reconstruction, and waits for the last ones rather than
  // leaving when the units run out.
  virtual std::optional<Unit> take() { return next(); }
};

// The durable record of finished units (a checkpoint). Thread-safe.
class UnitStore {
 public:
  virtual ~UnitStore() = default;
  // Fills values (plan.values(u) words) and returns true when the unit is on record.
  virtual bool load(const Unit &u, std::span<u64> values) = 0;
  virtual void save(const Unit &u, std::span<const u64> values) = 0;
  // Whether load(u) may find the unit: true unless the store knows it has no
  // record of it (a cheap check, without reading the record).
  virtual bool may_hold(const Unit &u) const {
    (void)u;
    return true;
  }
  // Everything saved so far to stable storage.
  virtual void flush() {}
  // What a stopped run keeps, for its last message: "N of M units are saved
  // in FILE; run the same command again to resume". Call after flush().
  virtual std::string kept() const = 0;
};

// Counters for progress lines; each read is a consistent-enough snapshot.
struct Tally {
  i64 units_done = 0, units_total = 0;
  i64 evals_done = 0, evals_total = 0;
  i64 evals_loaded = 0;  // of evals_done: read from the store, not computed
  int primes_done = 0, primes_planned = 0;
};

// Outcome of a finished run.
struct Reconstruction {
  // Output by output: output o's coefficient at index k of the scheme at
  // o * plan.evaluations() + k; residues in [0, p) in modular mode.
  std::vector<mpz_class> coefficients;
  int primes_used = 0;         // a prefix of plan.primes
  bool stopped_early = false;  // early mode stopped before the cap
  double reconstruct_ms = 0;   // thread time spent interpolating and folding
  double idle_ms = 0;          // workers' time in take() waiting for work (a prime to fold, the last pieces)
  i64 evals_loaded = 0;        // evaluations read from the store, not computed

  // Output o's coefficients, at the indices of the scheme.
  std::span<const mpz_class> output(const Plan &plan, int o) const {
    return std::span<const mpz_class>(coefficients)
        .subspan(static_cast<std::size_t>(o * plan.evaluations()), static_cast<std::size_t>(plan.evaluations()));
  }
};

class Coordinator final : public WorkSource {
 public:
  // store may be null. At most max_open_primes primes hold values at a time
  // (at least 1); more keeps more workers busy near the end of each prime.
  // job outlives the coordinator.
  Coordinator(const Job &job, UnitStore *store, int max_open_primes);
  ~Coordinator() override;

  std::optional<Unit> next() override;
  void finish(const Unit &u, std::span<const u64> values) override;
  // Pieces of the interpolation and folding come before units; returns
  // nullopt once the run is over or cancelled (or every unit is done and
  // nothing is left to reconstruct).
  std::optional<Unit> take() override;
  // Up to n of the units next() would hand out, appended to out, but only
  // while that takes no wait and no read of the store: it stops at a unit of
  // a prime not open yet or one the store may hold (next() waits for the
  // first and loads the second). Returns false when none are left. For a
  // caller that must not block (the message loop over MPI).
  bool next_ready(int n, std::vector<Unit> &out);
  // The units next() has not handed out yet (those the store holds and those
  // an early stop skips included).
  i64 units_left() const;

  // Makes next() return nullopt from now on (a signal, a failed rank).
  void cancel();
  bool cancelled() const;
  // Whether every prime the run needs has been folded.
  bool complete() const;
  Tally tally() const;
  // Requires complete().
  Reconstruction result() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs threads workers (>= 1) that take units from source (take()), evaluate
// them and return their values, until source has none left. Returns when all
// have stopped.
void run_workers(const Job &job, WorkSource &source, int threads);

}  // namespace moddet::solve
