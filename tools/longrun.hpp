// What a long run needs around solve: the thread count, the --plan report,
// the checkpoint, the progress line and a clean stop on SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli.hpp"
#include "solve/solve.hpp"

namespace moddet::cli {

// -j, or every CPU the process may use.
int thread_count(const Options &o);

// The --plan report: what the run would do, with a time from a short calibration.
std::string plan_report(const solve::Problem &pr, const Options &o);

struct RunOutcome {
  std::optional<solve::Solution> sol;  // null when the run stopped
  int status = 0;                      // then: 2, 4, 130 or 143; its message is on stderr
};

// solve with the options' threads, checkpoint, progress and signal handling.
RunOutcome run(const solve::Problem &pr, const Options &o);

// What computes the solution inside run: solve::solve, or rank 0 of the MPI program.
using Solver = std::function<std::optional<solve::Solution>(const solve::Problem &, const solve::Settings &,
                                                            const solve::RunHooks &)>;

// run with another solver; messages start with program.
RunOutcome run(const solve::Problem &pr, const Options &o, const Solver &solver, const char *program);

}  // namespace moddet::cli
