#include "output.hpp"

#include <fcntl.h>
#include <gmp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "solve/base/interrupt.hpp"

namespace moddet::cli {

namespace {

// Set once by start_program; read by the out-of-memory exit, which may not allocate.
char g_oom_message[256];
std::size_t g_oom_length = 0;

void write_all_raw(int fd, const char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The library's stdout: its lines go to stderr, and its out-of-memory line
// ends the process through out_of_memory() before exit(1) can report it as a
// disagreement.
char g_line[128];
std::size_t g_line_length = 0;

ssize_t library_line_write(void *, const char *buf, std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) {
    if (g_line_length < sizeof g_line) g_line[g_line_length++] = buf[k];
    if (buf[k] != '\n') continue;
    if (g_line_length == sizeof "out of memory" && std::memcmp(g_line, "out of memory\n", g_line_length) == 0)
      out_of_memory();
    write_all_raw(2, g_line, g_line_length);
    g_line_length = 0;
  }
  return static_cast<ssize_t>(size);
}

void *gmp_alloc(std::size_t n) {
  void *p = std::malloc(n);
  if (p == nullptr) out_of_memory();
  return p;
}

void *gmp_realloc(void *old, std::size_t, std::size_t n) {
  void *p = std::realloc(old, n);
  if (p == nullptr) out_of_memory();
  return p;
}

void gmp_free(void *p, std::size_t) { std::free(p); }

std::string escaped(const std::string &msg) {
  std::string s;
  for (const char ch : msg) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      s += ch;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

struct WriteEnd {
  int err = 0;     // errno of a failed write
  int signal = 0;  // SIGINT or SIGTERM received meanwhile
};

// Writes text to fd. A signal stops it: waiting on a full pipe in poll, not in
// write, and writing at most PIPE_BUF after POLLOUT, so that the wait always
// sees the signal's flag (a write of the rest could block past it).
WriteEnd write_text(int fd, const std::string &text) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::size_t chunk = regular ? std::size_t{1} << 20 : PIPE_BUF;
  for (std::size_t done = 0; done < text.size();) {
    if (const int sig = solve::interrupt_signal(); sig != 0) return {0, sig};
    if (!regular) {
      pollfd p = {fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) return {errno, 0};
      if (r <= 0) continue;
    }
    const ssize_t w = ::write(fd, text.data() + done, std::min(chunk, text.size() - done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return {errno, 0};
    if (w == 0) return {EIO, 0};
    done += static_cast<std::size_t>(w);
  }
  return {};
}

int interrupted(const char *program, int sig, const Options &o) {
  message(program, solve::interrupted_by(sig) + " while writing the output: the output is incomplete" +
                       (o.checkpoint ? "; the checkpoint " + *o.checkpoint +
                                           " is complete and the same command writes it again"
                                     : std::string()));
  return solve::status(solve::exit_for(sig));
}

int write_failed(const char *program, const Options &o, int err) {
  message(program, "cannot write the output" + (o.output ? " to " + solve::quote_token(*o.output) : "") +
                       ": " + std::strerror(err));
  return kWriteFailed;
}

std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// -o: a new file beside the name, written, synced and renamed over it.
int write_output_file(const char *program, const std::string &text, const Options &o) {
  const std::string &path = *o.output;
  const std::size_t slash = path.rfind('/');
  const std::string dir = directory_of(path);
  const std::string tmp = dir + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".new." +
                          std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return write_failed(program, o, errno);
  WriteEnd end = write_text(fd, text);
  if (end.err == 0 && end.signal == 0 && ::fsync(fd) != 0) end.err = errno;
  if (::close(fd) != 0 && end.err == 0) end.err = errno;
  if (end.err == 0 && end.signal == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) end.err = errno;
  if (end.err != 0 || end.signal != 0) {
    ::unlink(tmp.c_str());
    return end.signal != 0 ? interrupted(program, end.signal, o) : write_failed(program, o, end.err);
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);  // the new name durable too; some filesystems refuse, which is harmless
    ::close(dfd);
  }
  return 0;
}

}  // namespace

void start_program(const char *program) {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // The lowest free descriptor: fd itself.
      if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::_Exit(kWriteFailed);
    }
  g_oom_length = static_cast<std::size_t>(
      std::snprintf(g_oom_message, sizeof g_oom_message,
                    "%s: out of memory: the run needs more memory than this process may use (see "
                    "--plan); a checkpoint, if any, keeps the work done so far\n",
                    program));
  g_oom_length = std::min(g_oom_length, sizeof g_oom_message - 1);
  std::set_new_handler([] { out_of_memory(); });
  mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free);
  static const cookie_io_functions_t kLibraryOut = {nullptr, library_line_write, nullptr, nullptr};
  if (FILE *f = fopencookie(nullptr, "w", kLibraryOut)) stdout = f;
}

