#include "solve/base/interrupt.hpp"

#include <csignal>
#include <initializer_list>

namespace moddet::solve {

namespace {

volatile std::sig_atomic_t g_signal = 0;
bool g_sigterm_repeats = false;

extern "C" void on_interrupt(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    // The same signal again takes the default action.
    sa.sa_flags = sig == SIGTERM && g_sigterm_repeats ? 0 : SA_RESETHAND;
    struct sigaction old {};
    // A signal ignored on entry (a background job of a script) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void let_sigterm_repeat() {
  g_sigterm_repeats = true;
  install_interrupt_handlers();
}

int interrupt_signal() { return g_signal; }

const char *signal_name(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

std::string interrupted_by(int sig) { return std::string("interrupted by ") + signal_name(sig); }

Exit exit_for(int sig) { return sig == SIGINT ? Exit::Interrupt : Exit::Terminate; }

}  // namespace moddet::solve
