// Long runs of the moddet program (MODDET_TOOL names it), run as a child:
// the same bytes on every thread count, runs killed and resumed from their
// checkpoint, SIGINT and SIGTERM, the progress line on a terminal, --plan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "solve/output/estimate.hpp"
#include "support/rng.hpp"

namespace {

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it
  double seconds = 0;
};

struct Launch {
  std::vector<std::string> args;
  int send = 0;           // a signal to send ...
  int after_ms = 0;       // ... this long after the start
  bool terminal = false;  // stderr on a pseudo-terminal
  std::string when = {};  // ... or once stderr shows this (SIGKILL after 60 s if it never does)
  int cpus = 0;           // the child's affinity cut to this many CPUs
};

// Keeps the first n CPUs of this process's affinity mask.
void limit_cpus(int n) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(126);
  for (int c = 0, kept = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set) && ++kept > n) CPU_CLR(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
}

using Clock = std::chrono::steady_clock;

Outcome launch(const Launch &l) {
  const char *tool = std::getenv("MODDET_TOOL");
  if (tool == nullptr) {
    ADD_FAILURE() << "MODDET_TOOL is not set";
    return {};
  }
  int out[2], err[2] = {-1, -1};
  if (pipe(out) != 0 || (!l.terminal && pipe(err) != 0)) std::abort();
  std::fflush(nullptr);
  int master = -1;
  const pid_t pid = l.terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(out[1], 1);  // stdout stays a pipe; stderr is the terminal or a pipe
    if (!l.terminal) dup2(err[1], 2);
    if (l.cpus > 0) limit_cpus(l.cpus);
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
    std::vector<char *> argv{const_cast<char *>(tool)};
    for (const auto &a : l.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool, argv.data());
    _exit(127);
  }
  close(out[1]);
  if (!l.terminal) close(err[1]);
  Outcome r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {l.terminal ? master : err[0], POLLIN, 0}};
  std::string *sink[2] = {&r.out, &r.err};
  const Clock::time_point start = Clock::now();
  bool sent = l.send == 0;
  const auto deadline = std::chrono::milliseconds(l.when.empty() ? l.after_ms : 60000);
  for (int open = 2; open > 0;) {
    int wait_ms = -1;
    if (!sent) {
      const auto left = deadline - (Clock::now() - start);
      wait_ms = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) std::abort();
    if (!sent && Clock::now() - start >= deadline) {
      kill(pid, l.when.empty() ? l.send : SIGKILL);
      sent = true;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sink[k]->append(buf, static_cast<size_t>(got));
        if (!sent && !l.when.empty() && r.err.find(l.when) != std::string::npos) {
          kill(pid, l.send);
          sent = true;
        }
      } else {  // end of file, or EIO on a terminal whose child has gone
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return r;
}

Outcome run(std::vector<std::string> args) { return launch({.args = std::move(args)}); }

// A comma-separated generator of order m: small random integers (digits
// digits each), and u, w at the given positions (0: absent).
std::string vec(int m, int pos_u, int pos_w, std::uint64_t seed, int digits = 1) {
  moddet_test::Rng rng(seed);
  std::string s;
  for (int k = 1; k <= m; ++k) {
    if (k > 1) s += ',';
    if (k == pos_u) {
      s += 'u';
    } else if (k == pos_w) {
      s += 'w';
    } else {
      if (rng.below(2)) s += '-';
      s += std::to_string(1 + rng.below(9));
      for (int d = 1; d < digits; ++d) s += std::to_string(rng.below(10));
    }
  }
  return s;
}

// A Toeplitz input of order m: the first column and the first row as vec()
// gives them (u in the column, w in the row), the row's first entry the
// column's.
std::string toeplitz_vec(int m, int pos_u, int pos_w, std::uint64_t seed, int digits = 1) {
  const std::string col = vec(m, pos_u, 0, seed, digits);
  std::string row = vec(m, 0, pos_w, seed + 1000, digits);
  row = col.substr(0, col.find(',')) + row.substr(std::min(row.size(), row.find(',')));
  return col + "; " + row;
}

struct TempPath {
  std::string path;
  explicit TempPath(const char *stem) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "/tmp/moddet_%s_XXXXXX", stem);
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    path = tmpl;
    std::remove(tmpl);
  }
  ~TempPath() { std::remove(path.c_str()); }
  std::string bytes() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const std::string &b) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << b; }
};

