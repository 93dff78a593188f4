#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol.hpp"
#include "ranks.hpp"

namespace moddet::mpi {
namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// How long a cancelled run waits for the other ranks' running units. Short:
// when mpirun stops a job (a rank died, ^C) it sends SIGTERM, and SIGKILL a
// second later, and rank 0 must say what it saved in between.
constexpr std::chrono::milliseconds kDrainTime{300};

// Runs the tasks posted on its threads, in the order posted (one at a time
// with one thread); on destruction it runs what is still queued, then stops.
class TaskQueue {
 public:
  explicit TaskQueue(int threads) {
    for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { loop(); });
  }
  ~TaskQueue() { stop(); }

  // Runs what is still queued, then stops the threads.
  void stop() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
  }

  // The CPU its threads used; after stop().
  double cpu_ms() const { return cpu_ms_; }

  void post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        cpu_ms_ += thread_cpu_ms();
        return;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  double cpu_ms_ = 0;                 // under mu_
  std::vector<std::thread> threads_;  // last: start once the state above exists
};

// A sum that threads add to.
class SharedSum {
 public:
  void add(double v) {
    std::lock_guard lock(mu_);
    sum_ += v;
  }
  double get() const {
    std::lock_guard lock(mu_);
    return sum_;
  }

 private:
  mutable std::mutex mu_;
  double sum_ = 0;
};

// A finish() above this much CPU interpolated a prime (a plain one takes
// microseconds; a prime of order 64 with two symbols takes milliseconds).
constexpr double kInterpolationMs = 0.5;

// What the main thread has to send, and the end of rank 0's own workers.
// Answers gather by rank until the main thread takes them: the units of one
// ask usually leave in one message.
class Outbox {
 public:
  using Answers = std::map<int, std::vector<u64>>;  // rank -> [declined, deferred, ids...]

  void give(int rank, i64 id) {
    std::lock_guard lock(mu_);
    entry(rank).push_back(static_cast<u64>(id));
  }
  void decline(int rank, int count) {
    std::lock_guard lock(mu_);
    entry(rank)[0] += static_cast<u64>(count);
  }
  Answers take_answers() {
    std::lock_guard lock(mu_);
    return std::exchange(answers_, {});
  }
  void local_workers_stopped() {
    std::lock_guard lock(mu_);
    local_stopped_ = true;
    cv_.notify_one();
  }
  bool local_stopped() const {
    std::lock_guard lock(mu_);
    return local_stopped_;
  }
  // Waits for an answer to send, the local workers' end, or the timeout.
  void wait(std::chrono::microseconds timeout) {
    std::unique_lock lock(mu_);
    // The local workers' end wakes one wait, not every one after it.
    cv_.wait_for(lock, timeout, [&] { return !answers_.empty() || (local_stopped_ && !stop_seen_); });
    stop_seen_ = local_stopped_;
  }

 private:
  std::vector<u64> &entry(int rank) {
    if (answers_.empty()) cv_.notify_one();
    std::vector<u64> &e = answers_[rank];
    if (e.empty()) e = {0, 0};
    return e;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  Answers answers_;
  bool local_stopped_ = false, stop_seen_ = false;
};

// The units whose values a work message carries, at their offsets in it;
// stops the job on a malformed one.
struct Received {
  solve::Unit unit;
  std::size_t at;
};
// A work message's values, with their units.
struct Arrived {
  std::vector<Received> units;
  std::vector<u64> words;
};

std::vector<Received> units_of_work(const solve::Plan &plan, const Message &m) {
  if (m.words.empty()) fail("a rank sent an empty work message");
  std::vector<Received> units;
  for (std::size_t at = 1; at < m.words.size();) {
    const auto id = static_cast<i64>(m.words[at]);
    if (id < 0 || id >= plan.unit_count()) fail("a rank sent values of a unit outside the plan");
    const solve::Unit u = plan.unit(id);
    const i64 n = plan.values(u);
    if (static_cast<i64>(m.words.size() - at - 1) < n)
      fail("a rank sent the wrong number of values for a unit");
    units.push_back({u, at + 1});
    at += 1 + static_cast<std::size_t>(n);
  }
  return units;
}

}  // namespace

