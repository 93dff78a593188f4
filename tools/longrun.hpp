// What a run of moddet or moddet-mpi needs around solve: the job from the
// options and the input, the thread count, the --plan report, the
// checkpoint, the progress line and a clean stop on SIGINT or SIGTERM.
#pragma once

#include <string>
#include <string_view>

#include "cli.hpp"
#include "solve/run/solve.hpp"

namespace moddet::cli {

// -j, or every CPU the process may use.
int thread_count(const Options &o);

// The input the options name: -f's file, the VECTOR, or the family's example.
solve::Result<std::string> input_text(const Options &o);

// The problem in text, checked against the options' mode, and its plan. A
// SIGINT or SIGTERM during planning (with the handlers installed) fails it
// with Exit::Interrupt or Terminate.
solve::Result<solve::Job> make_job(const Options &o, std::string_view text);

// The --plan report: what the run would do on threads worker threads in all
// (on ranks ranks), with a time from a short calibration. A warning on stderr
// (starting with program) when its memory exceeds what the process may use.
std::string plan_report(const solve::Job &job, const Options &o, int threads, int ranks = 1,
                        const char *program = "moddet");

// solve on executor with the options' checkpoint, progress and signal
// handling; messages start with program. On failure its message is on
// stderr already: the status is Exit::BadInput, Checkpoint, Interrupt,
// Terminate, or Disagree when the run stopped for no reason it knows.
solve::Result<solve::Solution> run(const solve::Job &job, const Options &o, solve::Executor &executor,
                                   const char *program);

}  // namespace moddet::cli
