// moddet-mpi: moddet's job over MPI ranks. `mpirun -np N moddet-mpi ARGS`
// prints byte for byte what `moddet ARGS` prints. Every rank reads the same
// arguments; rank 0 alone reads the input, reports errors and prints, and
// runs the coordinator; every rank evaluates units on its threads.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "longrun.hpp"
#include "output.hpp"
#include "protocol.hpp"
#include "ranks.hpp"
#include "solve/checkpoint.hpp"
#include "solve/solve.hpp"

namespace {

using namespace moddet;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

constexpr const char *kProgram = "moddet-mpi";
int bad_input(const std::string &msg) { return cli::bad_input(kProgram, msg); }
int emit(const std::string &text, const cli::Options &o) { return cli::emit(kProgram, text, o); }

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

// Rank 0's verdict after its checks, for every rank: -1 go on, else the exit
// status (rank 0 has printed whatever goes with it).
int share_verdict(int verdict) {
  MPI_Bcast(&verdict, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return verdict;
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

// A fingerprint of everything the ranks must agree on to exchange units by id.
unsigned long long plan_digest(const solve::Plan &plan) {
  unsigned long long h = 1469598103934665603ull;
  auto mix = [&](unsigned long long v) { h = (h ^ v) * 1099511628211ull; };
  mix(static_cast<unsigned long long>(plan.unit_count()));
  mix(static_cast<unsigned long long>(plan.unit_size));
  mix(plan.evals.size());
  for (solve::u64 p : plan.primes) mix(p);
  for (solve::u64 x : plan.points) mix(x);
  return h;
}

bool ranks_agree(const solve::Plan &plan) {
  const unsigned long long mine = plan_digest(plan);
  unsigned long long lo = 0, hi = 0;
  MPI_Allreduce(&mine, &lo, 1, MPI_UNSIGNED_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&mine, &hi, 1, MPI_UNSIGNED_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi;
}

// Enough primes open that every rank's threads, and the units they keep in
// hand, have work while the oldest prime finishes. Collective.
int open_primes_on_all_ranks(const solve::Plan &plan, int threads) {
  const int mine = threads + mpi::prefetch_for(threads);
  int slots = 0;
  MPI_Allreduce(&mine, &slots, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return solve::open_primes_for(plan, slots);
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

// A rank died or the network failed: says what the checkpoint keeps, then
// stops every rank.
[[noreturn]] void link_failed(const std::string &why, solve::UnitStore *store, const solve::Plan &plan) {
  std::string msg = "a rank failed (" + why + ")";
  if (auto *file = dynamic_cast<solve::FileCheckpoint *>(store)) {
    file->flush();
    msg += "; " + std::to_string(file->units_on_record()) + " of " + std::to_string(plan.unit_count()) +
           " units are saved in " + file->path() + "; run the same command again to resume";
  } else {
    msg += "; nothing saved (with --checkpoint FILE a failed run resumes)";
  }
  mpi::fail(msg.c_str());
}

// Rank 0's part of the run, in the place of solve::solve: the coordinator
// serves every rank; nullopt when hooks.poll stopped it.
std::optional<solve::Solution> solve_on_ranks(const mpi::Job &job, double plan_ms,
                                              const solve::RunHooks &hooks, bool &ranks_running) {
  solve::Solution sol;
  sol.plan = job.plan;
  sol.timings.plan = plan_ms;
  const int open = open_primes_on_all_ranks(job.plan, job.threads);
  solve::Coordinator coordinator(job.pr, job.s, job.plan, hooks.store, open);
  auto t0 = Clock::now();
  const mpi::Rank0End end = mpi::run_rank0(job, coordinator, open, hooks.poll, hooks.poll_ms);
  if (end.kind == mpi::Rank0End::LinkFailed) link_failed(end.why, hooks.store, job.plan);
  ranks_running = end.ranks_running;
  if (!coordinator.complete()) return std::nullopt;
  const double total = ms_since(t0);
  sol.result = coordinator.result();
  sol.timings.reconstruct = sol.result.reconstruct_ms;
  sol.timings.evaluate = std::max(0.0, total - sol.result.reconstruct_ms);
  t0 = Clock::now();
  sol.certificate = solve::certify(job.pr, job.s, job.plan, sol.result);
  sol.timings.certify = ms_since(t0);
  return sol;
}

int run(const std::vector<std::string_view> &args) {
  const int rank = world_rank();
  const bool root = rank == 0;
  const cli::Result<cli::Options> parsed = cli::parse_args(args);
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
    } else {
      text = parsed->vector.value_or(solve::kExample);
      if (parsed->file) {
        cli::Result<std::string> read = cli::read_input(*parsed->file);
        if (read)
          text = std::move(*read);
        else
          verdict = bad_input(read.error());
      }
    }
  }
  if ((verdict = share_verdict(verdict)) >= 0) return root ? verdict : 0;
  if (!parsed) mpi::fail("a rank read the arguments otherwise than rank 0");
  const cli::Options &o = *parsed;

  text = share_text(std::move(text));
  const solve::Parsed<solve::Problem> pr = solve::parse_problem(text);
  std::optional<std::string> why;
  if (root) {
    if (!pr)
      verdict = bad_input(pr.error);
    else if ((why = solve::check_settings(*pr.value, o.settings)))
      verdict = bad_input(*why);
    else if (o.plan)
      verdict = emit(cli::plan_report(*pr.value, o), o);  // rank 0's threads
  }
  if ((verdict = share_verdict(verdict)) >= 0) return root ? verdict : 0;
  if (!pr || solve::check_settings(*pr.value, o.settings))
    mpi::fail("a rank read the problem otherwise than rank 0");

  const auto t0 = Clock::now();
  const solve::Plan plan = solve::make_plan(*pr.value, o.settings);
  const double plan_ms = ms_since(t0);
  if (!ranks_agree(plan))
    mpi::fail("the ranks made different plans: run the same program and arguments on every rank");
  const mpi::Job job{*pr.value, o.settings, plan, cli::thread_count(o)};
  if (!root) {
    // Rank 0 may stop before the run starts (its checkpoint, a signal).
    if (share_verdict(-1) >= 0) return 0;
    open_primes_on_all_ranks(plan, job.threads);
    mpi::run_worker_rank(job, crash_after(rank));
    return 0;
  }

  // Rank 0 runs as moddet does (checkpoint, progress, signals), with the
  // coordinator serving every rank in the place of solve::solve.
  bool started = false, ranks_running = false;
  const cli::Solver on_ranks = [&](const solve::Problem &, const solve::Settings &,
                                   const solve::RunHooks &hooks) {
    started = true;
    share_verdict(-1);
    return solve_on_ranks(job, plan_ms, hooks, ranks_running);
  };
  const cli::RunOutcome outcome = cli::run(*pr.value, o, on_ranks, kProgram);
  if (!started) share_verdict(std::max(1, outcome.status));
  if (ranks_running) {
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, outcome.status);  // the message is out; stop the ranks still running
  }
  if (!outcome.sol) return outcome.status;
  return cli::finish(kProgram, *pr.value, o, *outcome.sol);
}

}  // namespace

int main(int argc, char **argv) {
  cli::start_program(kProgram);
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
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
