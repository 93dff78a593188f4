#include "schedule.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

namespace moddet::solve {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A prime whose units are being evaluated, then its coefficients waiting to be folded.
struct OpenPrime {
  std::vector<u64> values;  // plan.prime_values() words, filled unit by unit
  i64 units_left = 0;
  bool interpolated = false;
};

}  // namespace

struct Coordinator::Impl {
  const Job &job;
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
  StoppingRule rule;
  double reconstruct_ms = 0;

  Impl(const Job &j, UnitStore *sto, int mo)
      : job(j),
        plan(j.plan),
        store(sto),
        max_open(std::max(1, mo)),
        crt(j.plan.prime_values()),
        rule(j.mode(), static_cast<int>(j.plan.primes.size())) {
    tally.units_total = plan.unit_count();
    tally.evals_total = static_cast<i64>(plan.primes.size()) * static_cast<i64>(plan.evals.size());
    tally.primes_planned = static_cast<int>(plan.primes.size());
  }

  bool stopped() const { return finished || cancelled; }

  // The open prime of a unit being handed out, opened on its first unit.
  std::map<int, OpenPrime>::iterator open_for(const Unit &u) {
    auto [it, opened] = open.try_emplace(u.prime_index);
    if (opened) {
      it->second.values.resize(plan.prime_values());
      it->second.units_left = plan.units_per_prime;
    }
    return it;
  }

  // Records the values of u (already in place); interpolates a completed prime
  // and folds whatever is ready. Called with lock held; may release it meanwhile.
  void completed(std::unique_lock<std::mutex> &lock, const Unit &u, bool loaded) {
    ++tally.units_done;
    tally.evals_done += u.count;
    if (loaded) tally.evals_loaded += u.count;
    OpenPrime &op = open.at(u.prime_index);
    if (--op.units_left > 0) return;
    // The values become coefficients outside the lock; op stays put in the map
    // (std::map nodes are stable) and no one else touches a completed prime.
    lock.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    op.values = interpolate(job, u.prime_index, op.values);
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
      if (job.mode().is_modular()) {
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
      if (rule.done_after(index, changed)) finished = true;
      cv.notify_all();
    }
  }
};

Coordinator::Coordinator(const Job &job, UnitStore *store, int max_open_primes)
    : impl_(std::make_unique<Impl>(job, store, max_open_primes)) {}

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
    const auto it = im.open_for(u);
    const std::size_t at = static_cast<std::size_t>(u.first * im.plan.outputs);
    if (im.store != nullptr &&
        im.store->load(
            u, std::span<u64>(it->second.values).subspan(at, static_cast<std::size_t>(im.plan.values(u))))) {
      im.completed(lock, u, true);
      continue;
    }
    return u;
  }
}

bool Coordinator::next_ready(int n, std::vector<Unit> &out) {
  Impl &im = *impl_;
  std::lock_guard lock(im.mu);
  for (int k = 0; k < n; ++k) {
    if (im.stopped() || im.next_unit >= im.plan.unit_count()) return false;
    const Unit u = im.plan.unit(im.next_unit);
    if (u.prime_index >= im.folded + im.max_open) return true;
    if (im.store != nullptr && im.store->may_hold(u)) return true;
    ++im.next_unit;
    im.open_for(u);
    out.push_back(u);
  }
  return true;
}

void Coordinator::finish(const Unit &u, std::span<const u64> values) {
  Impl &im = *impl_;
  if (im.store != nullptr) im.store->save(u, values);
  std::unique_lock lock(im.mu);
  if (im.stopped()) return;
  OpenPrime &op = im.open.at(u.prime_index);
  std::copy(values.begin(), values.end(), op.values.begin() + u.first * im.plan.outputs);
  im.completed(lock, u, false);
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
  r.coefficients = im.job.mode().is_modular() ? im.residues : im.crt.lift();
  r.primes_used = im.folded;
  r.stopped_early = im.rule.stopped_early();
  r.reconstruct_ms = im.reconstruct_ms;
  r.evals_loaded = im.tally.evals_loaded;
  return r;
}

Coordinator::~Coordinator() = default;

void run_workers(const Job &job, WorkSource &source, int threads) {
  const Plan &plan = job.plan;
  auto work = [&] {
    std::vector<u64> values(static_cast<std::size_t>(plan.unit_size * plan.outputs));
    while (std::optional<Unit> u = source.next()) {
      job.pr().evaluate(plan, *u, values.data());
      source.finish(*u, std::span<const u64>(values.data(), static_cast<std::size_t>(plan.values(*u))));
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
