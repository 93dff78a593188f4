// moddet-mpi under mpirun on this machine against moddet's bytes: 1, 2 and 4
// ranks over problems with 0, 1 and 2 symbols, mod p and over the integers;
// a job killed with SIGKILL that resumes on another number of ranks; a rank
// that dies mid-run; bad input reported once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/rng.hpp"

namespace {

using Args = std::vector<std::string>;

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, -1 when killed by a signal
};

// A child running argv with stdout and stderr on pipes; extra_env is added to
// the environment as NAME=VALUE strings.
struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;

  Child(const Args &argv, const Args &extra_env = {}) {
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) std::abort();
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      dup2(o[1], 1);
      dup2(e[1], 2);
      for (int fd : {o[0], o[1], e[0], e[1]}) close(fd);
      for (const auto &kv : extra_env) putenv(const_cast<char *>(kv.c_str()));
      std::vector<char *> v;
      for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
      v.push_back(nullptr);
      execv(v[0], v.data());
      _exit(127);
    }
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
  }

  // Reads both pipes to their end and reaps the child.
  Outcome wait() {
    Outcome r;
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string *sink[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
      if (poll(fds, 2, -1) < 0) std::abort();
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buf[4096];
        const ssize_t got = read(fds[k].fd, buf, sizeof buf);
        if (got > 0) {
          sink[k]->append(buf, static_cast<size_t>(got));
        } else {
          close(fds[k].fd);
          fds[k].fd = -1;
          --open_fds;
        }
      }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
};

// The processes whose parent is pid (mpirun's ranks on this machine).
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> kids;
  DIR *d = opendir("/proc");
  if (d == nullptr) return kids;
  while (const dirent *ent = readdir(d)) {
    const pid_t p = static_cast<pid_t>(std::atoi(ent->d_name));
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(ent->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks, so read after the last ')'.
    const size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == pid)
      kids.push_back(p);
  }
  closedir(d);
  return kids;
}

bool gone(pid_t p) {
  std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && line.size() > close_paren + 2 &&
         line[close_paren + 2] == 'Z';
}

