// Runs a program as a child process: its arguments, optionally its standard
// input and extra environment, and its standard output on a pipe or to a file;
// standard error always on a pipe. The runner of the program's tests and the
// MPI tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace moddet_test {

using Args = std::vector<std::string>;

struct Outcome {
  std::string out, err;
  int status = -1;  // exit status, -1 when killed by a signal
  long max_rss_kib = 0;  // the child's peak resident memory (ru_maxrss)
};

struct ProcessIo {
  std::optional<std::string> in = std::nullopt;        // standard input; /dev/null when absent
  std::optional<std::string> out_path = std::nullopt;  // standard output to this file instead of a pipe
  int closed = -1;                                     // an fd the child starts with closed (-1: none)
  rlim_t fsize = RLIM_INFINITY;                        // a file size limit, SIGXFSZ ignored
  rlim_t address_space = RLIM_INFINITY;                // an address-space limit (RLIMIT_AS)
};

// argv[0] started with argv, env's NAME=VALUE strings added to its
// environment; wait() collects what it wrote and reaps it. pid is the
// child's, for signals sent while it runs.
struct Process {
  pid_t pid = -1;
  int out = -1, err = -1;

  Process() = default;  // for a child started otherwise: set pid, out and err
  explicit Process(const Args &argv, const ProcessIo &io = {}, const Args &env = {}) {
    int o[2], e[2], i[2];
    if (pipe(o) != 0 || pipe(e) != 0 || pipe(i) != 0) std::abort();
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
      dup2(io.in ? i[0] : open("/dev/null", O_RDONLY), 0);
      if (io.out_path) {
        const int fd = open(io.out_path->c_str(), O_WRONLY);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
      } else {
        dup2(o[1], 1);
      }
      dup2(e[1], 2);
      for (int fd : {o[0], o[1], e[0], e[1], i[0], i[1]}) close(fd);
      if (io.fsize != RLIM_INFINITY) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl = {io.fsize, io.fsize};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
      }
      if (io.address_space != RLIM_INFINITY) {
        const struct rlimit rl = {io.address_space, io.address_space};
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
      }
      if (io.closed >= 0) close(io.closed);
      for (const auto &kv : env) putenv(const_cast<char *>(kv.c_str()));
      std::vector<char *> v;
      for (const auto &a : argv) v.push_back(const_cast<char *>(a.c_str()));
      v.push_back(nullptr);
      execv(v[0], v.data());
      _exit(127);
    }
    close(o[1]);
    close(e[1]);
    close(i[0]);
    out = o[0];
    err = e[0];
    // The input is small: it fits the pipe before the child reads a byte.
    signal(SIGPIPE, SIG_IGN);
    if (io.in && !io.in->empty() &&
        write(i[1], io.in->data(), io.in->size()) != static_cast<ssize_t>(io.in->size()))
      ADD_FAILURE() << "could not write the child's standard input";
    close(i[1]);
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
    struct rusage use {};
    wait4(pid, &st, 0, &use);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.max_rss_kib = use.ru_maxrss;
    return r;
  }
};

inline std::string describe(const Args &argv, const Outcome &r) {
  std::string s = "command:";
  for (const auto &a : argv) s += " '" + (a.size() > 200 ? a.substr(0, 200) + "..." : a) + "'";
  return s + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

}  // namespace moddet_test
