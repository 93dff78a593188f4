// Evaluation on threads against one thread: the coordinator and its worker
// pool over an integer plan cut to a few primes, orders 128 and 256 with u and
// w at positions 2 and 3; and the same run with a checkpoint beside none.
// threads.sh runs it and prints speed-ups, efficiency and the machine's load.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "solve/run/checkpoint.hpp"
#include "solve/output/estimate.hpp"
#include "solve/run/schedule.hpp"
#include "solve/run/solve.hpp"
#include "solve/families/symmetric_toeplitz.hpp"

namespace {

using namespace moddet::solve;

using Case = Job;
using Clock = std::chrono::steady_clock;

// Small random entries, u and w at positions 2 and 3; enough primes for a
// few hundred units, so that every thread count sees the same work.
const Case &get_case(int m) {
  static std::map<int, Case> cases;
  auto it = cases.find(m);
  if (it != cases.end()) return it->second;
  std::mt19937_64 rng(0x7e57 + static_cast<unsigned>(m));
  std::string text;
  for (int k = 1; k <= m; ++k) {
    if (k > 1) text += ',';
    text += k == 2 ? "u" : k == 3 ? "w" : std::to_string(static_cast<int>(rng() % 19) - 9);
  }
  Case c = *make_job(std::make_shared<SymmetricToeplitz>(*parse_symmetric_toeplitz(text)), Settings{});
  c.plan.primes.resize(std::min<std::size_t>(c.plan.primes.size(), m <= 128 ? 8 : 3));
  return cases.emplace(m, std::move(c)).first->second;
}

int threads_of(const benchmark::State &st) {
  return st.range(1) > 0 ? static_cast<int>(st.range(1)) : available_cpus();
}

void run_once(const Case &c, int threads, UnitStore *store) {
  Coordinator co(c, store, open_primes_for(c.plan, threads));
  run_workers(c, co, threads);
  if (!co.complete()) std::abort();
}

void count(benchmark::State &st, const Case &c, int threads) {
  const double evals = static_cast<double>(c.plan.evaluations()) * static_cast<double>(c.plan.primes.size());
  st.counters["evals/s"] = benchmark::Counter(evals, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["threads"] = threads;
  st.counters["units"] = static_cast<double>(c.plan.unit_count());
}

// The same problems modulo one prime: every thread on one prime's units, then
// on the pieces of its interpolation. idle_% is the workers' time waiting for
// work over threads x wall time: what the schedule leaves idle, which the
// machine's other load does not inflate (a thread it preempts is not waiting).
const Case &one_prime_case(int m) {
  static std::map<int, Case> cases;
  auto it = cases.find(m);
  if (it != cases.end()) return it->second;
  const Case &z = get_case(m);
  Settings s;
  s.mode = *Mode::modular(u64{4611686018427387847});
  Case c = *make_job(z.problem, s);
  return cases.emplace(m, std::move(c)).first->second;
}

void BM_one_prime(benchmark::State &st) {
  const Case &c = one_prime_case(static_cast<int>(st.range(0)));
  const int threads = threads_of(st);
  double idle = 0, rec = 0, wall = 0;
  for (auto _ : st) {
    const Clock::time_point t0 = Clock::now();
    Coordinator co(c, nullptr, 1);
    run_workers(c, co, threads);
    if (!co.complete()) std::abort();
    wall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const Reconstruction r = co.result();
    idle += r.idle_ms;
    rec += r.reconstruct_ms;
  }
  count(st, c, threads);
  st.counters["idle_%"] = 100 * idle / (threads * wall);
  st.counters["interp_thread_ms"] = rec / static_cast<double>(st.iterations());
}

void BM_evaluate(benchmark::State &st) {
  const Case &c = get_case(static_cast<int>(st.range(0)));
  const int threads = threads_of(st);
  for (auto _ : st) run_once(c, threads, nullptr);
  count(st, c, threads);
}

// The checkpoint with the wall time its callers spend in it: the share of the
// threads' time it takes, which the load of a shared machine cannot drown as it
// drowns a difference of two run times.
class TimedStore final : public UnitStore {
 public:
  explicit TimedStore(UnitStore &inner) : inner_(inner) {}
  bool load(const Unit &u, std::span<u64> values) override {
    const Clock::time_point t0 = Clock::now();
    const bool got = inner_.load(u, values);
    add(t0);
    return got;
  }
  void save(const Unit &u, std::span<const u64> values) override {
    const Clock::time_point t0 = Clock::now();
    inner_.save(u, values);
    add(t0);
  }
  std::string kept() const override { return inner_.kept(); }
  void add(Clock::time_point t0) {
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  }
  std::atomic<long long> ns{0};

 private:
  UnitStore &inner_;
};

// Every unit saved to a fresh file, synced about once a second by a polling
// thread, as in a run.
void BM_checkpoint(benchmark::State &st) {
  const Case &c = get_case(static_cast<int>(st.range(0)));
  const int threads = threads_of(st);
  const std::string path = "/tmp/moddet_bench_checkpoint." + std::to_string(::getpid());
  double in_store = 0, total = 0, fixed = 0;  // seconds; the first two over every thread
  for (auto _ : st) {
    const Clock::time_point t0 = Clock::now();
    std::remove(path.c_str());
    Result<std::unique_ptr<FileCheckpoint>> o = FileCheckpoint::open(path, c);
    if (!o) {
      st.SkipWithError(o.error().c_str());
      return;
    }
    const Clock::time_point t1 = Clock::now();
    TimedStore timed(**o);
    // The program syncs on its polling thread, off the workers' path.
    std::atomic<bool> running{true};
    std::thread poller([&] {
      while (running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (*o)->sync_if_due();
      }
    });
    run_once(c, threads, &timed);
    const Clock::time_point t2 = Clock::now();
    running = false;
    poller.join();
    (*o)->flush();
    const Clock::time_point t3 = Clock::now();
    const auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // Opening and the last flush: a fixed cost of each run, apart.
    fixed += secs((t1 - t0) + (t3 - t2));
    in_store += static_cast<double>(timed.ns.load()) * 1e-9;
    total += threads * secs(t2 - t1);
  }
  std::remove(path.c_str());
  count(st, c, threads);
  st.counters["in_checkpoint_%"] = 100 * in_store / total;
  st.counters["open_flush_ms"] = 1e3 * fixed / static_cast<double>(st.iterations());
}

void thread_counts(benchmark::internal::Benchmark *b) {
  for (int m : {128, 256})
    for (int t : {1, 2, 4, 8, 0}) b->Args({m, t});  // 0: every CPU the process may use
}

BENCHMARK(BM_evaluate)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_one_prime)
    ->ArgsProduct({{128, 256, 400}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Beside the same runs without one: one thread (the plain cost of the appends
// and syncs), a few, and every CPU, where they are most crowded.
BENCHMARK(BM_checkpoint)
    ->Args({128, 1})
    ->Args({128, 0})
    ->Args({256, 4})
    ->Args({256, 8})
    ->Args({256, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    benchmark::AddCustomContext("load_average", buf);
  }
  benchmark::AddCustomContext("cpus_available", std::to_string(available_cpus()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
