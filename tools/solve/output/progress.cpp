/*
 * Turns running tallies of a run into a one-line status on a file descriptor. Each update records
 * a sample of the evaluations done, and when enough time has passed since the last draw, it
 * derives a rate from the recent samples, formats the text and writes it. A terminal has one line
 * redrawn in place; other outputs get a new line per draw.
 */
#include "solve/output/progress.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace moddet::solve {

namespace {

constexpr auto kTerminalInterval = std::chrono::milliseconds(250);
constexpr auto kLogInterval = std::chrono::milliseconds(1000);
constexpr auto kRateWindow = std::chrono::seconds(10);

std::string rate_text(double rate) {
  char buf[32];
  if (rate >= 1e6)
    std::snprintf(buf, sizeof buf, "%.1fM/s", rate / 1e6);
  else if (rate >= 1e4)
    std::snprintf(buf, sizeof buf, "%.1fk/s", rate / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.0f/s", rate);
  return buf;
}

}  // namespace

// Rounds to whole seconds first, so 59.6 gives 1:00 and 3725 gives 1:02:05; zero or negative input
// gives 0:00.
std::string clock_text(double seconds) {
  const long s = seconds > 0 ? std::lround(seconds) : 0;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string progress_text(const char *program, const Tally &t, double elapsed_s, double rate) {
  const double pct = t.evals_total > 0
                         ? 100.0 * static_cast<double>(t.evals_done) / static_cast<double>(t.evals_total)
                         : 0.0;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: %3.0f%%  units %lld/%lld  evaluations %lld/%lld  primes %d/%d", program,
                pct, static_cast<long long>(t.units_done), static_cast<long long>(t.units_total),
                static_cast<long long>(t.evals_done), static_cast<long long>(t.evals_total), t.primes_done,
                t.primes_planned);
  std::string s = buf;
  s += "  " + (rate > 0 ? rate_text(rate) : std::string("-/s"));
  s += "  elapsed " + clock_text(elapsed_s);
  // A rate of 0 means not yet known: it shows as -/s, and no time left is given.
  if (rate > 0 && t.evals_total >= t.evals_done)
    s += "  left ~" + clock_text(static_cast<double>(t.evals_total - t.evals_done) / rate);
  return s;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

// Setting the last draw an hour back lets the first update draw at once.
ProgressLine::ProgressLine(int fd, bool terminal, const char *program)
    : fd_(fd),
      terminal_(terminal),
      program_(program),
      start_(Clock::now()),
      last_draw_(start_ - std::chrono::hours(1)) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::update(const Tally &t) {
  const Clock::time_point now = Clock::now();
  // Loaded evaluations are subtracted so that they don't inflate the rate. Samples are taken even
  // when nothing is drawn; the front one kept is the newest at least 10 s old, once there is one.
  samples_.emplace_back(now, t.evals_done - t.evals_loaded);
  while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.pop_front();
  if (now - last_draw_ < (terminal_ ? kTerminalInterval : kLogInterval)) return;
  last_draw_ = now;
  const double span = std::chrono::duration<double>(now - samples_.front().first).count();
  const double rate =
      span >= 0.5 ? static_cast<double>(samples_.back().second - samples_.front().second) / span : 0;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string text = progress_text(program_, t, elapsed, rate);
  // The escape erases what a longer previous line left behind.
  write(terminal_ ? "\r" + text + "\x1b[K" : text + "\n");
  drawn_ = true;
}

void ProgressLine::clear() {
  // Only a terminal's line is erased, and a repeated call writes nothing.
  if (terminal_ && drawn_) write("\r\x1b[K");
  drawn_ = false;
}

void ProgressLine::write(const std::string &s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t r = ::write(fd_, s.data() + done, s.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;  // a progress line is not worth failing the run for
    done += static_cast<std::size_t>(r);
  }
}

}  // namespace moddet::solve
