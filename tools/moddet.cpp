// moddet: the determinant of a symmetric Toeplitz matrix with integer entries
// and up to two symbols, over the integers or modulo a prime, through the
// library's public functions. Options, then solve, then render.
#include <new>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "longrun.hpp"
#include "output.hpp"
#include "solve/solve.hpp"

namespace {

int run(int argc, char **argv) {
  using namespace moddet;
  constexpr const char *program = "moddet";
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const cli::Result<cli::Options> parsed = cli::parse_args(args);
  if (!parsed) return cli::bad_input(program, parsed.error());
  const cli::Options &o = *parsed;
  if (o.help) return cli::emit(program, cli::usage(program), o);
  if (o.version) return cli::emit(program, cli::version(), o);
  if (const int st = cli::check_output(program, o); st != 0) return st;

  std::string text = o.vector.value_or(solve::kExample);
  if (o.file) {
    cli::Result<std::string> read = cli::read_input(*o.file);
    if (!read) return cli::bad_input(program, read.error());
    text = std::move(*read);
  }
  const solve::Parsed<solve::Problem> pr = solve::parse_problem(text);
  if (!pr) return cli::bad_input(program, pr.error);
  if (std::optional<std::string> why = solve::check_settings(*pr.value, o.settings))
    return cli::bad_input(program, *why);

  if (o.plan) return cli::emit(program, cli::plan_report(*pr.value, o), o);
  const cli::RunOutcome run = cli::run(*pr.value, o);
  if (!run.sol) return run.status;
  return cli::finish(program, *pr.value, o, *run.sol);
}

}  // namespace

int main(int argc, char **argv) {
  moddet::cli::start_program("moddet");
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    moddet::cli::out_of_memory();
  } catch (const std::system_error &e) {
    // No memory for a thread's stack; anything else is a bug to see as it is.
    if (e.code() != std::errc::resource_unavailable_try_again) throw;
    moddet::cli::out_of_memory();
  }
}
