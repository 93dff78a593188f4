#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
  ~TaskQueue() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    for (std::thread &t : threads_) t.join();
  }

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
      if (tasks_.empty()) return;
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
  std::vector<std::thread> threads_;  // last: start once the state above exists
};

// What the main thread has to send, and the end of rank 0's own workers.
class Outbox {
 public:
  void answer(int rank, i64 id) {
    std::lock_guard lock(mu_);
    answers_.emplace_back(rank, id);
    cv_.notify_one();
  }
  std::deque<std::pair<int, i64>> take_answers() {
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
    cv_.wait_for(lock, timeout, [&] { return !answers_.empty() || local_stopped_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<int, i64>> answers_;
  bool local_stopped_ = false;
};

// The unit that a values message names; stops the job on a malformed one.
solve::Unit unit_of_values(const solve::Plan &plan, const Message &m) {
  if (m.words.empty()) fail("a rank sent values without a unit");
  const auto id = static_cast<i64>(m.words[0]);
  if (id < 0 || id >= plan.unit_count()) fail("a rank sent values of a unit outside the plan");
  const solve::Unit u = plan.unit(id);
  if (static_cast<i64>(m.words.size()) != plan.values(u) + 1)
    fail("a rank sent the wrong number of values for a unit");
  return u;
}

}  // namespace

solve::Result<Rank0Run> run_rank0(const solve::Job &job, int threads, solve::Coordinator &c, int open_primes,
                                  const std::function<bool(const solve::Tally &)> &poll, int poll_ms) {
  int ranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  Outbox outbox;
  std::thread local([&] {
    solve::run_workers(job, c, threads);
    outbox.local_workers_stopped();
  });
  // Off the main thread: next() may wait for a prime to fold, and the unit
  // that completes a prime interpolates it inside finish(). One finisher per
  // open prime, so that primes completed together interpolate side by side
  // (with many ranks a single one would fall behind them).
  auto finishers = std::make_unique<TaskQueue>(std::max(1, open_primes));
  auto dispatcher = std::make_unique<TaskQueue>(1);
  bool cancelled = false, ranks_running = false;
  std::string link_failed;  // the failed call and MPI's message
  try {
    int byes = 0;
    auto next_poll = Clock::now() + std::chrono::milliseconds(poll_ms);
    // Polls the other ranks from kFirstPoll to kLongestPoll apart when none
    // writes: every wakeup costs, and the ranks hold units to go on with.
    constexpr std::chrono::microseconds kFirstPoll{100}, kLongestPoll{500};
    std::chrono::microseconds idle = kFirstPoll;
    Outgoing out;
    Clock::time_point give_up{};  // set on cancelling
    while (byes < ranks - 1 || !outbox.local_stopped()) {
      if (cancelled && byes < ranks - 1 && Clock::now() >= give_up) {
        ranks_running = true;
        break;
      }
      bool busy = false;
      for (const auto &[rank, id] : outbox.take_answers()) {
        out.send(rank, kGive, {static_cast<u64>(id)});
        busy = true;
      }
      out.progress();
      Message m;
      while (try_receive(MPI_ANY_SOURCE, m)) {
        busy = true;
        switch (m.tag) {
          case kAsk:
            dispatcher->post([&c, &outbox, rank = m.source] {
              const std::optional<solve::Unit> u = c.next();
              outbox.answer(rank, u ? u->id : kNoUnit);
            });
            break;
          case kValues: {
            const solve::Unit u = unit_of_values(job.plan, m);
            finishers->post(
                [&c, u, words = std::move(m.words)] { c.finish(u, std::span<const u64>(words).subspan(1)); });
            break;
          }
          case kBye: ++byes; break;
          default: fail("unexpected message from a rank");
        }
      }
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
      if (busy) {
        idle = kFirstPoll;
      } else {
        outbox.wait(idle);
        idle = std::min(idle * 2, kLongestPoll);
      }
    }
    if (!ranks_running) out.flush();  // else the job is aborted
  } catch (const LinkError &e) {
    link_failed = e.what();
    c.cancel();  // frees the dispatcher and the local workers
  }
  dispatcher.reset();
  finishers.reset();  // every value received is finished (and saved) before the return
  local.join();
  if (!link_failed.empty()) return solve::Result<Rank0Run>::fail(link_failed, solve::Exit::Disagree);
  return Rank0Run{ranks_running};
}

int share_verdict(int verdict) {
  MPI_Bcast(&verdict, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return verdict;
}

// Enough primes open that every rank's threads, and the units they keep in
// hand, have work while the oldest prime finishes.
int open_primes_on_all_ranks(const solve::Plan &plan, int threads) {
  const int mine = threads + prefetch_for(threads);
  int slots = 0;
  MPI_Allreduce(&mine, &slots, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  return solve::open_primes_for(plan, slots);
}

int RankExecutor::open_primes(const solve::Plan &plan) {
  started_ = true;
  share_verdict(-1);
  open_ = open_primes_on_all_ranks(plan, threads_);
  return open_;
}

void RankExecutor::run(const solve::Job &job, solve::Coordinator &c, const solve::RunHooks &hooks) {
  const solve::Result<Rank0Run> end = run_rank0(job, threads_, c, open_, hooks.poll, hooks.poll_ms);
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
}

}  // namespace moddet::mpi
