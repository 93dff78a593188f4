#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace moddet::cli {

int bad_input(const char *program, const std::string &msg) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", program, msg.c_str(), program);
  return kBadInput;
}

int emit(const char *program, const std::string &text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int err = errno;
  if (std::fclose(stdout) != 0 || !ok) {
    std::fprintf(stderr, "%s: cannot write the output: %s\n", program, std::strerror(ok ? errno : err));
    return kWriteFailed;
  }
  return 0;
}

int finish(const char *program, const solve::Job &job, const Options &o, const solve::Solution &sol) {
  if (o.verbose) std::fputs(phases(job, sol).c_str(), stderr);
  if (const int st = emit(program, solve::render(job, sol, o.render)); st != 0) return st;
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
