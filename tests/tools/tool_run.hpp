// Runs the moddet program (MODDET_TOOL names it) as a child process: its
// arguments, optionally its standard input and where its standard output goes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace moddet_test {

struct ToolRun {
  std::string out, err;
  int status = -1;  // exit status, -1 when killed by a signal
};

struct ToolIo {
  std::optional<std::string> in;        // standard input; /dev/null when absent
  std::optional<std::string> out_path;  // standard output to this file instead of a pipe
};

inline ToolRun run_tool(const std::vector<std::string> &args, const ToolIo &io = {}) {
  const char *tool = std::getenv("MODDET_TOOL");
  if (tool == nullptr) {
    ADD_FAILURE() << "MODDET_TOOL is not set";
    return {};
  }
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) std::abort();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    if (io.in) {
      dup2(in[0], 0);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    }
    if (io.out_path) {
      const int fd = open(io.out_path->c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]}) close(fd);
    std::vector<char *> argv{const_cast<char *>(tool)};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  close(in[0]);
  // The input is small: it fits the pipe before the child reads a byte.
  signal(SIGPIPE, SIG_IGN);
  if (io.in && !io.in->empty()) {
    if (write(in[1], io.in->data(), io.in->size()) != static_cast<ssize_t>(io.in->size())) ADD_FAILURE() << "stdin";
  }
  close(in[1]);
  ToolRun r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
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

inline std::string describe(const std::vector<std::string> &args, const ToolRun &r) {
  std::string s = "args:";
  for (const auto &a : args) s += " '" + (a.size() > 200 ? a.substr(0, 200) + "..." : a) + "'";
  return s + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

inline std::vector<std::string> lines(const std::string &s) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    v.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return v;
}

inline bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace moddet_test
