#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "protocol.hpp"
#include "ranks.hpp"

namespace moddet::mpi {
namespace {

using Clock = std::chrono::steady_clock;

// Answers the other ranks' asks in arrival order on its own thread, because
// the coordinator's next() may wait for a prime to close, and only the main
// thread's receiving of values can close it.
class Dispatcher {
 public:
  explicit Dispatcher(solve::Coordinator &c) : c_(c), thread_([this] { loop(); }) {}
  ~Dispatcher() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    asks_cv_.notify_one();
    thread_.join();
  }

  void ask(int rank) {
    std::lock_guard lock(mu_);
    asks_.push_back(rank);
    asks_cv_.notify_one();
  }

  // Answers ready to send: (rank, unit id or kNoUnit).
  std::deque<std::pair<int, i64>> take_answers() {
    std::lock_guard lock(mu_);
    return std::exchange(answers_, {});
  }

  void local_workers_stopped() {
    std::lock_guard lock(mu_);
    local_stopped_ = true;
    main_cv_.notify_one();
  }
  bool local_stopped() const {
    std::lock_guard lock(mu_);
    return local_stopped_;
  }

  // Waits for an answer to send, the local workers' end, or the timeout.
  void wait(std::chrono::microseconds timeout) {
    std::unique_lock lock(mu_);
    main_cv_.wait_for(lock, timeout, [&] { return !answers_.empty() || local_stopped_; });
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      asks_cv_.wait(lock, [&] { return quit_ || !asks_.empty(); });
      if (quit_) return;
      const int rank = asks_.front();
      asks_.pop_front();
      lock.unlock();
      const std::optional<solve::Unit> u = c_.next();
      lock.lock();
      answers_.emplace_back(rank, u ? u->id : kNoUnit);
      main_cv_.notify_one();
    }
  }

  solve::Coordinator &c_;
  mutable std::mutex mu_;
  std::condition_variable asks_cv_, main_cv_;
  std::deque<int> asks_;
  std::deque<std::pair<int, i64>> answers_;
  bool local_stopped_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts after the state above exists
};

void take_values(const Job &job, solve::Coordinator &c, const Message &m) {
  if (m.words.empty()) fail("a rank sent values without a unit");
  const auto id = static_cast<i64>(m.words[0]);
  if (id < 0 || id >= job.plan.unit_count()) fail("a rank sent values of a unit outside the plan");
  const solve::Unit u = job.plan.unit(id);
  if (static_cast<i64>(m.words.size()) != u.count + 1)
    fail("a rank sent the wrong number of values for a unit");
  c.finish(u, std::span<const u64>(m.words).subspan(1));
}

}  // namespace

Rank0End run_rank0(const Job &job, solve::Coordinator &c,
                   const std::function<bool(const solve::Tally &)> &poll, int poll_ms) {
  int ranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  Dispatcher dispatcher(c);
  std::thread local([&] {
    solve::run_workers(job.pr, job.s, job.plan, c, job.threads);
    dispatcher.local_workers_stopped();
  });
  Rank0End end;
  try {
    int byes = 0;
    auto next_poll = Clock::now() + std::chrono::milliseconds(poll_ms);
    std::chrono::microseconds idle{20};
    while (byes < ranks - 1 || !dispatcher.local_stopped()) {
      bool busy = false;
      for (const auto &[rank, id] : dispatcher.take_answers()) {
        const u64 word = static_cast<u64>(id);
        send(rank, kGive, {&word, 1});
        busy = true;
      }
      Message m;
      while (try_receive(MPI_ANY_SOURCE, m)) {
        busy = true;
        switch (m.tag) {
          case kAsk:
            dispatcher.ask(m.source);
            break;
          case kValues:
            take_values(job, c, m);
            break;
          case kBye:
            ++byes;
            break;
          default:
            fail("unexpected message from a rank");
        }
      }
      if (poll && Clock::now() >= next_poll) {
        if (!poll(c.tally())) {
          end.kind = Rank0End::Cancelled;
          break;
        }
        next_poll = Clock::now() + std::chrono::milliseconds(poll_ms);
      }
      if (busy) {
        idle = std::chrono::microseconds{20};
      } else {
        dispatcher.wait(idle);
        idle = std::min(idle * 2, std::chrono::microseconds{500});
      }
    }
  } catch (const LinkError &e) {
    end = {Rank0End::LinkFailed, e.what()};
  }
  if (end.kind != Rank0End::Done) c.cancel();  // frees the dispatcher and the local workers
  local.join();
  return end;
}

}  // namespace moddet::mpi
