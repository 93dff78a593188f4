#include "solve/run/schedule.hpp"

#include "solve/base/clock.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <thread>

namespace moddet::solve {

namespace {

// A parallel loop of the reconstruction: its pieces, as threads claim them.
struct Batch {
  const Body *body;
  i64 n, pieces;
  i64 claimed = 0, left;  // left: not yet finished
};

// Enough pieces per loop for a few dozen threads to balance rows of unequal length.
constexpr i64 kPieces = 64;

// A prime whose units are being evaluated, then its coefficients waiting to be folded.
struct OpenPrime {
  std::vector<u64> values;  // plan.prime_values() words, filled unit by unit
  i64 units_left = 0;
  bool interpolated = false;
  bool advanced = false;        // sum has taken its prime
  std::size_t blocks_left = 0;  // accumulator blocks yet to fold it
  bool changed = false;         // whether it changed a block's coefficients
};

}  // namespace

struct Coordinator::Impl final : Parallel {
  const Job &job;
  const Plan &plan;
  UnitStore *store;
  int max_open;

  mutable std::mutex mu;
  std::condition_variable cv;  // a prime folded, the run stopped or was cancelled
  i64 next_unit = 0;           // the next unit id to hand out
  int folded = 0;              // primes every block of sum has folded, a prefix of plan.primes
  bool finished = false;       // every prime the run needs is folded
  bool cancelled = false;
  std::map<int, OpenPrime> open;
  Tally tally;

  std::unique_ptr<Accumulator> sum;  // the primes folded so far
  // sum takes the interpolated primes in order, one thread at a time; then
  // each block folds them in order on whichever thread is free: each block's
  // next prime, the blocks whose next prime is taken (and which no thread
  // folds now), and those waiting for a prime to be taken.
  int advanced = 0;
  bool advancing = false;
  std::vector<int> block_next;
  std::deque<std::size_t> ready;
  std::map<int, std::vector<std::size_t>> blocked;
  StoppingRule rule;
  // Thread time of the reconstruction: the callers' wall time, less what they
  // spent inside run(), plus the time of every piece on any thread.
  double reconstruct_ms = 0;
  std::deque<Batch *> batches;  // loops with pieces left to claim
  int reconstructing = 0;       // threads interpolating or folding
  double idle_ms = 0;           // workers' time waiting in take() for a unit or a piece
  int waiting = 0;              // workers waiting in take() now

  Impl(const Job &j, UnitStore *sto, int mo)
      : job(j),
        plan(j.plan),
        store(sto),
        max_open(std::max(1, mo)),
        sum(j.mode().accumulator(j.plan.prime_values())),
        rule(j.mode().stopping_rule(static_cast<int>(j.plan.primes.size()))) {
    tally.units_total = plan.unit_count();
    tally.evals_total = static_cast<i64>(plan.primes.size()) * plan.evaluations();
    tally.primes_planned = static_cast<int>(plan.primes.size());
    block_next.assign(sum->blocks(), 0);
    std::vector<std::size_t> &first = blocked[0];
    for (std::size_t b = 0; b < sum->blocks(); ++b) first.push_back(b);
  }

  bool stopped() const { return finished || cancelled; }

  // The open prime of a unit being handed out, opened on its first unit.
  std::map<int, OpenPrime>::iterator open_for(const Unit &u) {
    auto [it, opened] = open.try_emplace(u.prime_index);
    if (opened) {
      it->second.values.resize(plan.prime_values());
      it->second.units_left = plan.units_per_prime;
      it->second.blocks_left = sum->blocks();
    }
    return it;
  }

  // Records the values of u (already in place); interpolates a completed prime
  // and folds the blocks that are ready (with the workers in take()). Called
  // with lock held; may release it meanwhile.
  void completed(std::unique_lock<std::mutex> &lock, const Unit &u, bool loaded) {
    ++tally.units_done;
    tally.evals_done += u.count;
    if (loaded) tally.evals_loaded += u.count;
    OpenPrime &op = open.at(u.prime_index);
    if (--op.units_left > 0) return;
    // The values become coefficients outside the lock; op stays put in the map
    // (std::map nodes are stable) and no one else touches a completed prime.
    ++reconstructing;
    lock.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    op.values = interpolate(job, u.prime_index, op.values, this);
    const double ms = ms_since(t0);
    lock.lock();
    reconstruct_ms += ms;
    op.interpolated = true;
    advance_ready(lock);
    while (!ready.empty() && !stopped()) fold_block(lock);
    --reconstructing;
    cv.notify_all();  // threads waiting for the reconstruction's end
  }

