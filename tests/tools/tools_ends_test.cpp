// The moddet program at its edges, run as a child: standard streams closed at
// start, memory running out under an address-space cap, -o FILE, a signal
// while the output is written or while planning, the rule for a checkpoint
// name that is not a regular file, and the refusals of the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "tools/tool_run.hpp"

#if defined(MODDET_TEST_ASAN) || defined(__SANITIZE_THREAD__)
#define MODDET_TEST_NO_AS_CAP 1  // the sanitizers' shadow memory needs more address space than any cap
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MODDET_TEST_NO_AS_CAP 1
#endif
#endif

namespace {

using moddet_test::Args;
using moddet_test::describe;
using moddet_test::ends_with;
using moddet_test::run_tool;
using moddet_test::ToolRun;

std::string tool() {
  const char *t = std::getenv("MODDET_TOOL");
  return t != nullptr ? t : "";
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fresh directory under /tmp, removed with what is in it.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/moddet_ends_XXXXXX";
    if (mkdtemp(t) == nullptr) std::abort();
    path = t;
  }
  ~TempDir() {
    const std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    const std::string cmd = "ls -A '" + path + "'";
    if (FILE *p = popen(cmd.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, p) != nullptr) v.emplace_back(line, std::strlen(line) - 1);
      pclose(p);
    }
    return v;
  }
};

// The child started with args, stdout and stderr on pipes.
moddet_test::Process start(const Args &args) {
  Args argv{tool()};
  argv.insert(argv.end(), args.begin(), args.end());
  return moddet_test::Process(argv);
}

// Whether the child has its own handler for sig yet (SigCgt in /proc).
bool catches(pid_t pid, int sig) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0;
  return false;
}

