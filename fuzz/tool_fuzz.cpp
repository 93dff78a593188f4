// The moddet program end to end: any arguments give exit status 0 or 2 (2
// with one "moddet: ..." line on stderr), or 3 when -o names a file that
// cannot be written, never a crash, a sanitizer report, a failed certificate
// or self-check (status 1) or a hang. The child runs in a scratch directory,
// emptied after each run, so that -o and --checkpoint write only there. What is checked is
// the exit status and the output of the whole program, so each input runs the
// built program in a child: the bytes, split at NUL bytes, are its arguments.
// parse_fuzz calls the parser itself in process.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.hpp"

extern char **environ;

namespace {

// Long vectors make the run quartic in their length; short inputs reach
// every branch of the parser. Standard input is /dev/null, so -f - reads nothing.
constexpr std::size_t kMaxLen = 96;
constexpr int kTimeoutMs = 8000;  // below the -timeout that run.sh gives libFuzzer

const char *tool_path() {
  const char *env = std::getenv("MODDET_TOOL");
#ifdef MODDET_TOOL_PATH
  return env != nullptr ? env : MODDET_TOOL_PATH;
#else
  return env;
#endif
}

// The environment of the child: ours, with sanitizer exit codes that cannot
// pass for the program's own statuses.
std::vector<std::string> child_env() {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0)
      env.emplace_back(*e);
  env.emplace_back("ASAN_OPTIONS=exitcode=86:detect_leaks=0:allocator_may_return_null=1");
  env.emplace_back("UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1");
  return env;
}

const char *scratch_dir();

void empty_scratch_dir() {
  DIR *d = opendir(scratch_dir());
  if (d == nullptr) return;
  while (const dirent *e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      unlinkat(dirfd(d), e->d_name, 0);  // a directory made by hand would stay; the program makes none
  closedir(d);
}

// A directory of this process's own for the child's files, removed at exit
// (a plain array: it must outlive the exit handler).
const char *scratch_dir() {
  static char dir[] = "/tmp/moddet_tool_fuzz_XXXXXX";
  static const bool made = [] {
    if (mkdtemp(dir) == nullptr) moddet_fuzz::mismatch("mkdtemp failed");
    std::atexit([] {
      empty_scratch_dir();
      rmdir(dir);
    });
    return true;
  }();
  (void)made;
  return dir;
}

[[noreturn]] void defect(const char *what, const std::vector<std::string> &args, const std::string &err) {
  moddet_fuzz::args_mismatch(what, "tool arguments", args, "tool stderr:\n" + err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > kMaxLen) return 0;
  static const char *tool = tool_path();
  static const std::vector<std::string> env = child_env();
  if (tool == nullptr) moddet_fuzz::mismatch("no program: set MODDET_TOOL");

  std::vector<std::string> args = moddet_fuzz::split_args(data, size);
  std::vector<char *> argv{const_cast<char *>(tool)};
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  // stdout is discarded; stderr is kept in memory for the message check.
  const int err_fd = memfd_create("moddet-stderr", 0);
  if (err_fd < 0) moddet_fuzz::mismatch("memfd_create failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  posix_spawn_file_actions_addclose(&fa, err_fd);
  posix_spawn_file_actions_addchdir_np(&fa, scratch_dir());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int rc = posix_spawn(&pid, tool, &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) moddet_fuzz::mismatch("cannot start the program");

  const int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool hung = false;
  if (pfd >= 0) {
    pollfd w{pfd, POLLIN, 0};
    int got;
    do got = poll(&w, 1, kTimeoutMs);
    while (got < 0 && errno == EINTR);
    hung = got == 0;
    close(pfd);
  }
  if (hung) kill(pid, SIGKILL);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }

  std::string err;
  lseek(err_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(err_fd, buf, sizeof buf)) > 0) err.append(buf, static_cast<std::size_t>(n));
  close(err_fd);
  empty_scratch_dir();

  if (hung) defect("the program hung", args, err);
  if (!WIFEXITED(st)) defect("the program died on a signal", args, err);
  const int status = WEXITSTATUS(st);
  if (status == 2) {
    // Bad input: the program's own message (which may quote an argument
    // holding newlines), ending in a newline.
    if (err.rfind("moddet: ", 0) != 0 || err.back() != '\n')
      defect("bad input without its one message line", args, err);
  } else if (status == 3) {
    if (err.rfind("moddet: cannot write the output to ", 0) != 0)
      defect("status 3 without -o's message", args, err);
  } else if (status != 0) {
    defect(status == 1 ? "self-check failed" : "unexpected exit status", args, err);
  }
  return 0;
}