Args mpirun(int ranks, const Args &args, const Args &mpirun_opts = {}) {
  Args v = {MODDET_MPIRUN_PATH, "-q", "--oversubscribe", "-np", std::to_string(ranks)};
  if (geteuid() == 0) v.push_back("--allow-run-as-root");
  v.insert(v.end(), mpirun_opts.begin(), mpirun_opts.end());
  v.push_back(MODDET_MPI_TOOL_PATH);
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

Args moddet(const Args &args) {
  Args v = {MODDET_TOOL_PATH};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

std::string describe(const Args &argv, const Outcome &r) {
  std::string s = "command:";
  for (const auto &a : argv) s += " '" + a + "'";
  return s + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// A generator of the given order with small signed entries and the symbols
// at the given positions (counted from 1; 0 for none).
std::string vector_text(int order, int u_at, int w_at, std::uint64_t seed) {
  moddet_test::Rng rng(seed);
  std::string s;
  for (int k = 1; k <= order; ++k) {
    if (k > 1) s += ',';
    if (k == u_at)
      s += 'u';
    else if (k == w_at)
      s += 'w';
    else
      s += std::to_string(static_cast<long>(rng.below(41)) - 20);
  }
  return s;
}

std::string temp_path(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/moddet_mpi_" + std::to_string(getpid()) + "_" + name;
}

off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Case {
  const char *what;
  Args args;
};

// Problems of a few units each, some several units per prime (order 100 with
// two symbols), mod p and over the integers.
std::vector<Case> problems() {
  const std::uint64_t seed = moddet_test::test_seed(13);
  const std::string none = vector_text(24, 0, 0, seed);
  const std::string one = vector_text(30, 3, 0, seed + 1);
  const std::string two = vector_text(100, 2, 3, seed + 2);
  return {
      {"no symbol over the integers", {none}},
      {"no symbol mod p", {"-p", "1000003", none}},
      {"one symbol over the integers", {one}},
      {"one symbol mod p, signed", {"-p", "998244353", "--signed", one}},
      {"two symbols over the integers", {two}},
      {"two symbols over the integers, early, as JSON", {"--early", "--json", two}},
      {"two symbols mod p", {"-p", "9223372036854775783", two}},
  };
}

TEST(MpiProgram, SameBytesAsModdetOnOneTwoAndFourRanks) {
  std::printf("seed %llu\n", static_cast<unsigned long long>(moddet_test::test_seed(13)));
  for (const Case &p : problems()) {
    const Outcome want = Child(moddet(p.args)).wait();
    ASSERT_EQ(want.status, 0) << p.what << "\n" << describe(moddet(p.args), want);
    for (int ranks : {1, 2, 4}) {
      Args args = p.args;
      args.insert(args.begin(), {"-j", "2"});
      const Args argv = mpirun(ranks, args);
      const Outcome got = Child(argv).wait();
      EXPECT_EQ(got.status, 0) << p.what << "\n" << describe(argv, got);
      EXPECT_EQ(got.out, want.out) << p.what << "\n" << describe(argv, got);
    }
  }
}

// A problem of a few seconds on two ranks: order 160, two symbols, over the
// integers, so that many units of many primes pass through the checkpoint.
Args long_problem() { return {vector_text(160, 2, 3, moddet_test::test_seed(13) + 3)}; }

TEST(MpiProgram, KilledJobResumesOnAnotherNumberOfRanks) {
  const Args problem = long_problem();
  const Outcome want = Child(moddet(problem)).wait();
  ASSERT_EQ(want.status, 0) << describe(moddet(problem), want);

  const std::string ck = temp_path("killed.ck");
  std::remove(ck.c_str());
  Args args = {"-j", "2", "--quiet", "--checkpoint", ck};
  args.insert(args.end(), problem.begin(), problem.end());
  {
    Child job(mpirun(2, args));
    // Kill once the checkpoint holds some units, well before the end.
    off_t first = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const off_t size = file_size(ck);
      if (first < 0 && size > 0) first = size;
      if (first > 0 && size > first + 4096) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the checkpoint never grew";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<pid_t> ranks = children_of(job.pid);
    EXPECT_EQ(ranks.size(), 2u);
    kill(job.pid, SIGKILL);
    for (pid_t r : ranks) kill(r, SIGKILL);
    const Outcome killed = job.wait();
    EXPECT_EQ(killed.status, -1);
    for (pid_t r : ranks)
      while (!gone(r)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const off_t saved = file_size(ck);
  // The first run resumes; the second finds every unit on record.
  for (int ranks : {3, 1}) {
    const Args argv = mpirun(ranks, args);
    const Outcome got = Child(argv).wait();
    EXPECT_EQ(got.status, 0) << describe(argv, got);
    EXPECT_EQ(got.out, want.out) << describe(argv, got);
    if (ranks == 3) {
      EXPECT_GT(file_size(ck), saved) << "the resumed run added no units";
    }
  }
  std::remove(ck.c_str());
}

TEST(MpiProgram, RankThatDiesStopsTheJobAndItsCheckpointCompletes) {
  const Args problem = long_problem();
  const Outcome want = Child(moddet(problem)).wait();
  ASSERT_EQ(want.status, 0) << describe(moddet(problem), want);

  const std::string ck = temp_path("crash.ck");
  std::remove(ck.c_str());
  Args args = {"-j", "2", "--quiet", "--checkpoint", ck};
  args.insert(args.end(), problem.begin(), problem.end());
  // Test only: rank 1 kills itself with SIGKILL after sending 20 units.
  const Args crash = {"MODDET_MPI_TEST_CRASH_AFTER=20"};
  const Args failing = mpirun(3, args, {"-x", "MODDET_MPI_TEST_CRASH_AFTER"});
  const Outcome failed = Child(failing, crash).wait();
  EXPECT_NE(failed.status, 0) << describe(failing, failed);
  EXPECT_EQ(failed.out, "") << describe(failing, failed);
  EXPECT_NE(failed.err.find("moddet-mpi: "), std::string::npos) << describe(failing, failed);
  EXPECT_NE(failed.err.find(ck), std::string::npos) << "the message names the checkpoint\n"
                                                    << describe(failing, failed);
  ASSERT_GT(file_size(ck), 0) << describe(failing, failed);

  const Args rerun = mpirun(2, args);
  const Outcome got = Child(rerun).wait();
  EXPECT_EQ(got.status, 0) << describe(rerun, got);
  EXPECT_EQ(got.out, want.out) << describe(rerun, got);
  std::remove(ck.c_str());
}

// Bad input: one message from rank 0 alone, status 2, nothing on stdout.
TEST(MpiProgram, BadInputReportedOnceWithStatusTwo) {
  const Args cases[] = {{"1,2,x"}, {"-p", "4", "1,u"}, {"--no-such-option", "1,2"}};
  for (const Args &args : cases) {
    const Args argv = mpirun(3, args);
    const Outcome got = Child(argv).wait();
    EXPECT_EQ(got.status, 2) << describe(argv, got);
    EXPECT_EQ(got.out, "") << describe(argv, got);
    ASSERT_FALSE(got.err.empty()) << describe(argv, got);
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << "one line\n" << describe(argv, got);
    EXPECT_EQ(got.err.rfind("moddet-mpi: ", 0), 0u) << describe(argv, got);
  }
}

}  // namespace
