// Evaluation on threads against one thread: the coordinator and its worker
// pool over an integer plan cut to a few primes, orders 128 and 256 with u and
// w at positions 2 and 3; and the same run with a checkpoint beside none.
// threads.sh runs it and prints speed-ups, efficiency and the machine's load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "solve/checkpoint.hpp"
#include "solve/estimate.hpp"
#include "solve/schedule.hpp"
#include "solve/solve.hpp"

namespace {

using namespace moddet::solve;

struct Case {
  Problem pr;
  Settings s;
  Plan plan;
};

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
  Case c;
  c.pr = *parse_problem(text).value;
  c.plan = make_plan(c.pr, c.s);
  c.plan.primes.resize(std::min<std::size_t>(c.plan.primes.size(), m <= 128 ? 8 : 3));
  return cases.emplace(m, std::move(c)).first->second;
}

int threads_of(const benchmark::State &st) {
  return st.range(1) > 0 ? static_cast<int>(st.range(1)) : available_cpus();
}

void run_once(const Case &c, int threads, UnitStore *store) {
  Coordinator co(c.pr, c.s, c.plan, store, open_primes_for(c.plan, threads));
  run_workers(c.pr, c.s, c.plan, co, threads);
  if (!co.complete()) std::abort();
}

void count(benchmark::State &st, const Case &c, int threads) {
  const double evals = static_cast<double>(c.plan.evals.size() * c.plan.primes.size());
  st.counters["evals/s"] = benchmark::Counter(evals, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["threads"] = threads;
  st.counters["units"] = static_cast<double>(c.plan.unit_count());
}

void BM_evaluate(benchmark::State &st) {
  const Case &c = get_case(static_cast<int>(st.range(0)));
  const int threads = threads_of(st);
  for (auto _ : st) run_once(c, threads, nullptr);
  count(st, c, threads);
}

// Every unit saved to a fresh file, synced about once a second, as in a run.
void BM_checkpoint(benchmark::State &st) {
  const Case &c = get_case(static_cast<int>(st.range(0)));
  const int threads = threads_of(st);
  const std::string path = "/tmp/moddet_bench_checkpoint." + std::to_string(::getpid());
  for (auto _ : st) {
    std::remove(path.c_str());
    CheckpointOpen o = FileCheckpoint::open(path, c.pr, c.s, c.plan);
    if (!o.store) {
      st.SkipWithError(o.error.c_str());
      return;
    }
    run_once(c, threads, o.store.get());
    o.store->flush();
  }
  std::remove(path.c_str());
  count(st, c, threads);
}

void thread_counts(benchmark::internal::Benchmark *b) {
  for (int m : {128, 256})
    for (int t : {1, 2, 4, 8, 0}) b->Args({m, t});  // 0: every CPU the process may use
}

BENCHMARK(BM_evaluate)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_checkpoint)->Args({256, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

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
