// Runs a call in a forked child and captures its standard output and exit
// status: the fatal paths print to stdout and exit, which death tests miss.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define MODDET_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODDET_TEST_ASAN 1
#endif
#endif
#ifdef MODDET_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace moddet_test {

struct ChildResult {
  std::string out;  // everything the child wrote to stdout
  bool exited = false;
  int status = -1;  // exit status when exited
};

// f runs in the child; when it returns, the child exits with status 0.
template <class F>
ChildResult run_in_child(F f) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
#ifdef MODDET_TEST_ASAN
    // A fatal stop does not release its work arrays: not a leak to report.
    __lsan_disable();
#endif
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    f();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  ChildResult res;
  char buf[4096];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) res.out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  res.exited = WIFEXITED(st);
  res.status = res.exited ? WEXITSTATUS(st) : -1;
  return res;
}

// In a child: caps the address space 256 MiB above what the process maps now,
// so a large work array fails while small ones still fit. Exits 99 when the
// cap cannot be set. ASan ignores the cap.
inline void cap_address_space_near_current() {
  long pages = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
  struct rlimit rl = {cap, cap};
  if (setrlimit(RLIMIT_AS, &rl) != 0) std::_Exit(99);
}

}  // namespace moddet_test
