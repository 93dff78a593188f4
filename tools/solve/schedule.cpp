#include "schedule.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

#include "evaluate.hpp"

namespace moddet::solve {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A prime whose units are being evaluated, then its coefficients waiting to be folded.
struct OpenPrime {
  std::vector<u64> values;  // plan.evals.size() words, filled unit by unit
  i64 units_left = 0;
  bool interpolated = false;
};

}  // namespace

struct Coordinator::Impl {
  const Problem &pr;
  const Settings &s;
  const Plan &plan;
  UnitStore *store;
  int max_open;

  mutable std::mutex mu;
  std::condition_variable cv;  // a prime folded, the run stopped or was cancelled
  i64 next_unit = 0;           // the next unit id to hand out
  int folded = 0;              // primes folded into crt, a prefix of plan.primes
  bool finished = false;       // every prime the run needs is folded
  bool cancelled = false;
  bool folding = false;  // one thread folds at a time, in prime order
  std::map<int, OpenPrime> open;
  Tally tally;

  Crt crt;
  std::vector<mpz_class> residues;  // modular mode: the one prime's coefficients
  int unchanged_run = 0;            // early mode: consecutive folds that changed nothing
  bool stopped_early = false;
  double reconstruct_ms = 0;

  Impl(const Problem &p, const Settings &st, const Plan &pl, UnitStore *sto, int mo)
      : pr(p), s(st), plan(pl), store(sto), max_open(std::max(1, mo)), crt(pl.evals.size()) {
    tally.units_total = plan.unit_count();
    tally.evals_total = static_cast<i64>(plan.primes.size()) * static_cast<i64>(plan.evals.size());
    tally.primes_planned = static_cast<int>(plan.primes.size());
  }

  bool stopped() const { return finished || cancelled; }

  // Records the values of u (already in place); interpolates a completed prime
  // and folds whatever is ready. Called with lock held; may release it meanwhile.
  void completed(std::unique_lock<std::mutex> &lock, const Unit &u) {
    ++tally.units_done;
    tally.evals_done += u.count;
    OpenPrime &op = open.at(u.prime_index);
    if (--op.units_left > 0) return;
    // The values become coefficients outside the lock; op stays put in the map
    // (std::map nodes are stable) and no one else touches a completed prime.
    lock.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    op.values = interpolate(pr, s, plan, u.prime_index, op.values);
    const double ms = ms_since(t0);
    lock.lock();
    reconstruct_ms += ms;
    op.interpolated = true;
    fold_ready(lock);
  }

  void fold_ready(std::unique_lock<std::mutex> &lock) {
    while (!folding && !stopped()) {
      auto it = open.find(folded);
      if (it == open.end() || !it->second.interpolated) return;
      folding = true;
      std::vector<u64> coefficients = std::move(it->second.values);
      open.erase(it);
      const int index = folded;
      lock.unlock();
      const auto t0 = std::chrono::steady_clock::now();
      bool changed = true;
      if (s.prime) {
        residues.assign(coefficients.begin(), coefficients.end());
      } else {
        changed = crt.fold(plan.primes[static_cast<std::size_t>(index)], coefficients);
      }
      const double ms = ms_since(t0);
      lock.lock();
      reconstruct_ms += ms;
      folding = false;
      folded = index + 1;
      tally.primes_done = folded;
      // The first prime sets the values; each further one either confirms them or not.
      if (index > 0) unchanged_run = changed ? 0 : unchanged_run + 1;
      constexpr int kConfirmations = 2;
      if (folded == static_cast<int>(plan.primes.size())) {
        finished = true;
      } else if (s.early && unchanged_run >= kConfirmations) {
        finished = true;
        stopped_early = true;
      }
      cv.notify_all();
    }
  }
};

Coordinator::Coordinator(const Problem &pr, const Settings &s, const Plan &plan, UnitStore *store,
                         int max_open_primes)
    : impl_(std::make_unique<Impl>(pr, s, plan, store, max_open_primes)) {}

std::optional<Unit> Coordinator::next() {
  Impl &im = *impl_;
  std::unique_lock lock(im.mu);
  for (;;) {
    if (im.stopped() || im.next_unit >= im.plan.unit_count()) return std::nullopt;
    const Unit u = im.plan.unit(im.next_unit);
    if (u.prime_index >= im.folded + im.max_open) {
      // Wait for the oldest open prime to fold.
      im.cv.wait(lock);
      continue;
    }
    ++im.next_unit;
    auto [it, opened] = im.open.try_emplace(u.prime_index);
    if (opened) {
      it->second.values.resize(im.plan.evals.size());
      it->second.units_left = im.plan.units_per_prime;
    }
    if (im.store != nullptr && im.store->load(u, std::span<u64>(it->second.values)
                                                     .subspan(static_cast<std::size_t>(u.first),
                                                              static_cast<std::size_t>(u.count)))) {
      im.completed(lock, u);
      continue;
    }
    return u;
  }
}

void Coordinator::finish(const Unit &u, std::span<const u64> values) {
  Impl &im = *impl_;
  if (im.store != nullptr) im.store->save(u, values);
  std::unique_lock lock(im.mu);
  if (im.stopped()) return;
  OpenPrime &op = im.open.at(u.prime_index);
  std::copy(values.begin(), values.end(), op.values.begin() + u.first);
  im.completed(lock, u);
}

void Coordinator::cancel() {
  std::lock_guard lock(impl_->mu);
  impl_->cancelled = true;
  impl_->cv.notify_all();
}

bool Coordinator::cancelled() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cancelled;
}

bool Coordinator::complete() const {
  std::lock_guard lock(impl_->mu);
  return impl_->finished && !impl_->cancelled;
}

Tally Coordinator::tally() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tally;
}

Reconstruction Coordinator::result() const {
  const Impl &im = *impl_;
  std::lock_guard lock(im.mu);
  Reconstruction r;
  r.coefficients = im.s.prime ? im.residues : im.crt.lift();
  r.primes_used = im.folded;
  r.stopped_early = im.stopped_early;
  r.reconstruct_ms = im.reconstruct_ms;
  return r;
}

Coordinator::~Coordinator() = default;

void run_workers(const Problem &pr, const Settings &s, const Plan &plan, WorkSource &source, int threads) {
  auto work = [&] {
    std::vector<u64> values(static_cast<std::size_t>(plan.unit_size));
    while (std::optional<Unit> u = source.next()) {
      evaluate(pr, s, plan, *u, values.data());
      source.finish(*u, std::span<const u64>(values.data(), static_cast<std::size_t>(u->count)));
    }
  };
  if (threads <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int k = 0; k < threads; ++k) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error &) {
      break;  // no memory for another thread's stack: fewer threads, the same result
    }
  }
  if (pool.empty()) work();
  for (std::thread &t : pool) t.join();
}

}  // namespace moddet::solve