  // Runs piece b.claimed of b; called with lock held, which it releases meanwhile.
  void run_piece(std::unique_lock<std::mutex> &lock, Batch &b) {
    const i64 k = b.claimed++;
    if (b.claimed == b.pieces) batches.erase(std::find(batches.begin(), batches.end(), &b));
    const i64 begin = b.n * k / b.pieces, end = b.n * (k + 1) / b.pieces;
    lock.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    (*b.body)(begin, end);
    const double ms = ms_since(t0);
    lock.lock();
    reconstruct_ms += ms;
    if (--b.left == 0) cv.notify_all();
  }

  // Parallel: the pieces on this thread and on the workers in take().
  // Split only when some worker would otherwise wait: while units are left to
  // hand out and none waits, the others are better off evaluating them.
  void run(i64 n, const Body &body) override {
    const auto t0 = std::chrono::steady_clock::now();
    std::unique_lock lock(mu);
    const bool units_ready =
        next_unit < plan.unit_count() && plan.unit(next_unit).prime_index < folded + max_open;
    if (waiting == 0 && units_ready) {
      lock.unlock();
      body(0, n);
      return;  // the caller's time is its own
    }
    const i64 pieces = std::min(n, kPieces);
    Batch b{&body, n, pieces, 0, pieces};
    batches.push_back(&b);
    cv.notify_all();
    while (b.claimed < b.pieces) run_piece(lock, b);
    cv.wait(lock, [&] { return b.left == 0; });
    // The pieces' time is counted already: not the caller's time in here.
    reconstruct_ms -= ms_since(t0);
  }