// Sends sig once the child handles it (after delay_ms more), then collects
// the child; SIGKILL and a failure when it has not ended seconds later. Its
// stdout is read only after it ended, so a full pipe stays full.
ToolRun signal_and_collect(moddet_test::Process &p, int sig, int delay_ms, int seconds) {
  for (int k = 0; k < 600 && !catches(p.pid, sig); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  kill(p.pid, sig);
  int st = 0;
  pid_t done = 0;
  for (int k = 0; k < seconds * 20 && (done = waitpid(p.pid, &st, WNOHANG)) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    ADD_FAILURE() << "signal " << sig << " did not end the process within " << seconds << " s";
    kill(p.pid, SIGKILL);
  }
  ToolRun r = p.wait();  // reaps it when not yet reaped
  if (done != 0) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// An order-m vector of small integers with u at 1 and w at 2 (m >= 3).
std::string ones_with_symbols(int m, bool symbols) {
  std::string v = symbols ? "1,u,w" : "0,1,1";
  for (int k = 3; k < m; ++k) v += ",1";
  return v;
}

const std::string kSmall = "2,u,1,w,7,3,1";

// With stdout or stderr closed at start, the checkpoint once became fd 1 or
// 2: the output or the resuming note was written over its header.
TEST(Ends, ClosedStandardStreamsNeverHoldTheCheckpoint) {
  const ToolRun plain = run_tool({"-p", "1000003", kSmall});
  ASSERT_EQ(plain.status, 0) << describe({kSmall}, plain);
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE("fd " + std::to_string(fd) + " closed");
    const TempDir dir;
    const Args args = {"-p", "1000003", "--checkpoint", dir / "run.ck", kSmall};
    // A fresh run writes the output; a second one, resuming, writes its note.
    for (int turn = 0; turn < 2; ++turn) {
      const ToolRun closed = run_tool(args, {.closed = fd});
      EXPECT_EQ(closed.status, 0) << describe(args, closed);
    }
    const ToolRun again = run_tool(args);
    EXPECT_EQ(again.status, 0) << describe(args, again);
    EXPECT_EQ(again.out, plain.out);
    EXPECT_TRUE(contains(again.err, "resuming with 1 of 1 units")) << again.err;
  }
}

// Memory running out: status 5, one message on stderr, nothing on stdout;
// through operator new (a grid of 4097^2 words) and the library's own stop
// (the self-check's dense fallback of 4096^2 words on a zero pivot). GMP's
// path is tested in tools_cli_test: no run fails in GMP first and quickly.
TEST(Ends, OutOfMemoryExitsFiveWithTheCheckpointKept) {
#ifdef MODDET_TEST_NO_AS_CAP
  GTEST_SKIP() << "an address-space cap does not work under a sanitizer";
#endif
  const TempDir dir;
  write_file(dir / "zero_pivot.txt", ones_with_symbols(4096, false));
  write_file(dir / "grid.txt", ones_with_symbols(4096, true));
  struct Case {
    const char *what;
    Args args;
    const char *cap;
  };
  const Case cases[] = {
      {"operator new", {"-p", "1000000007", "-f", dir / "grid.txt"}, "--as=300000000"},
      {"the library's stop",
       {"-j", "1", "-p", "1000000007", "--checkpoint", dir / "run.ck", "-f", dir / "zero_pivot.txt"},
       "--as=120000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Args argv = {"/usr/bin/prlimit", c.cap, tool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ToolRun r = moddet_test::Process(argv).wait();
    EXPECT_EQ(r.status, 5) << describe(argv, r);
    EXPECT_EQ(r.out, "") << describe(argv, r);
    EXPECT_TRUE(contains(r.err, "moddet: out of memory")) << r.err;
    EXPECT_FALSE(contains(r.err, "GNU MP") || contains(r.err, "terminate")) << r.err;
  }
  // The one unit evaluated before the self-check ran out is on record: the
  // same command resumes from it (and runs out again at the self-check).
  Args resume = {"/usr/bin/prlimit", cases[1].cap, tool()};
  resume.insert(resume.end(), cases[1].args.begin(), cases[1].args.end());
  const ToolRun r = moddet_test::Process(resume).wait();
  EXPECT_EQ(r.status, 5) << describe(resume, r);
  EXPECT_TRUE(contains(r.err, "resuming with 1 of 1 units")) << r.err;
}

// --plan and a run warn on stderr when the plan's memory exceeds what the
// process may use (here its address-space limit); stdout is the same report.
TEST(Ends, PlanWarnsWhenTheMemoryExceedsWhatIsAvailable) {
  const TempDir dir;
  write_file(dir / "grid.txt", ones_with_symbols(4096, true));
  const Args plan = {"--plan", "-j", "2", "-p", "1000000007", "-f", dir / "grid.txt"};
  const ToolRun free = run_tool(plan);
  ASSERT_EQ(free.status, 0) << describe(plan, free);
  EXPECT_FALSE(contains(free.err, "warning")) << free.err;
#ifndef MODDET_TEST_NO_AS_CAP
  Args capped = {"/usr/bin/prlimit", "--as=300000000", tool()};
  capped.insert(capped.end(), plan.begin(), plan.end());
  const ToolRun r = moddet_test::Process(capped).wait();
  EXPECT_EQ(r.status, 0) << describe(capped, r);
  // The same report but for the time, which is measured anew.
  const std::string report = free.out.substr(0, free.out.find("\ntime:"));
  EXPECT_EQ(r.out.substr(0, r.out.find("\ntime:")), report);
  EXPECT_TRUE(contains(r.err, "warning: the run needs about")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit status 5")) << r.err;
#endif
}

// -o FILE: the same bytes as stdout, FILE replaced whole or left as it was,
// nothing left beside it; status 3 when it cannot be written.
TEST(Ends, OutputFileIsWrittenWholeOrNotAtAll) {
  const TempDir dir;
  const std::string out = dir / "det.txt";
  const ToolRun want = run_tool({"--json", kSmall});
  ASSERT_EQ(want.status, 0);
  write_file(out, "old contents\n");
  for (const Args &args : {Args{"--json", "-o", out, kSmall}, Args{"--json", "--output=" + out, kSmall}}) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << describe(args, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(out), want.out);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"det.txt"});

  // A file size limit fails the write as a full disk would.
  write_file(out, "old contents\n");
  const Args big = {"--json", "-o", out, kSmall};
  const ToolRun full = run_tool(big, {.fsize = 64});
  EXPECT_EQ(full.status, 3) << describe(big, full);
  EXPECT_TRUE(contains(full.err, "moddet: cannot write the output to")) << full.err;
  EXPECT_EQ(read_file(out), "old contents\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"det.txt"});

  // Before any work: a missing directory (3) and a name that is not a file (2).
  const ToolRun missing = run_tool({"-o", dir / "no/such/dir", kSmall});
  EXPECT_EQ(missing.status, 3) << missing.err;
  EXPECT_TRUE(contains(missing.err, "cannot write the output")) << missing.err;
  for (const std::string &not_a_file : {std::string("/dev/null"), dir.path}) {
    const ToolRun r = run_tool({"-o", not_a_file, kSmall});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "is not a regular file")) << r.err;
  }
}