solve::Result<Rank0Run> run_rank0(const solve::Job &job, int threads, int helpers, solve::Coordinator &c,
                                  int open_primes, const std::function<bool(const solve::Tally &)> &poll,
                                  int poll_ms, bool measure) {
  int ranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  std::vector<RankPhases> phases(static_cast<std::size_t>(ranks));
  phases[0].start_ms = ms_since_init();
  Outbox outbox;
  std::thread local([&] {
    solve::run_workers(job, c, threads);
    phases[0].end_ms = ms_since_init();  // read after the join
    outbox.local_workers_stopped();
  });
  std::thread helping;  // joined before local: it stops no later
  // Off the main thread: next() may wait for a prime to fold, and the unit
  // that completes a prime interpolates it inside finish(). One finisher per
  // open prime, so that primes completed together interpolate side by side
  // (with many ranks a single one would fall behind them).
  auto finishers = std::make_unique<TaskQueue>(std::max(1, open_primes));
  auto dispatcher = std::make_unique<TaskQueue>(1);
  bool cancelled = false, ranks_running = false;
  std::string link_failed;  // the failed call and MPI's message
  Rank0Cost cost;
  SharedSum interp_cpu;
  const double loop_cpu0 = thread_cpu_ms();
  try {
    int byes = 0;
    auto next_poll = Clock::now() + std::chrono::milliseconds(poll_ms);
    // Polls the other ranks kRank0Poll apart (at once when answers are due):
    // a poll costs about as much for one message as for several. Open MPI's
    // blocking waits spin, so the loop sleeps instead.
    double turn_cpu0 = thread_cpu_ms();
    Outgoing out;
    // Asks are answered here, in the loop, while the coordinator has units
    // ready; the rest of an ask waits on the dispatcher, which may block
    // (next() waits for a prime to fold or reads the checkpoint). Asks go
    // to the dispatcher as long as it holds some, so that they keep their
    // order.
    std::atomic<int> asks_queued{0};
    std::vector<solve::Unit> ready;
    // No rank gets more than its share of the units left (and kMinShare):
    // blocks shrink near the end, so that the ranks run out together.
    constexpr int kMinShare = 4;
    const auto hand_out = [&](int rank, int wanted) {
      const i64 share = std::max<i64>(kMinShare, c.units_left() / ranks);
      const int deferred = wanted - static_cast<int>(std::min<i64>(wanted, share));
      wanted -= deferred;
      std::vector<u64> words{0, static_cast<u64>(deferred)};
      if (asks_queued.load() == 0) {
        ready.clear();
        const bool more = c.next_ready(wanted, ready);
        for (const solve::Unit &u : ready) words.push_back(static_cast<u64>(u.id));
        wanted -= static_cast<int>(ready.size());
        if (!more) {
          words[0] = static_cast<u64>(wanted);
          wanted = 0;
        }
      }
      if (words.size() > 2 || words[0] > 0 || words[1] > 0) out.send(rank, kGive, std::move(words));
      if (wanted == 0) return;
      ++asks_queued;
      dispatcher->post([&c, &outbox, &asks_queued, rank, wanted] {
        for (int k = 0; k < wanted; ++k) {
          const std::optional<solve::Unit> u = c.next();
          if (!u) {
            outbox.decline(rank, wanted - k);
            break;
          }
          outbox.give(rank, u->id);
        }
        --asks_queued;
      });
    };
    Clock::time_point give_up{};  // set on cancelling
    const std::chrono::microseconds nap =
        ranks == 1 ? std::chrono::microseconds(std::chrono::milliseconds(std::max(1, poll_ms))) : kRank0Poll;
    while (byes < ranks - 1 || !outbox.local_stopped()) {
      if (cancelled && byes < ranks - 1 && Clock::now() >= give_up) {
        ranks_running = true;
        break;
      }
      bool busy = false;
      for (auto &[rank, words] : outbox.take_answers()) {
        out.send(rank, kGive, std::move(words));
        busy = true;
      }
      out.progress();
      Message m;
      std::vector<Arrived> arrived;
      while (try_receive(MPI_ANY_SOURCE, m)) {
        busy = true;
        ++cost.messages_in;
        cost.bytes_in += static_cast<long long>(m.words.size() * sizeof(u64));
        switch (m.tag) {
          case kWork: {
            std::vector<Received> units = units_of_work(job.plan, m);
            // Any number: the units that are not left are declined.
            if (m.words[0] > static_cast<u64>(std::numeric_limits<int>::max()))
              fail("a rank asked for too many units");
            const auto wanted = static_cast<i64>(m.words[0]);
            cost.units_in += static_cast<long long>(units.size());
            if (!units.empty()) arrived.push_back({std::move(units), std::move(m.words)});
            if (wanted > 0) hand_out(m.source, static_cast<int>(wanted));
            break;
          }
          case kBye:
            ++byes;
            phases[static_cast<std::size_t>(m.source)] = RankPhases::of(m.words);
            // The last values are in: the cores of the ranks beside rank 0
            // take pieces of the last primes' interpolation and folding.
            if (byes == ranks - 1 && helpers > 0 && !cancelled)
              helping = std::thread([&job, &c, helpers] { solve::run_workers(job, c, helpers); });
            break;
          default: fail("unexpected message from a rank");
        }
      }
      // One task for the turn's values: a wakeup costs more than a message.
      if (!arrived.empty())
        finishers->post([&c, &job, &interp_cpu, measure, arrived = std::exchange(arrived, {})] {
          // Measured by message (a clock read costs about a microsecond
          // here): one that interpolated a prime takes milliseconds, far
          // above the microseconds of its other units, counted with it.
          double t0 = measure ? thread_cpu_ms() : 0, interp = 0;
          for (const Arrived &a : arrived) {
            for (const Received &r : a.units)
              c.finish(r.unit, std::span<const u64>(a.words).subspan(
                                   r.at, static_cast<std::size_t>(job.plan.values(r.unit))));
            if (!measure) continue;
            const double t1 = thread_cpu_ms();
            if (t1 - t0 > kInterpolationMs) interp += t1 - t0;
            t0 = t1;
          }
          if (interp > 0) interp_cpu.add(interp);
        });
      if (poll && !cancelled && Clock::now() >= next_poll) {
        if (!poll(c.tally())) {
          // Every ask is answered "none left" from now on; the loop goes on
          // until each rank has returned (and rank 0 saved) its running units.
          cancelled = true;
          c.cancel();
          give_up = Clock::now() + kDrainTime;
        }
        next_poll = Clock::now() + std::chrono::milliseconds(poll_ms);
      }
      const double now_cpu = thread_cpu_ms();
      (busy ? cost.busy_ms : cost.idle_ms) += now_cpu - turn_cpu0;
      ++(busy ? cost.busy_turns : cost.idle_turns);
      turn_cpu0 = now_cpu;
      // Also after a busy turn: it drained every waiting message, and an
      // immediate second look would mostly find none. Alone, rank 0 only
      // waits for its workers and the next poll.
      outbox.wait(nap);
    }
    if (!ranks_running) out.flush();  // else the job is aborted
  } catch (const LinkError &e) {
    link_failed = e.what();
    c.cancel();  // frees the dispatcher and the local workers
  }
  cost.loop_ms = thread_cpu_ms() - loop_cpu0;
  dispatcher->stop();
  finishers->stop();  // every value received is finished (and saved) before the return
  cost.hand_out_ms = dispatcher->cpu_ms();
  cost.take_in_ms = finishers->cpu_ms();
  cost.interpolation_ms = interp_cpu.get();
  if (helping.joinable()) helping.join();
  local.join();
  if (!link_failed.empty()) return solve::Result<Rank0Run>::fail(link_failed, solve::Exit::Link);
  return Rank0Run{ranks_running, cost, std::move(phases)};
}

