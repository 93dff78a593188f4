// Running moddet and moddet-mpi under mpirun as child processes, for the MPI
// tests: argument vectors, captured output, the ranks of a job, temp files.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/rng.hpp"

namespace moddet_mpi_test {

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
inline std::vector<pid_t> children_of(pid_t pid) {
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

inline bool gone(pid_t p) {
  std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close_paren = line.rfind(')');
  return close_paren != std::string::npos && line.size() > close_paren + 2 &&
         line[close_paren + 2] == 'Z';
}

// mpirun running tool on ranks ranks; quiet (-q) keeps mpirun's notices off stderr.
inline Args mpirun_tool(const std::string &tool, int ranks, const Args &args,
                        const Args &mpirun_opts, bool quiet) {
  Args v = {MODDET_MPIRUN_PATH, "--oversubscribe", "-np", std::to_string(ranks)};
  if (quiet) v.push_back("-q");
  if (geteuid() == 0) v.push_back("--allow-run-as-root");
  v.insert(v.end(), mpirun_opts.begin(), mpirun_opts.end());
  v.push_back(tool);
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

inline Args mpirun(int ranks, const Args &args) {
  return mpirun_tool(MODDET_MPI_TOOL_PATH, ranks, args, {}, true);
}

inline Args moddet(const Args &args) {
  Args v = {MODDET_TOOL_PATH};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

inline std::string describe(const Args &argv, const Outcome &r) {
  std::string s = "command:";
  for (const auto &a : argv) s += " '" + a + "'";
  return s + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// A generator of the given order with small signed entries and the symbols
// at the given positions (counted from 1; 0 for none).
inline std::string vector_text(int order, int u_at, int w_at, std::uint64_t seed) {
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

inline std::string temp_path(const std::string &name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/moddet_mpi_" + std::to_string(getpid()) + "_" + name;
}

inline off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace moddet_mpi_test