// -o or --checkpoint that names another file of the run (under any spelling:
// a link, ./, a file yet to be made) is refused before any work, and every
// file is left as it was.
TEST(Ends, OutputThatNamesAnotherFileOfTheRunIsRefused) {
  const TempDir dir;
  const std::string input = dir / "m.txt", ck = dir / "same.ck", link = dir / "link.txt";
  write_file(input, "4,2,1\n");
  ASSERT_EQ(::symlink(input.c_str(), link.c_str()), 0);
  const std::string spelled = dir.path + "/./m.txt";
  struct Case {
    Args args;
    const char *says;
  } cases[] = {
      {{"-j", "4", "--checkpoint", ck, "-o", ck, "-f", input}, "names the checkpoint"},
      {{"--checkpoint", ck, "-o", dir.path + "/./same.ck", "4,1"}, "names the checkpoint"},
      {{"-o", input, "-f", input}, "names the input file"},
      {{"-o", link, "-f", spelled}, "names the input file"},
      {{"--checkpoint", input, "-f", input}, "names the input file"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(input), "4,2,1\n");
    EXPECT_FALSE(std::filesystem::exists(ck));
  }
  // Distinct files still work.
  const ToolRun ok = run_tool({"--checkpoint", ck, "-o", dir / "out.txt", "-f", input});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

// stdout a pipe that nobody reads: a SIGTERM while the output waits for room
// ends the process with 143 and says so; the checkpoint is complete, and the
// same command prints the whole output without evaluating.
TEST(Ends, SignalWhileWritingTheOutputEndsTheRun) {
  const TempDir dir;
  // Order 60 of 1200-digit entries: a determinant of about 72000 digits, more
  // than a pipe holds.
  std::string v;
  for (int k = 0; k < 60; ++k) {
    if (k > 0) v += ',';
    v += std::to_string(k + 1);
    v.append(1200, '3');
  }
  write_file(dir / "big.txt", v);
  const Args args = {"-q", "--checkpoint", dir / "run.ck", "-f", dir / "big.txt"};
  moddet_test::Process p = start(args);
  // The output is being written once the pipe holds its first bytes.
  pollfd ready = {p.out, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 120000), 1) << "no output within two minutes";
  const ToolRun r = signal_and_collect(p, SIGTERM, 300, 10);
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_TRUE(contains(r.err, "interrupted by SIGTERM while writing the output")) << r.err;
  EXPECT_TRUE(contains(r.err, "is complete")) << r.err;

  const ToolRun again = run_tool(args);
  EXPECT_EQ(again.status, 0) << again.err;
  const ToolRun plain = run_tool({"-q", "-f", dir / "big.txt"});
  EXPECT_EQ(again.out, plain.out);
  EXPECT_GT(plain.out.size(), std::size_t{70000});
}

// Planning an entry of millions of digits (about 500000 primes) stops at a
// SIGTERM rather than after the plan; it used to take minutes.
TEST(Ends, SignalDuringPlanningEndsTheRun) {
  const TempDir dir;
  write_file(dir / "huge.txt", std::string(10'000'000, '7'));
  const Args args = {"-f", dir / "huge.txt"};
  moddet_test::Process p = start(args);
  const ToolRun r = signal_and_collect(p, SIGTERM, 200, 60);
  const Args argv = args;
  EXPECT_EQ(r.status, 143) << describe(argv, r);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "interrupted by SIGTERM")) << r.err;
}

