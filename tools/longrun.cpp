#include "longrun.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "memory.hpp"
#include "output.hpp"
#include "solve/run/checkpoint.hpp"
#include "solve/run/support_file.hpp"
#include "solve/output/estimate.hpp"
#include "solve/families/dense.hpp"
#include "solve/families/families.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/output/progress.hpp"

namespace moddet::cli {

namespace {

using solve::Exit;

constexpr double kWarnSeconds = 180;  // a terminal hears of a longer run before it starts
constexpr int kMaxCalibrationThreads = 256;  // enough to oversubscribe any machine's CPUs

// Notes on stderr, each line starting with the program's name.
struct Notes {
  const char *program;
  void operator()(const std::string &s) const { message(program, s); }
};

// A warning when the plan's memory exceeds what this process may use.
void warn_if_short_of_memory(const solve::Job &job, int threads, bool checkpoint, const Notes &note) {
  const solve::Footprint f =
      solve::memory_needed(job, threads, solve::open_primes_for(job.plan, threads), checkpoint);
  if (const std::optional<std::string> w = memory_warning(f.total(), available_memory())) note(*w);
}

// The family that --matrix chooses (parse_args checked the name).
const solve::Family &family_of(const Options &o) {
  const solve::Family *f = o.matrix.empty() ? nullptr : solve::find_family(o.matrix);
  return f != nullptr ? *f : solve::families().front();
}

// The estimate on a terminal when a rough count says the run may be long; the
// calibration costs a few tens of milliseconds, so short runs skip it.
void warn_if_long(const solve::Job &job, int threads, const Notes &note) {
  const solve::Plan &plan = job.plan;
  if (solve::estimated_seconds(plan, threads, solve::rough_timing(job)) < kWarnSeconds / 4) return;
  const double secs = solve::estimated_seconds(plan, threads, solve::time_run(job, solve::time_evaluation(job)));
  if (secs < kWarnSeconds) return;
  note("this run needs about " + solve::clock_text(secs) + " on " + std::to_string(threads) +
       (threads == 1 ? " thread" : " threads") + " (see --plan; --checkpoint FILE makes it resumable)");
}

// This process's address space now, in bytes (0 where it cannot be read).
solve::u64 address_space() {
  unsigned long long pages = 0;
  if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<solve::u64>(pages) * static_cast<solve::u64>(::sysconf(_SC_PAGESIZE));
}

// As many threads as the memory this process may use holds beside what it
// has, each with its work space, its stack and its malloc arena (reserved
// address space, which an address-space limit counts): a plan under a memory
// limit times fewer threads at once rather than running out of memory.
int calibration_threads(const solve::Job &job, int threads) {
  constexpr solve::u64 kStackBytes = solve::u64{8} << 20;   // glibc's default
  constexpr solve::u64 kArenaBytes = solve::u64{64} << 20;  // a thread's first heap
  const std::optional<solve::u64> available = available_memory();
  if (!available) return threads;
  const solve::u64 used = std::max(solve::memory_needed(job, 1, 1).process, address_space());
  const solve::u64 per_thread = job.pr().work_words() * 8 + kStackBytes + kArenaBytes;
  const solve::u64 room = *available > used ? *available - used : 0;
  return static_cast<int>(std::clamp<solve::u64>(room / per_thread, 1, static_cast<solve::u64>(std::max(1, threads))));
}

double process_cpu_seconds() {
  timespec ts {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The evaluation timed on threads threads at once (fewer when a thread cannot
// start) for at least 200 ms, as the run's workers will share the caches,
// the cores and the machine: the median seconds per evaluation (its cost when
// it runs) and, in load.share, the CPUs the threads got (the process's CPU
// time over the wall time).
double calibrate(const solve::Job &job, int threads, solve::MachineLoad &load) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> each(static_cast<std::size_t>(std::max(1, threads)));
  const Clock::time_point begin = Clock::now(), deadline = begin + std::chrono::milliseconds(200);
  const double cpu_begin = process_cpu_seconds();
  // A thread that finds no memory stops timing: the others' timings stand.
  auto time_until_deadline = [&](std::size_t t) {
    try {
      do each[t].push_back(solve::time_evaluation(job));
      while (Clock::now() < deadline);
    } catch (const std::bad_alloc &) {
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < each.size(); ++t) {
    try {
      pool.emplace_back(time_until_deadline, t);
    } catch (const std::system_error &) {
      each.resize(t);
      break;
    }
  }
  time_until_deadline(0);
  for (std::thread &th : pool) th.join();
  const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  load.share = std::clamp((process_cpu_seconds() - cpu_begin) / wall, 1e-3, static_cast<double>(each.size()));
  std::vector<double> all;
  for (const std::vector<double> &v : each) all.insert(all.end(), v.begin(), v.end());
  if (all.empty()) all.push_back(solve::time_evaluation(job));
  std::nth_element(all.begin(), all.begin() + static_cast<long>(all.size() / 2), all.end());
  return all[all.size() / 2];
}

}  // namespace

int thread_count(const Options &o) { return o.threads > 0 ? o.threads : solve::available_cpus(); }

solve::Result<std::string> input_text(const Options &o) {
  if (o.file) return read_input(*o.file);
  return o.vector.value_or(family_of(o).example);
}

namespace {

solve::Result<std::shared_ptr<const solve::Problem>> charpoly_or_parse(const Options &o, std::string_view text) {
  using R = solve::Result<std::shared_ptr<const solve::Problem>>;
  if (!o.charpoly) return family_of(o).parse(text, o.minors);
  if (std::string_view(family_of(o).name) != "dense") return R::fail("--charpoly takes --matrix dense");
  if (o.minors) return R::fail("--charpoly and --minors exclude each other");
  solve::Result<solve::Dense> d = solve::parse_dense_charpoly(text);
  if (!d) return R::fail(d.error(), d.code());
  return std::shared_ptr<const solve::Problem>(std::make_shared<solve::Dense>(std::move(*d)));
}

}  // namespace

solve::Result<solve::Job> make_job(const Options &o, std::string_view text) {
  using R = solve::Result<solve::Job>;
  // Reading and planning stop early on a signal: what they made is not the problem's.
  const auto interrupted = [](const char *while_doing) -> std::optional<R> {
    const int sig = solve::interrupt_signal();
    if (sig == 0) return std::nullopt;
    return R::fail(solve::interrupted_by(sig) + " while " + while_doing + ": nothing done", solve::exit_for(sig));
  };
  solve::Result<std::shared_ptr<const solve::Problem>> pr = charpoly_or_parse(o, text);
  if (auto stop = interrupted("reading the input")) return std::move(*stop);
  if (!pr) return R::fail(pr.error(), pr.code());
  if (o.render.format == solve::Format::Bfile && !(*pr)->variables().empty())
    return R::fail("--format bfile lists integers: the input has the symbol " + (*pr)->variables()[0].name);
  if (o.early && o.settings.mode.is_modular()) return R::fail(solve::kEarlyWithModulus);
  solve::Settings settings = o.settings;
  // Test hook: the sparse support's prime, tiny to make the certificate refuse.
  if (const char *v = std::getenv("MODDET_TEST_DISCOVERY_PRIME")) settings.discovery_prime = std::strtoull(v, nullptr, 10);
  std::optional<solve::SupportFile> support;
  if (o.checkpoint) support.emplace(*o.checkpoint + ".support");
  const solve::Discovery discovery{thread_count(o), support ? &*support : nullptr};
  R job = solve::make_job(std::move(*pr), settings, discovery);
  if (auto stop = interrupted("planning")) return std::move(*stop);
  return job;
}

std::string plan_report(const solve::Job &job, const Options &o, int threads, int ranks,
                        const char *program) {
  warn_if_short_of_memory(job, threads, o.checkpoint.has_value(), Notes{program});
  // Over MPI the threads are on several machines: the plain calibration.
  const bool one_machine = ranks == 1;
  solve::MachineLoad load{.average = solve::load_average(), .cpus = solve::available_cpus()};
  const int timed = std::min({threads, kMaxCalibrationThreads, calibration_threads(job, threads)});
  const double seconds = one_machine ? calibrate(job, timed, load) : solve::time_evaluation(job);
  // Fewer threads timed than run: each of the others gets as much.
  if (one_machine && timed < threads)
    load.share = std::min(load.share * threads / timed, static_cast<double>(std::min(threads, load.cpus)));
  // At least the threads' fair share of the CPUs among the runnable threads:
  // 200 ms on a loaded machine can catch the scheduler's worst moment.
  if (one_machine) {
    const double fair = threads * static_cast<double>(load.cpus) / std::max<double>(load.cpus, load.average + threads);
    load.share = std::max(load.share, std::min(fair, static_cast<double>(std::min(threads, load.cpus))));
  }
  return solve::describe_plan(job, threads, solve::open_primes_for(job.plan, threads),
                              solve::time_run(job, seconds),
                              o.checkpoint.has_value(), ranks, one_machine ? &load : nullptr);
}

solve::Result<solve::Solution> run(const solve::Job &job, const Options &o, solve::Executor &executor,
                                   const char *program) {
  using R = solve::Result<solve::Solution>;
  const Notes note{program};
  solve::install_interrupt_handlers();
  const bool terminal = solve::is_terminal(2);
  std::unique_ptr<solve::FileCheckpoint> store;
  if (o.checkpoint) {
    solve::Result<std::unique_ptr<solve::FileCheckpoint>> c = solve::FileCheckpoint::open(*o.checkpoint, job);
    if (!c) {
      note(c.error());
      return R::fail(c.error(), c.code());
    }
    store = std::move(*c);
    for (const std::string &n : store->notes()) note(n);
    if (store->started_empty() && !o.quiet) note("checkpoint " + *o.checkpoint + " was empty: starting a new record");
    if (const solve::i64 have = store->units_on_record(); have > 0 && !o.quiet)
      note("checkpoint " + *o.checkpoint + ": resuming with " + std::to_string(have) + " of " +
           std::to_string(job.plan.unit_count()) + " units on record");
  }
  warn_if_short_of_memory(job, thread_count(o), store != nullptr, note);
  if (terminal && !o.quiet) warn_if_long(job, thread_count(o), note);

  std::unique_ptr<solve::ProgressLine> line;
  if (!o.quiet && (o.progress || terminal))
    line = std::make_unique<solve::ProgressLine>(2, terminal, program);
  solve::RunHooks hooks;
  hooks.store = store.get();
  hooks.poll = [&](const solve::Tally &t) {
    if (store) {
      store->sync_if_due();
      if (store->error()) return false;
    }
    if (solve::interrupt_signal() != 0) return false;
    if (line) line->update(t);
    return true;
  };
  R sol = R::fail("not started", Exit::Interrupt);
  if (solve::interrupt_signal() == 0) sol = solve::solve(job, executor, hooks);
  if (line) line->clear();
  if (store) store->flush();

  if (store && store->error()) {
    note(*store->error());
    return R::fail(*store->error(), Exit::Checkpoint);
  }
  if (const int sig = solve::interrupt_signal(); sig != 0) {
    const std::string why = solve::interrupted_by(sig);
    note(why + (store ? ": " + store->kept()
                      : ": nothing saved (with --checkpoint FILE an interrupted run resumes)"));
    return R::fail(why, solve::exit_for(sig));
  }
  if (!sol) {
    note("the run stopped before its end");  // no hook asks for that otherwise
    return R::fail("the run stopped before its end", Exit::Disagree);
  }
  return sol;
}

}  // namespace moddet::cli