bool contains(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

// Problems with zero, one and two symbols, each with several units or primes.
struct Case {
  const char *name;
  std::vector<std::string> args;
};
const std::vector<Case> &invariance_cases() {
  static const std::vector<Case> cases = {
      {"no symbol, integers (many primes)", {vec(120, 0, 0, 11, 25)}},
      {"no symbol, mod p", {"-p", "1000003", vec(60, 0, 0, 12)}},
      {"one symbol, integers", {vec(70, 1, 0, 13)}},
      {"one symbol, mod p", {"-p", "998244353", vec(300, 5, 0, 14)}},
      {"two symbols, integers", {"--grid", "lower", vec(64, 2, 3, 15)}},
      {"two symbols, integers, rectangular", {"--grid", "rectangular", vec(40, 2, 9, 16)}},
      {"two symbols, early", {"--early", "--grid", "lower", vec(64, 1, 4, 17)}},
      {"two symbols, mod p, json",
       {"-p", "4611686018427387847", "--json", "--grid", "lower", vec(130, 2, 3, 18)}},
      {"toeplitz, two symbols", {"--matrix", "toeplitz", toeplitz_vec(50, 3, 2, 19)}},
      {"hankel, one symbol, mod p", {"--matrix", "hankel", "-p", "1000003", vec(121, 40, 0, 20)}},
      {"hankel minors, integers", {"--matrix", "hankel", "--minors", vec(200, 0, 0, 22, 30)}},
      {"symmetric minors, one symbol", {"--minors", "--json", vec(40, 5, 0, 23)}},
      {"toeplitz minors, two symbols", {"--matrix", "toeplitz", "--minors", toeplitz_vec(24, 2, 3, 24)}},
  };
  return cases;
}

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> front) {
  args.insert(args.begin(), front);
  return args;
}

TEST(LongRun, SameBytesOnEveryThreadCount) {
  for (const Case &c : invariance_cases()) {
    SCOPED_TRACE(c.name);
    const Outcome one = run(with(c.args, {"-j", "1"}));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_FALSE(one.out.empty());
    for (const char *j : {"2", "7"}) {
      const Outcome many = run(with(c.args, {"-j", j}));
      EXPECT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.out, one.out) << "-j " << j;
    }
  }
}

// A table of integers: the Hankel transform of 239 random 30-digit values
// (120 orders, one coefficient each, about 200 primes), whose folds run in
// blocks at once on every thread.
std::vector<std::string> integer_table(bool early) {
  std::mt19937_64 rng(moddet_test::test_seed(27));
  std::string v;
  for (int k = 0; k < 239; ++k) {
    v += k ? "," : "";
    if (rng() % 2) v += "-";
    v += std::to_string(1 + rng() % 999999999) + std::to_string(100000000000 + rng() % 899999999999) +
         std::to_string(100000000000 + rng() % 899999999999);
  }
  std::vector<std::string> args = {"--matrix", "hankel", "--minors", v};
  if (early) args.insert(args.begin(), "--early");
  return args;
}

// The same bytes on 1 to 8 threads, proven and early, and when half of the
// units come from a checkpoint (its second half cut off, as a run killed
// half way leaves it) on 1, 3 and 8 threads.
TEST(LongRun, IntegerTableSameBytesOnEveryThreadCountAndResumed) {
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "early" : "proven");
    const std::vector<std::string> args = integer_table(early);
    const Outcome one = run(with(args, {"-j", "1"}));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_TRUE(contains(one.out, "D(120) = ")) << one.out.substr(0, 400);
    for (int j = 2; j <= 8; ++j) {
      const Outcome many = run(with(args, {"-j", std::to_string(j)}));
      EXPECT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.out, one.out) << "-j " << j;
    }
    const TempPath ck("table");
    ASSERT_EQ(run(with(args, {"-j", "4", "--checkpoint", ck.path})).status, 0);
    const std::string full = ck.bytes();
    ASSERT_GT(full.size(), 4096u);
    for (const char *j : {"1", "3", "8"}) {
      ck.write(full.substr(0, full.size() / 2));
      const Outcome resumed = run(with(args, {"-j", j, "--checkpoint", ck.path}));
      EXPECT_EQ(resumed.status, 0) << resumed.err;
      EXPECT_TRUE(contains(resumed.err, "resuming")) << resumed.err;
      EXPECT_EQ(resumed.out, one.out) << "-j " << j << " resumed";
    }
  }
}

