// moddet: the determinant of a symmetric Toeplitz matrix with integer entries
// and up to two symbols, over the integers or modulo a prime, through the
// library's public functions. Options, then solve, then render.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "longrun.hpp"
#include "solve/solve.hpp"

namespace {

constexpr int kDisagree = 1, kBadInput = 2, kWriteFailed = 3;

int bad_input(const std::string &msg) {
  std::fprintf(stderr, "moddet: %s (see moddet --help)\n", msg.c_str());
  return kBadInput;
}

// Writes text to stdout and closes it; a failure anywhere is reported.
int emit(const std::string &text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int err = errno;
  if (std::fclose(stdout) != 0 || !ok) {
    std::fprintf(stderr, "moddet: cannot write the output: %s\n", std::strerror(ok ? errno : err));
    return kWriteFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace moddet;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const solve::Parsed<cli::Options> parsed = cli::parse_args(args);
  if (!parsed) return bad_input(parsed.error);
  const cli::Options &o = *parsed.value;
  if (o.help) return emit(cli::usage());
  if (o.version) return emit(cli::version());

  std::string text = o.vector.value_or(solve::kExample);
  if (o.file) {
    solve::Parsed<std::string> read = cli::read_input(*o.file);
    if (!read) return bad_input(read.error);
    text = std::move(*read.value);
  }
  const solve::Parsed<solve::Problem> pr = solve::parse_problem(text);
  if (!pr) return bad_input(pr.error);
  if (std::optional<std::string> why = solve::check_settings(*pr.value, o.settings)) return bad_input(*why);

  if (o.plan) return emit(cli::plan_report(*pr.value, o));
  const cli::RunOutcome run = cli::run(*pr.value, o);
  if (!run.sol) return run.status;
  const std::optional<solve::Solution> &sol = run.sol;
  if (o.verbose) std::fputs(cli::phases(*pr.value, *sol).c_str(), stderr);
  if (const int st = emit(solve::render(*pr.value, o.settings, *sol, o.render)); st != 0) return st;
  if (!sol->certificate.agree()) {
    std::fprintf(
        stderr,
        "moddet: %s failed: the result and the determinant differ at the check point (a library bug)\n",
        o.settings.prime ? "the self-check" : "the certificate");
    return kDisagree;
  }
  return 0;
}