void out_of_memory() {
  // Threads may run out together: the first says it and ends the process,
  // the others wait for that end.
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (said.test_and_set())
    for (;;) ::pause();
  write_all_raw(2, g_oom_message, g_oom_length);
  ::_exit(solve::status(Exit::OutOfMemory));
}

void message(const char *program, const std::string &msg) {
  const std::string line = std::string(program) + ": " + escaped(msg) + "\n";
  std::fputs(line.c_str(), stderr);
}

int bad_input(const char *program, const std::string &msg) {
  message(program, msg + " (see " + program + " --help)");
  return kBadInput;
}

int bad_file(const char *program, const std::string &msg) {
  message(program, msg);
  return kBadInput;
}

int refuse(const char *program, const std::string &msg, Exit code) {
  if (code == Exit::BadInput) return bad_input(program, msg);
  message(program, msg);
  return solve::status(code);
}

namespace {

// Whether a and b name one file: the same inode where both exist, else the
// same name in the same (resolved) directory, so that a file yet to be made
// is caught too.
bool same_file(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  const bool has_a = ::stat(a.c_str(), &sa) == 0, has_b = ::stat(b.c_str(), &sb) == 0;
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (has_a || has_b) return false;
  const auto base = [](const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  if (base(a) != base(b)) return false;
  char *da = ::realpath(directory_of(a).c_str(), nullptr);
  char *db = ::realpath(directory_of(b).c_str(), nullptr);
  const bool same = da != nullptr && db != nullptr && std::strcmp(da, db) == 0;
  std::free(da);
  std::free(db);
  return same;
}

// A file that the run would write over another it reads or writes: refused
// before any work, both left as they are.
int check_distinct_files(const char *program, const Options &o) {
  const std::optional<std::string> input = o.file && *o.file != "-" ? o.file : std::nullopt;
  const struct {
    const std::optional<std::string> &a, &b;
    const char *what;
  } pairs[] = {
      {o.output, o.checkpoint, "the checkpoint"},
      {o.output, input, "the input file"},
      {o.checkpoint, input, "the input file"},
  };
  for (const auto &[a, b, what] : pairs) {
    if (!a || !b || !same_file(*a, *b)) continue;
    const char *flag = &a == &o.output ? "-o " : "--checkpoint ";
    return bad_input(program, flag + solve::quote_token(*a) + " names " + what + ": give it a file of its own");
  }
  return 0;
}

}  // namespace

int check_output(const char *program, const Options &o) {
  if (const int st = check_distinct_files(program, o); st != 0) return st;
  if (!o.output) return 0;
  struct stat st {};
  if (::stat(o.output->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return bad_file(program, "-o " + solve::quote_token(*o.output) + " is not a regular file");
  if (::access(directory_of(*o.output).c_str(), W_OK | X_OK) != 0) return write_failed(program, o, errno);
  return 0;
}

int emit(const char *program, const std::string &text, const Options &o) {
  if (o.output) return write_output_file(program, text, o);
  const WriteEnd end = write_text(1, text);
  const int closed = ::close(1) == 0 ? 0 : errno;
  if (end.signal != 0) return interrupted(program, end.signal, o);
  if (end.err != 0 || closed != 0) return write_failed(program, o, end.err != 0 ? end.err : closed);
  return 0;
}

int finish(const char *program, const solve::Job &job, const Options &o, const solve::Solution &sol) {
  if (o.verbose) std::fputs(phases(program, job, sol).c_str(), stderr);
  if (const int st = emit(program, solve::render(job, sol, o.render), o); st != 0) return st;
  if (!sol.certificate.agree()) {
    std::fprintf(
        stderr,
        "%s: the %s failed: the result and the determinant differ at the check point (a library bug)\n",
        program, job.mode().check_name());
    return kDisagree;
  }
  return 0;
}

}  // namespace moddet::cli
