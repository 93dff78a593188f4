// moddet-mpi: moddet's job over MPI ranks. `mpirun -np N moddet-mpi ARGS`
// prints byte for byte what `moddet ARGS` prints. Every rank reads the same
// arguments; rank 0 alone reads the input, reports errors and prints, and
// runs the coordinator; every rank evaluates units on its threads.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "job_script.hpp"
#include "longrun.hpp"
#include "output.hpp"
#include "protocol.hpp"
#include "ranks.hpp"
#include "solve/run/checkpoint.hpp"
#include "solve/output/estimate.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/run/solve.hpp"

namespace {

using namespace moddet;

constexpr const char *kProgram = "moddet-mpi";

int bad_input(const std::string &msg) { return cli::bad_input(kProgram, msg); }
int emit(const std::string &text, const cli::Options &o) { return cli::emit(kProgram, text, o); }

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int world_size() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

// Rank 0's input text to every rank: standard input and a file that only
// rank 0's machine sees work as well as the argument.
std::string share_text(std::string text) {
  unsigned long long n = text.size();
  MPI_Bcast(&n, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
  text.resize(n);
  MPI_Bcast(text.data(), static_cast<int>(n), MPI_CHAR, 0, MPI_COMM_WORLD);
  return text;
}

// Whether every rank made the same job, by its run hash: the ranks exchange
// units by id.
bool ranks_agree(const solve::Job &job) {
  const solve::RunHash h = solve::run_hash(job);
  unsigned long long mine[2] = {h.lo, h.hi}, lo[2] = {0, 0}, hi[2] = {0, 0};
  MPI_Allreduce(mine, lo, 2, MPI_UNSIGNED_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(mine, hi, 2, MPI_UNSIGNED_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
  return lo[0] == hi[0] && lo[1] == hi[1];
}

// Every rank's worker threads together. Collective.
int threads_on_all_ranks(int threads) {
  int all = 0;
  MPI_Allreduce(&threads, &all, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// Test builds only: the number of units after which rank 1 kills itself, or -1.
long crash_after(int rank) {
#ifdef MODDET_MPI_FAULTS
  const char *v = std::getenv("MODDET_MPI_TEST_CRASH_AFTER");
  return rank == 1 && v != nullptr ? std::strtol(v, nullptr, 10) : -1;
#else
  (void)rank;
  return -1;
#endif
}

// --plan's lines for a job script, for rank 0's threads on every rank.
std::string job_request(const solve::Job &job, const cli::Options &o) {
  const int threads = cli::thread_count(o), ranks = world_size();
  const int open = solve::open_primes_for(job.plan, ranks * mpi::max_in_hand(threads));
  return mpi::job_script_report(job, ranks, threads, open, o.checkpoint.has_value(), solve::time_evaluation(job));
}

int run(const std::vector<std::string_view> &args) {
  const int rank = world_rank();
  const bool root = rank == 0;
  const solve::Result<cli::Options> parsed = cli::parse_args(args);
  std::string text;
  int verdict = -1;
  if (root) {
    if (!parsed) {
      verdict = bad_input(parsed.error());
    } else if (parsed->help) {
      verdict = emit(cli::usage(kProgram), *parsed);
    } else if (parsed->version) {
      verdict = emit(cli::version(), *parsed);
    } else if (const int st = cli::check_output(kProgram, *parsed); st != 0) {
      verdict = st;
    } else if (solve::Result<std::string> read = cli::input_text(*parsed)) {
      text = std::move(*read);
    } else {
      verdict = cli::bad_file(kProgram, read.error());
    }
  }
  if ((verdict = mpi::share_verdict(verdict)) >= 0) return root ? verdict : 0;
  if (!parsed) mpi::fail("a rank read the arguments otherwise than rank 0");
  const cli::Options &o = *parsed;

  // Every rank makes the job from the same text; rank 0 reports what is wrong.
  text = share_text(std::move(text));
  // Planning a huge entry takes a while. Under Slurm a job at its time limit
  // gets SIGTERM twice.
  if (root) solve::let_sigterm_repeat();
  const solve::Result<solve::Job> job = cli::make_job(o, text);
  const int threads = cli::thread_count(o);
  const int all_threads = threads_on_all_ranks(threads);
  if (root) {
    if (!job)
      verdict = cli::refuse(kProgram, job.error(), job.code());
    else if (o.plan)
      verdict = emit(cli::plan_report(*job, o, all_threads, world_size(), kProgram) + job_request(*job, o), o);
  }
  if ((verdict = mpi::share_verdict(verdict)) >= 0) return root ? verdict : 0;
  if (!job) mpi::fail("a rank read the problem otherwise than rank 0");
  if (!ranks_agree(*job))
    mpi::fail("the ranks made different plans: run the same program and arguments on every rank");
  const double setup_ms = mpi::ms_since_init();
  if (!root) {
    // Rank 0 may stop before the run starts (its checkpoint, a signal).
    if (mpi::share_verdict(-1) >= 0) return 0;
    mpi::open_primes_on_all_ranks(job->plan, threads);
    mpi::threads_beside_rank0(threads);
    mpi::run_worker_rank(*job, threads, crash_after(rank), setup_ms);
    return 0;
  }

  // Rank 0 runs as moddet does (checkpoint, progress, signals), with the
  // coordinator serving every rank.
  mpi::RankExecutor executor(threads, o.verbose, setup_ms);
  const solve::Result<solve::Solution> sol = cli::run(*job, o, executor, kProgram);
  if (!executor.started()) mpi::share_verdict(std::max(1, solve::status(sol.code())));
  if (executor.ranks_running()) {
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, solve::status(sol.code()));  // the message is out; stop the ranks still running
  }
  if (!sol) return solve::status(sol.code());
  return cli::finish(kProgram, *job, o, *sol);
}

}  // namespace

int main(int argc, char **argv) {
  cli::start_program(kProgram);
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  mpi::ms_since_init();  // the origin of the phases --verbose reports
  if (provided < MPI_THREAD_FUNNELED) mpi::fail("this MPI library does not allow threads");
  // Failed calls come back as errors, so that rank 0 can say what it saved.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  int status = 0;
  try {
    status = run(args);
  } catch (const std::bad_alloc &) {
    cli::out_of_memory();
  }
  mpi::sleeping_barrier();
  MPI_Finalize();
  return status;
}