// A run of a second or so on two threads: order 128, two symbols, integers,
// about 400 units.
std::vector<std::string> long_problem() { return {"--grid", "lower", vec(128, 2, 3, 21)}; }

// The same for every leading minor of a Toeplitz matrix with two symbols.
std::vector<std::string> long_minors_problem() {
  return {"--matrix", "toeplitz", "--minors", toeplitz_vec(80, 2, 3, 25)};
}

class LongRunResume : public testing::TestWithParam<std::vector<std::string> (*)()> {};

TEST_P(LongRunResume, KilledRunsResumeToTheSameBytes) {
  const auto problem = GetParam();
  const Outcome whole = run(with(problem(), {"-j", "2"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const TempPath ck("resume");
  const std::uint64_t seed = moddet_test::test_seed(12);
  std::mt19937_64 rng(seed);
  bool resumed = false;
  for (int trial = 0; trial < 4; ++trial) {
    const int delay = 80 + static_cast<int>(rng() % 400);
    const Outcome cut = launch(
        {.args = with(problem(), {"-j", "2", "--checkpoint", ck.path}), .send = SIGKILL, .after_ms = delay});
    if (cut.signal != SIGKILL) {  // finished before the kill
      EXPECT_EQ(cut.status, 0) << cut.err;
      EXPECT_EQ(cut.out, whole.out);
      continue;
    }
    resumed |= contains(cut.err, "resum");
  }
  const Outcome last = run(with(problem(), {"-j", "3", "--checkpoint", ck.path}));
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.out, whole.out) << "seed " << seed;
  EXPECT_TRUE(resumed || contains(last.err, "resum"))
      << "no run took units from the checkpoint: " << last.err;
  // Everything on record now: a rerun reads it all back and prints the same.
  const Outcome again = run(with(problem(), {"-j", "1", "--checkpoint", ck.path}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, whole.out);
}

INSTANTIATE_TEST_SUITE_P(Problems, LongRunResume, testing::Values(&long_problem, &long_minors_problem),
                         [](const testing::TestParamInfo<LongRunResume::ParamType> &info) {
                           return std::string(info.index == 0 ? "SymmetricTwoSymbols" : "ToeplitzMinors");
                         });

TEST(LongRun, DamagedCheckpointIsRecomputedNotTrusted) {
  const std::vector<std::string> args = {"-p", "1000003", "--grid", "lower", vec(200, 2, 3, 31)};
  const Outcome whole = run(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const TempPath ck("damage");
  ASSERT_EQ(run(with(args, {"--checkpoint", ck.path})).status, 0);
  std::string b = ck.bytes();
  ASSERT_GT(b.size(), 4096u);
  b[b.size() / 2] ^= 0x20;  // a record in the middle
  b.resize(b.size() - 13);  // and the last one cut short
  ck.write(b);
  const Outcome again = run(with(args, {"--checkpoint", ck.path}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, whole.out);
  EXPECT_TRUE(contains(again.err, "damaged record")) << again.err;
  EXPECT_TRUE(contains(again.err, "tail")) << again.err;
}

TEST(LongRun, EmptyCheckpointStartsAfresh) {
  const std::vector<std::string> args = {"-p", "1000003", "--grid", "lower", vec(90, 2, 3, 32)};
  const Outcome whole = run(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const TempPath ck("empty");
  ck.write("");
  const Outcome first = run(with(args, {"--checkpoint", ck.path}));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, whole.out);
  EXPECT_TRUE(contains(first.err, "empty")) << first.err;
  // Now a full record: the rerun reads it back without a note of damage.
  const Outcome again = run(with(args, {"--checkpoint", ck.path}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, whole.out);
  EXPECT_TRUE(contains(again.err, "resuming")) << again.err;
  EXPECT_FALSE(contains(again.err, "recomputed")) << again.err;
}

// -v on a resume counts only the determinants this run computed.
TEST(LongRun, VerboseResumeReportsOnlyTheWorkItDid) {
  const std::vector<std::string> args = {"-v", "-p", "1000003", vec(60, 2, 3, 34)};
  const TempPath ck("verbose");
  const Outcome first = run(with(args, {"--checkpoint", ck.path}));
  ASSERT_EQ(first.status, 0) << first.err;
  const std::size_t at = first.err.find("evaluation: ");
  ASSERT_NE(at, std::string::npos) << first.err;
  long all = 0;
  ASSERT_EQ(std::sscanf(first.err.c_str() + at, "evaluation: %ld determinants", &all), 1) << first.err;
  EXPECT_GT(all, 0);
  EXPECT_FALSE(contains(first.err, "read from the checkpoint")) << first.err;
  const Outcome again = run(with(args, {"--checkpoint", ck.path}));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  const std::string want =
      "evaluation: 0 determinants of order 60 (" + std::to_string(all) + " more read from the checkpoint)";
  EXPECT_TRUE(contains(again.err, want.c_str())) << again.err;
}

// The file names the normalised problem and the options that change the
// result: another spelling of the entries, another output format or thread
// count resumes from it.
TEST(LongRun, CheckpointIgnoresSpellingAndOutputOptions) {
  const std::string plain = vec(70, 2, 3, 33);
  std::string spelled;  // blanks for commas, a + on every positive integer
  for (std::size_t k = 0, start = 0; k <= plain.size(); ++k) {
    if (k < plain.size() && plain[k] != ',') continue;
    const std::string e = plain.substr(start, k - start);
    spelled += (start ? "  " : "") + (e[0] != '-' && e != "u" && e != "w" ? "+" + e : e);
    start = k + 1;
  }
  const TempPath ck("spelling");
  ASSERT_EQ(run({"-j", "2", "--checkpoint", ck.path, plain}).status, 0);
  const std::vector<std::string> json = {"--json", "-j", "5", spelled};
  const Outcome whole = run(json);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Outcome again = run(with(json, {"--checkpoint", ck.path}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, whole.out);
  // Every unit on record: "resuming with N of N units".
  long have = -1, of = -2;
  const std::size_t at = again.err.find("resuming with ");
  ASSERT_NE(at, std::string::npos) << again.err;
  EXPECT_EQ(std::sscanf(again.err.c_str() + at, "resuming with %ld of %ld", &have, &of), 2);
  EXPECT_EQ(have, of) << again.err;
}

TEST(LongRun, AnotherProblemsCheckpointIsRefused) {
  const TempPath ck("other");
  ASSERT_EQ(run({"-p", "1000003", "--checkpoint", ck.path, vec(30, 2, 3, 41)}).status, 0);
  const std::string before = ck.bytes();
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"-p", "1000003", "--checkpoint", ck.path, vec(30, 2, 3, 42)},
                                             {"-p", "1000033", "--checkpoint", ck.path, vec(30, 2, 3, 41)},
                                             {"--checkpoint", ck.path, vec(30, 2, 3, 41)}}) {
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_TRUE(o.out.empty());
    EXPECT_TRUE(contains(o.err, "another problem")) << o.err;
    EXPECT_EQ(ck.bytes(), before);
  }
  // Another format version (the previous one, whose units differ) is refused the same way.
  std::string v1 = before;
  v1[8] = 1;
  ck.write(v1);
  const Outcome version = run({"-p", "1000003", "--checkpoint", ck.path, vec(30, 2, 3, 41)});
  EXPECT_EQ(version.status, 2) << version.err;
  EXPECT_TRUE(version.out.empty());
  EXPECT_TRUE(contains(version.err, "format version 1")) << version.err;
  EXPECT_EQ(ck.bytes(), v1);
  const Outcome io = run({"--checkpoint", "/nonexistent-dir/ck", vec(30, 2, 3, 41)});
  EXPECT_EQ(io.status, 4) << io.err;
  EXPECT_TRUE(contains(io.err, "/nonexistent-dir/ck")) << io.err;
}

TEST(LongRun, InterruptStopsCleanlyAndSaysHowToResume) {
  const std::vector<std::string> args = with(long_problem(), {"-j", "1"});
  const Outcome whole = run(with(long_problem(), {"-j", "4"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  struct Sig {
    int sig, status;
  };
  for (const Sig s : {Sig{SIGINT, 130}, Sig{SIGTERM, 143}}) {
    SCOPED_TRACE(s.sig);
    const Outcome bare = launch({.args = args, .send = s.sig, .after_ms = 300});
    EXPECT_EQ(bare.status, s.status) << bare.err;
    EXPECT_TRUE(bare.out.empty()) << bare.out;
    EXPECT_TRUE(contains(bare.err, "interrupted")) << bare.err;

    const TempPath ck("sigint");
    const Outcome saved =
        launch({.args = with(args, {"--checkpoint", ck.path}), .send = s.sig, .after_ms = 300});
    EXPECT_EQ(saved.status, s.status) << saved.err;
    EXPECT_TRUE(saved.out.empty()) << saved.out;
    EXPECT_TRUE(contains(saved.err, "interrupted")) << saved.err;
    EXPECT_TRUE(contains(saved.err, ck.path.c_str())) << saved.err;
    EXPECT_TRUE(contains(saved.err, "resume")) << saved.err;
    const Outcome rest = run(with(long_problem(), {"-j", "4", "--checkpoint", ck.path}));
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.out, whole.out);
    EXPECT_TRUE(contains(rest.err, "resum")) << rest.err;
  }
}

TEST(LongRun, ProgressLineOnATerminalOnly) {
  const std::vector<std::string> args = with(long_problem(), {"-j", "4"});
  const Outcome tty = launch({.args = args, .terminal = true});
  EXPECT_EQ(tty.status, 0) << tty.err;
  for (const char *part : {"\rmoddet: ", "units ", "evaluations ", "primes ", "/s", "elapsed "})
    EXPECT_TRUE(contains(tty.err, part)) << part << " in " << tty.err;
  EXPECT_FALSE(contains(tty.err, "\n")) << "the line scrolls: " << tty.err;
  std::size_t redraws = 0;
  for (std::size_t at = 0; (at = tty.err.find("\rmoddet: ", at)) != std::string::npos; ++at) ++redraws;
  EXPECT_LE(static_cast<double>(redraws), 1 + 5 * tty.seconds) << "redrawn too often";
  EXPECT_TRUE(tty.err.size() >= 4 && tty.err.substr(tty.err.size() - 4) == "\r\x1b[K")
      << "the line is not cleared at the end: " << tty.err;

  const Outcome pipe = run(args);
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.out, tty.out);
  EXPECT_FALSE(contains(pipe.err, "evaluations")) << pipe.err;

  const Outcome asked = run(with(args, {"--progress"}));
  EXPECT_TRUE(contains(asked.err, "evaluations")) << asked.err;
  EXPECT_FALSE(contains(asked.err, "\r")) << asked.err;

  const Outcome quiet = launch({.args = with(args, {"--quiet"}), .terminal = true});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_FALSE(contains(quiet.err, "evaluations")) << quiet.err;
}

TEST(LongRun, PlanComputesNothing) {
  const TempPath ck("plan");
  const Outcome o = run({"--plan", "-j", "3", "--checkpoint", ck.path, vec(600, 2, 3, 51)});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char *line : {"order:        600", "u at position 2", "w at position 3", "evaluations per prime",
                           "primes:", "memory:", "checkpoint index", "threads:      3", "time:"})
    EXPECT_TRUE(contains(o.out, line)) << line << " in\n" << o.out;
  struct stat st {};
  EXPECT_NE(stat(ck.path.c_str(), &st), 0) << "--plan touched the checkpoint";
}

// --plan says how busy the machine is, and its time is the work at the
// calibrated cost spread over the CPUs the threads got, and the interpolation
// and remaindering; two threads held to one CPU get at most that one.
TEST(LongRun, PlanTimeIsTheWorkOverTheShareOfCpus) {
  for (const int cpus : {0, 1}) {
  const Outcome o = launch({.args = {"--plan", "-j", cpus == 1 ? "2" : "3", vec(60, 2, 3, 91)}, .cpus = cpus});
  ASSERT_EQ(o.status, 0) << o.err;
  double evals = 0, ms = 0, average = 0, share = 0, secs = 0;
  int got_cpus = 0, threads = 0;
  const std::size_t work = o.out.find("work:"), time = o.out.find("time:"), machine = o.out.find("machine:");
  ASSERT_TRUE(work != std::string::npos && time != std::string::npos && machine != std::string::npos) << o.out;
  ASSERT_EQ(std::sscanf(o.out.c_str() + work, "work: %lf evaluations", &evals), 1) << o.out;
  ASSERT_EQ(std::sscanf(o.out.c_str() + machine,
                        "machine: load average %lf over the last minute on %d CPU%*[s;] the %d threads got %lf",
                        &average, &got_cpus, &threads, &share),
            4)
      << o.out;
  const std::size_t per = o.out.find(" (", time);
  ASSERT_EQ(std::sscanf(o.out.c_str() + time, "time: ~%lf s", &secs), 1) << o.out;
  ASSERT_EQ(std::sscanf(o.out.c_str() + per, " (%lf ms per evaluation", &ms), 1) << o.out;
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(got_cpus, cpus == 1 ? 1 : CPU_COUNT(&set)) << o.out;
  EXPECT_EQ(threads, cpus == 1 ? 2 : 3) << o.out;
  EXPECT_GE(average, 0);
  EXPECT_GT(share, 0);
  EXPECT_LE(share, cpus == 1 ? 1.05 : 3.05) << o.out;
  // The interpolation and remaindering's part, printed beside; each figure to
  // 2 or 3 digits.
  double rest = -1;
  const std::size_t rest_at = o.out.find("remaindering ", time);
  ASSERT_NE(rest_at, std::string::npos) << o.out;
  ASSERT_EQ(std::sscanf(o.out.c_str() + rest_at, "remaindering %lf s", &rest), 1) << o.out;
  EXPECT_GE(rest, 0) << o.out;
  // The planning the run repeats, when it is worth printing.
  double planning = 0;
  if (const std::size_t at = o.out.find(", planning ", time); at != std::string::npos) {
    ASSERT_EQ(std::sscanf(o.out.c_str() + at, ", planning %lf s", &planning), 1) << o.out;
  }
  EXPECT_NEAR(secs, evals * ms / 1e3 / share + rest + planning, 0.08 * secs) << o.out;
  }
}

// Order 600 with two symbols over the integers: about an hour on one thread.
std::vector<std::string> hour_problem() { return {"-j", "1", vec(600, 2, 3, 61)}; }

TEST(LongRun, EstimateBeforeALongRunOnATerminal) {
  const Outcome tty =
      launch({.args = hour_problem(), .send = SIGINT, .terminal = true, .when = "this run needs about"});
  EXPECT_EQ(tty.status, 130) << tty.err;
  const std::size_t at = tty.err.find("this run needs about");
  ASSERT_NE(at, std::string::npos) << tty.err;
  EXPECT_TRUE(contains(tty.err, "on 1 thread (")) << tty.err;
  EXPECT_TRUE(contains(tty.err, "--checkpoint FILE")) << tty.err;
  const std::size_t line = tty.err.find("\rmoddet: ");
  EXPECT_TRUE(line == std::string::npos || line > at) << "the estimate came after the work began";

  // Not in a pipe, and not with --quiet.
  const Outcome pipe = launch({.args = hour_problem(), .send = SIGINT, .after_ms = 1500});
  EXPECT_EQ(pipe.status, 130) << pipe.err;
  EXPECT_FALSE(contains(pipe.err, "needs about")) << pipe.err;
  const Outcome quiet =
      launch({.args = with(hour_problem(), {"--quiet"}), .send = SIGINT, .after_ms = 1500, .terminal = true});
  EXPECT_EQ(quiet.status, 130) << quiet.err;
  EXPECT_FALSE(contains(quiet.err, "needs about")) << quiet.err;
}

TEST(LongRun, DefaultThreadsAreTheCpusTheProcessMayUse) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int mine = CPU_COUNT(&set);
  for (const int n : {1, 2}) {
    if (n > mine) continue;
    const Outcome o = launch({.args = {"--plan", vec(40, 2, 3, 71)}, .cpus = n});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, ("threads:      " + std::to_string(n) + "\n").c_str())) << o.out;
  }
}

// The grid held at a time is a few primes' worth whatever the number of primes.
TEST(LongRun, PlanMemoryHoldsFewPrimesGrids) {
  // The line that holds key, from key on.
  auto field = [](const std::string &out, const std::string &key) {
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return std::string();
    return out.substr(at, out.find_first_of(",\n", at) - at);
  };
  auto line = [](const std::string &out, const std::string &key) {
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return std::string();
    const std::size_t begin = out.rfind('\n', at) + 1;  // npos + 1 == 0
    return out.substr(begin, out.find('\n', at) - begin);
  };
  const Outcome few = run({"--plan", "-j", "3", vec(64, 2, 3, 81, 1)});
  const Outcome many = run({"--plan", "-j", "3", vec(64, 2, 3, 81, 60)});
  ASSERT_EQ(few.status, 0) << few.err;
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_NE(line(few.out, "primes:"), line(many.out, "primes:"));
  EXPECT_EQ(line(few.out, "evaluations per prime"), line(many.out, "evaluations per prime"));
  EXPECT_FALSE(field(few.out, "(grid ").empty()) << few.out;
  EXPECT_EQ(field(few.out, "(grid "), field(many.out, "(grid ")) << few.out << many.out;
}

}  // namespace
