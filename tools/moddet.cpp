// moddet: the determinant of a symmetric Toeplitz matrix with integer entries
// and up to two symbols, over the integers or modulo a prime, through the
// library's public functions. Options, then the job, then solve, then render.
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "longrun.hpp"
#include "output.hpp"
#include "solve/solve.hpp"

int main(int argc, char **argv) {
  using namespace moddet;
  constexpr const char *program = "moddet";
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const solve::Result<cli::Options> parsed = cli::parse_args(args);
  if (!parsed) return cli::bad_input(program, parsed.error());
  const cli::Options &o = *parsed;
  if (o.help) return cli::emit(program, cli::usage());
  if (o.version) return cli::emit(program, cli::version());

  const solve::Result<std::string> text = cli::input_text(o);
  if (!text) return cli::bad_input(program, text.error());
  const solve::Result<solve::Job> job = cli::make_job(o, *text);
  if (!job) return cli::bad_input(program, job.error());

  const int threads = cli::thread_count(o);
  if (o.plan) return cli::emit(program, cli::plan_report(*job, o, threads));
  solve::LocalThreads executor(threads);
  const solve::Result<solve::Solution> sol = cli::run(*job, o, executor, program);
  if (!sol) return solve::status(sol.code());
  return cli::finish(program, *job, o, *sol);
}
