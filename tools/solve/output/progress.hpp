// The one updating progress line on stderr while a run works: units and
// evaluations done, primes folded, rate, elapsed time and time left.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <utility>

#include "solve/run/schedule.hpp"

namespace moddet::solve {

// The line's text (no newline). rate in evaluations per second; <= 0 when not
// yet known, which shows no time left.
std::string progress_text(const char *program, const Tally &t, double elapsed_s, double rate);

// h:mm:ss, or m:ss under an hour.
std::string clock_text(double seconds);

bool is_terminal(int fd);

class ProgressLine {
 public:
  // On a terminal the line is redrawn in place a few times a second; elsewhere
  // (asked for with --progress) it is one line per second. The line starts
  // with the program's name.
  ProgressLine(int fd, bool terminal, const char *program);
  ~ProgressLine();  // clear()

  // Redraws when due. The rate leaves out the evaluations read from a
  // checkpoint (t.evals_loaded).
  void update(const Tally &t);
  // Erases the line on a terminal (before other messages, and at the end).
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  void write(const std::string &s);

  int fd_;
  bool terminal_;
  const char *program_;
  Clock::time_point start_, last_draw_;
  bool drawn_ = false;
  std::deque<std::pair<Clock::time_point, i64>> samples_;  // evaluations computed
};

}  // namespace moddet::solve
