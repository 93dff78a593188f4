#include "longrun.hpp"

#include <csignal>
#include <cstdio>
#include <memory>

#include "memory.hpp"
#include "output.hpp"
#include "solve/checkpoint.hpp"
#include "solve/estimate.hpp"
#include "solve/interrupt.hpp"
#include "solve/progress.hpp"

namespace moddet::cli {

namespace {

constexpr int kCheckpointFailed = 4;
constexpr double kWarnSeconds = 180;  // a terminal hears of a longer run before it starts

const char *program_name = "moddet";

void note(const std::string &s) { message(program_name, s); }

void warn_if_short_of_memory(const solve::Problem &pr, const solve::Plan &plan, int threads, bool checkpoint) {
  const solve::Footprint f =
      solve::memory_needed(pr, plan, threads, solve::open_primes_for(plan, threads), checkpoint);
  if (const std::optional<std::string> w = memory_warning(f.total(), available_memory())) note(*w);
}

const char *signal_name(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

// The estimate on a terminal when a rough count says the run may be long; the
// calibration costs a few tens of milliseconds, so short runs skip it.
void warn_if_long(const solve::Problem &pr, const solve::Plan &plan, solve::Grid grid, int threads) {
  const double m = pr.order();
  const double evals = static_cast<double>(plan.evals.size()) * static_cast<double>(plan.primes.size());
  if (evals * m * m * 2e-9 / threads < kWarnSeconds / 4) return;
  const double secs = solve::estimated_seconds(plan, threads, solve::time_evaluation(plan, grid, pr.order()));
  if (secs < kWarnSeconds) return;
  note("this run needs about " + solve::clock_text(secs) + " on " + std::to_string(threads) +
       (threads == 1 ? " thread" : " threads") + " (see --plan; --checkpoint FILE makes it resumable)");
}

}  // namespace

int thread_count(const Options &o) { return o.threads > 0 ? o.threads : solve::available_cpus(); }

std::string plan_report(const solve::Problem &pr, const Options &o) {
  const solve::Plan plan = solve::make_plan(pr, o.settings);
  const int threads = thread_count(o);
  warn_if_short_of_memory(pr, plan, threads, o.checkpoint.has_value());
  return solve::describe_plan(pr, o.settings, plan, threads, solve::open_primes_for(plan, threads),
                              solve::time_evaluation(plan, o.settings.grid, pr.order()),
                              o.checkpoint.has_value());
}

RunOutcome run(const solve::Problem &pr, const Options &o) { return run(pr, o, solve::solve, "moddet"); }

RunOutcome run(const solve::Problem &pr, const Options &o, const Solver &solver, const char *program) {
  program_name = program;
  RunOutcome r;
  solve::install_interrupt_handlers();
  const int threads = thread_count(o);
  const bool terminal = solve::is_terminal(2);
  // The checkpoint's plan: the same as the one solve makes, and it outlives the store.
  const solve::Plan plan = solve::make_plan(pr, o.settings);
  if (const int sig = solve::interrupt_signal(); sig != 0) {  // planning stops early on a signal
    note(std::string("interrupted by ") + signal_name(sig) + " while planning: nothing done");
    r.status = 128 + sig;
    return r;
  }
  std::unique_ptr<solve::FileCheckpoint> store;
  if (o.checkpoint) {
    solve::CheckpointOpen c = solve::FileCheckpoint::open(*o.checkpoint, pr, o.settings, plan);
    for (const std::string &n : c.notes) note(n);
    if (!c.store) {
      note(c.error);
      r.status = c.status;
      return r;
    }
    store = std::move(c.store);
    if (const solve::i64 have = store->units_on_record(); have > 0 && !o.quiet)
      note("checkpoint " + *o.checkpoint + ": resuming with " + std::to_string(have) + " of " +
           std::to_string(plan.unit_count()) + " units on record");
  }
  warn_if_short_of_memory(pr, plan, threads, store != nullptr);
  if (terminal && !o.quiet) warn_if_long(pr, plan, o.settings.grid, threads);

  std::unique_ptr<solve::ProgressLine> line;
  if (!o.quiet && (o.progress || terminal)) line = std::make_unique<solve::ProgressLine>(2, terminal);
  solve::RunHooks hooks;
  hooks.threads = threads;
  hooks.store = store.get();
  hooks.poll = [&](const solve::Tally &t) {
    if (store) {
      store->sync_if_due();
      if (store->error()) return false;
    }
    if (solve::interrupt_signal() != 0) return false;
    if (line) line->update(t, store ? store->evals_loaded() : 0);
    return true;
  };
  if (solve::interrupt_signal() == 0) r.sol = solver(pr, o.settings, hooks);
  if (line) line->clear();
  if (store) store->flush();

  if (store && store->error()) {
    note(*store->error());
    r.sol.reset();
    r.status = kCheckpointFailed;
  } else if (const int sig = solve::interrupt_signal(); sig != 0) {
    if (store)
      note(std::string("interrupted by ") + signal_name(sig) + ": " +
           std::to_string(store->units_on_record()) + " of " + std::to_string(plan.unit_count()) +
           " units are saved in " + *o.checkpoint + "; run the same command again to resume");
    else
      note(std::string("interrupted by ") + signal_name(sig) +
           ": nothing saved (with --checkpoint FILE an interrupted run resumes)");
    r.sol.reset();
    r.status = 128 + sig;
  } else if (!r.sol) {
    note("the run stopped before its end");  // no hook asks for that otherwise
    r.status = 1;
  }
  return r;
}

}  // namespace moddet::cli
