// moddet: the determinant of a symmetric Toeplitz matrix with integer entries
// and up to two symbols, over the integers or modulo a prime, through the
// library's public functions. Options, then the job, then solve, then render.
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "longrun.hpp"
#include "output.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/run/solve.hpp"

namespace {

int run(int argc, char **argv) {
  using namespace moddet;
  constexpr const char *program = "moddet";
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  const solve::Result<cli::Options> parsed = cli::parse_args(args, cli::stdin_is_data());
  if (!parsed) return cli::bad_input(program, parsed.error());
  const cli::Options &o = *parsed;
  if (o.help) return cli::emit(program, cli::usage(program), o);
  if (o.version) return cli::emit(program, cli::version(), o);
  if (const int st = cli::check_output(program, o); st != 0) return st;

  const solve::Result<std::string> text = cli::input_text(o);
  if (!text) return cli::bad_file(program, text.error());
  solve::install_interrupt_handlers();  // planning a huge entry takes a while
  const solve::Result<solve::Job> job = cli::make_job(o, *text);
  if (!job) return cli::refuse(program, job.error(), job.code());

  const int threads = cli::thread_count(o);
  if (o.plan) return cli::emit(program, cli::plan_report(*job, o, threads, 1, program), o);
  solve::LocalThreads executor(threads);
  const solve::Result<solve::Solution> sol = cli::run(*job, o, executor, program);
  if (!sol) return solve::status(sol.code());
  return cli::finish(program, *job, o, *sol);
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