int share_verdict(int verdict) {
  MPI_Bcast(&verdict, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return verdict;
}

// Enough primes open that every rank's threads, and the units they keep in
// hand, have work while the oldest prime finishes.
int open_primes_on_all_ranks(const solve::Plan &plan, int threads) {
  const int mine = max_in_hand(threads);
  int slots = 0;
  MPI_Allreduce(&mine, &slots, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return solve::open_primes_for(plan, slots);
}

int threads_beside_rank0(int threads) {
  int world = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &world);
  MPI_Comm node = MPI_COMM_NULL;
  if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, world, MPI_INFO_NULL, &node) != MPI_SUCCESS)
    return 0;
  const int mine[2] = {world == 0 ? 0 : threads, world == 0 ? 1 : 0};
  int sum[2] = {0, 0};
  const bool ok = MPI_Allreduce(mine, sum, 2, MPI_INT, MPI_SUM, node) == MPI_SUCCESS;
  MPI_Comm_free(&node);
  return ok && sum[1] > 0 ? sum[0] : 0;
}

int RankExecutor::open_primes(const solve::Plan &plan) {
  started_ = true;
  share_verdict(-1);
  open_ = open_primes_on_all_ranks(plan, threads_);
  beside_ = threads_beside_rank0(threads_);
  return open_;
}

