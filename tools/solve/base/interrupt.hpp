// SIGINT and SIGTERM as a request to stop: the handler only records the
// signal; the run's poll hook sees it, cancels the workers and saves.
#pragma once

#include <string>

#include "solve/base/status.hpp"

namespace moddet::solve {

// Installs the handlers, except for a signal ignored on entry. The same
// signal a second time ends the process at once, as if no handler were
// installed; after let_sigterm_repeat(), a second SIGTERM is taken as the first.
void install_interrupt_handlers();

// For a job step of a workload manager: at the time limit it sends SIGTERM to
// every process of the step, and srun forwards the one it got too. Installs
// the handlers again.
void let_sigterm_repeat();

// 0, or the first SIGINT or SIGTERM received since the handlers were installed.
int interrupt_signal();

// For sig, SIGINT or SIGTERM: its name, the words that begin every message of
// a run it stopped ("interrupted by SIGINT"), and the exit status it ends with.
const char *signal_name(int sig);
std::string interrupted_by(int sig);
Exit exit_for(int sig);

}  // namespace moddet::solve