  // Waits for the next change; a worker's (help) waiting is its idle time.
  void wait(std::unique_lock<std::mutex> &lock, bool help) {
    if (!help) {
      cv.wait(lock);
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    ++waiting;
    cv.wait(lock);
    --waiting;
    idle_ms += ms_since(t0);
  }

  // The next unit to evaluate, loading those on record; with help, runs
  // pieces of the reconstruction first and waits for its end when the units
  // run out. Called with lock held.
  std::optional<Unit> hand_out(std::unique_lock<std::mutex> &lock, bool help) {
    for (;;) {
      if (help && !batches.empty()) {
        run_piece(lock, *batches.front());
        continue;
      }
      if (help && !ready.empty() && !stopped()) {
        fold_block(lock);
        continue;
      }
      if (stopped()) return std::nullopt;
      if (next_unit >= plan.unit_count()) {
        if (!help || (tally.units_done == tally.units_total && reconstructing == 0)) return std::nullopt;
        wait(lock, help);
        continue;
      }
      const Unit u = plan.unit(next_unit);
      if (u.prime_index >= folded + max_open) {
        // Wait for the oldest open prime to fold.
        wait(lock, help);
        continue;
      }
      ++next_unit;
      const auto it = open_for(u);
      const std::size_t at = static_cast<std::size_t>(u.first * plan.outputs);
      if (store != nullptr &&
          store->load(
              u, std::span<u64>(it->second.values).subspan(at, static_cast<std::size_t>(plan.values(u))))) {
        completed(lock, u, true);
        continue;
      }
      return u;
    }
  }

  // Has sum take the interpolated primes in order, unless another thread
  // does; their blocks become ready. Called with lock held; releases it meanwhile.
  void advance_ready(std::unique_lock<std::mutex> &lock) {
    while (!advancing && !stopped()) {
      const auto it = open.find(advanced);
      if (it == open.end() || !it->second.interpolated) return;
      advancing = true;
      lock.unlock();
      const auto t0 = std::chrono::steady_clock::now();
      sum->advance(plan.primes[static_cast<std::size_t>(advanced)]);
      const double ms = ms_since(t0);
      lock.lock();
      reconstruct_ms += ms;
      advancing = false;
      it->second.advanced = true;
      if (const auto w = blocked.find(advanced); w != blocked.end()) {
        ready.insert(ready.end(), w->second.begin(), w->second.end());
        blocked.erase(w);
        if (waiting > 0) cv.notify_all();
      }
      ++advanced;
    }
  }

  // Folds the first ready block through its next primes, as many in a row as
  // are interpolated. Called with lock held, which it releases meanwhile.
  void fold_block(std::unique_lock<std::mutex> &lock) {
    const std::size_t b = ready.front();
    ready.pop_front();
    const int first = block_next[static_cast<std::size_t>(b)];
    // Those primes stay open (and in place) until this block has folded them.
    std::vector<OpenPrime *> run;
    for (auto it = open.find(first); it != open.end() && it->first == first + static_cast<int>(run.size()) &&
                                     it->second.advanced;
         ++it)
      run.push_back(&it->second);
    ++reconstructing;
    lock.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<char> changed(run.size());
    for (std::size_t k = 0; k < run.size(); ++k)
      changed[k] = sum->fold(b, plan.primes[static_cast<std::size_t>(first) + k], run[k]->values);
    const double ms = ms_since(t0);
    lock.lock();
    reconstruct_ms += ms;
    const int before = folded;
    for (std::size_t k = 0; k < run.size(); ++k) {
      run[k]->changed = run[k]->changed || changed[k] != 0;
      if (--run[k]->blocks_left == 0) folded_by_all(first + static_cast<int>(k));
    }
    const int next = first + static_cast<int>(run.size());
    block_next[b] = next;
    if (next < advanced) {
      ready.push_back(b);  // this thread, or a helper, takes it next
    } else {
      blocked[next].push_back(b);
    }
    --reconstructing;
    // Units may be handed out again, or the run is over.
    if (folded != before || reconstructing == 0 || stopped()) cv.notify_all();
  }

  // Every block has folded prime index, and so every prime before it: the
  // stopping rule sees them in order. Called with lock held.
  void folded_by_all(int index) {
    if (stopped()) return;
    const auto it = open.find(index);
    const bool changed = it->second.changed;
    open.erase(it);
    folded = index + 1;
    tally.primes_done = folded;
    if (rule.done_after(index, changed)) finished = true;
  }
};

Coordinator::Coordinator(const Job &job, UnitStore *store, int max_open_primes)
    : impl_(std::make_unique<Impl>(job, store, max_open_primes)) {}

std::optional<Unit> Coordinator::next() {
  std::unique_lock lock(impl_->mu);
  return impl_->hand_out(lock, false);
}

std::optional<Unit> Coordinator::take() {
  std::unique_lock lock(impl_->mu);
  return impl_->hand_out(lock, true);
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

i64 Coordinator::units_left() const {
  std::lock_guard lock(impl_->mu);
  return impl_->plan.unit_count() - impl_->next_unit;
}

Tally Coordinator::tally() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tally;
}

Reconstruction Coordinator::result() const {
  const Impl &im = *impl_;
  std::lock_guard lock(im.mu);
  Reconstruction r;
  r.coefficients = im.sum->result(std::span<const u64>(im.plan.primes).first(static_cast<std::size_t>(im.folded)));
  r.primes_used = im.folded;
  r.stopped_early = im.rule.stopped_early();
  r.reconstruct_ms = im.reconstruct_ms;
  r.idle_ms = im.idle_ms;
  r.evals_loaded = im.tally.evals_loaded;
  return r;
}

Coordinator::~Coordinator() = default;

void run_workers(const Job &job, WorkSource &source, int threads) {
  const Plan &plan = job.plan;
  auto work = [&] {
    const std::size_t k = plan.scheme->dimension();
    std::vector<u64> values(static_cast<std::size_t>(plan.unit_size * plan.outputs));
    std::vector<u64> points(static_cast<std::size_t>(plan.unit_size) * k);
    while (std::optional<Unit> u = source.take()) {
      const u64 p = plan.primes[static_cast<std::size_t>(u->prime_index)];
      const std::span<u64> at(points.data(), static_cast<std::size_t>(u->count) * k);
      plan.scheme->points(p, u->first, u->count, at);
      job.pr().evaluate(p, at, std::span<u64>(values.data(), static_cast<std::size_t>(plan.values(*u))));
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