void RankExecutor::run(const solve::Job &job, solve::Coordinator &c, const solve::RunHooks &hooks) {
  const solve::Result<Rank0Run> end =
      run_rank0(job, threads_, beside_, c, open_, hooks.poll, hooks.poll_ms, verbose_);
  if (!end) {
    // A rank died or the network failed: say what the checkpoint keeps, then stop every rank.
    std::string msg = "a rank failed (" + end.error() + ")";
    if (hooks.store != nullptr) {
      hooks.store->flush();
      msg += "; " + hooks.store->kept();
    } else {
      msg += "; nothing saved (with --checkpoint FILE a failed run resumes)";
    }
    fail(msg.c_str());
  }
  ranks_running_ = end->ranks_running;
  if (verbose_) {
    const Rank0Cost &k = end->cost;
    const double per = k.units_in > 0 ? 1e3 / static_cast<double>(k.units_in) : 0;
    std::fprintf(
        stderr,
        "moddet-mpi: rank 0 served %lld units in %lld messages (%lld bytes); CPU: loop %.1f ms "
        "(%lld turns with messages %.1f ms, %lld idle polls %.1f ms), hand-out %.1f ms, take-in %.1f ms "
        "(interpolation %.1f ms); %.2f us a unit besides interpolation\n",
        k.units_in, k.messages_in, k.bytes_in, k.loop_ms, k.busy_turns, k.busy_ms, k.idle_turns, k.idle_ms,
        k.hand_out_ms, k.take_in_ms, k.interpolation_ms,
        (k.loop_ms + k.hand_out_ms + k.take_in_ms - k.interpolation_ms) * per);
    std::vector<RankPhases> phases = end->phases;
    phases[0].setup_ms = setup_ms_;
    for (std::size_t r = 0; r < phases.size(); ++r) {
      const RankPhases &p = phases[r];
      std::fprintf(stderr, "moddet-mpi: rank %zu: set-up until %.1f ms, run %.1f to %.1f ms", r, p.setup_ms,
                   p.start_ms, p.end_ms);
      const double run_ms = p.end_ms - p.start_ms;
      if (r == 0) std::fprintf(stderr, ", helped at the end by the %d threads of the ranks beside it", beside_);
      if (r > 0 && run_ms > 0 && p.threads > 0)
        std::fprintf(stderr, ", %.0f threads, %.0f units, threads busy %.1f %% of it", p.threads, p.units,
                     100 * p.busy_ms / (run_ms * p.threads));
      std::fprintf(stderr, "\n");
    }
  }
}

}  // namespace moddet::mpi