// An empty checkpoint file is news, not damage: said on stderr, and not
// with -q.
TEST(Ends, QuietLeavesOutTheEmptyCheckpointNote) {
  const TempDir dir;
  for (const bool quiet : {false, true}) {
    write_file(dir / "run.ck", "");
    Args args = {"--checkpoint", dir / "run.ck", kSmall};
    if (quiet) args.insert(args.begin(), "-q");
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << describe(args, r);
    EXPECT_EQ(contains(r.err, "was empty: starting a new record"), !quiet) << r.err;
    if (quiet) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// A signal while a huge literal is read (its decimal conversion alone takes
// seconds) ends the run there, for the lists and for the dense form.
TEST(Ends, SignalWhileReadingEndsTheRun) {
  const TempDir dir;
  const std::string digits(20'000'000, '7');
  write_file(dir / "list.txt", digits);
  write_file(dir / "dense.txt", "[" + digits + ", 1; 1, 1]");
  for (const Args &args : {Args{"--plan", "-f", dir / "list.txt"},
                           Args{"--plan", "--matrix", "dense", "-f", dir / "dense.txt"}}) {
    moddet_test::Process p = start(args);
    const ToolRun r = signal_and_collect(p, SIGINT, 100, 60);
    EXPECT_EQ(r.status, 130) << describe(args, r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "interrupted by SIGINT while reading the input: nothing done")) << r.err;
  }
}

// One rule for a checkpoint name that is no regular file: refused with
// status 2 before anything is opened, and left as it was.
TEST(Ends, CheckpointThatIsNoRegularFileIsRefused) {
  const TempDir dir;
  ASSERT_EQ(mkdir((dir / "a_dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "a_fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  for (const std::string &name :
       {dir / "a_dir", dir / "a_fifo", dir / "dangling", std::string("/dev/null")}) {
    const Args args = {"--checkpoint", name, kSmall};
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << describe(args, r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "is not a regular file")) << r.err;
  }
  struct stat st {};
  EXPECT_TRUE(lstat((dir / "a_fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_NE(stat((dir / "dangling").c_str(), &st), 0) << "the link's target was created";
  // A missing directory is an I/O error, as before.
  EXPECT_EQ(run_tool({"--checkpoint", dir / "no/ck", kSmall}).status, 4);
}

// The command line's refusals: status 2, one line that names the problem.
TEST(Ends, CommandLineRefusals) {
  struct Case {
    Args args;
    std::string phrase;
  };
  const Case cases[] = {
      {{"--signed", "u,1"}, "--signed applies with -p"},
      {{"-p", "7", "-p", "11", "u"}, "option -p given twice"},
      {{"--prime=7", "-p11", "u"}, "option -p given twice"},
      {{"-j", "1", "--threads", "2", "u"}, "option -j given twice"},
      {{"-q", "-q", "u"}, "option -q given twice"},
      {{"--early", "--early", "u"}, "option --early given twice"},
      {{"--json", "--format", "text", "u"}, "options --json and --format both given"},
      {{"-o", "a", "-o", "b", "u"}, "option -o given twice"},
      {{"--checkpoint", "3,1"}, "--checkpoint '3,1' needs a VECTOR or -f FILE"},
      {{"-o", ""}, "--output needs a file name"},
      {{"-j", "4097", "u"}, "from 1 to 4096"},
      {{"-j", "$V$MAX", "u"}, "from 1 to 4096, not '$V$MAX'"},  // the message's own keys
      {{"-s", "x$V", "u"}, "the seed 'x$V' is not a decimal word"},
      {{"u,\xc3\xa9\xff"}, "entry 2 of the generator vector: unexpected '\\xc3\\xa9'"},
      {{"--\xe9"}, "unknown option '--\\xe9'"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, c.phrase)) << describe(c.args, r);
    EXPECT_EQ(moddet_test::lines(r.err).size(), 1u) << r.err;
    for (const char ch : r.err) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << r.err;
  }
  // No file of the vector's name was made.
  struct stat st {};
  EXPECT_NE(stat("3,1", &st), 0);
  // A path's bytes are escaped in the checkpoint's messages too.
  const ToolRun path = run_tool({"--checkpoint", "/nonexistent-dir/\xe9.ck", kSmall});
  EXPECT_EQ(path.status, 4);
  EXPECT_TRUE(contains(path.err, "/nonexistent-dir/\\xe9.ck")) << path.err;
}

// The help's rule for -p: above D + 2 with symbols, any prime without.
TEST(Ends, SmallestPrimesAgreeWithTheHelp) {
  const ToolRun help = run_tool({"--help"});
  std::string flat = help.out;  // the help's lines as one
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  EXPECT_TRUE(contains(flat, "with -p and symbols the prime must exceed D + 2")) << help.out;
  EXPECT_TRUE(contains(flat, "(without symbols any prime will do)")) << help.out;
  for (const Args &ok : {Args{"-p", "2", "5"}, Args{"-p", "2", "4,1"}, Args{"-p", "5", "u"}}) {
    const ToolRun r = run_tool(ok);
    EXPECT_EQ(r.status, 0) << describe(ok, r);
    EXPECT_TRUE(ends_with(r.out, ": agree\n")) << r.out;
  }
  for (const Args &bad : {Args{"-p", "2", "u"}, Args{"-p", "3", "u"}}) EXPECT_EQ(run_tool(bad).status, 2);
}

}  // namespace
