#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "protocol.hpp"
#include "ranks.hpp"
#include "remote_source.hpp"

namespace moddet::mpi {

int prefetch_for(int threads) { return 1 + 5 * threads; }

void run_worker_rank(const solve::Job &job, int threads, long crash_after) {
  RemoteSource source(job.plan, threads, prefetch_for(threads));
  std::thread workers([&] {
    solve::run_workers(job, source, threads);
    source.workers_stopped();
  });
  Outgoing out;
  int unanswered = 0;
  long sent = 0;
  // Looks for answers every kPoll at most, besides each time a thread
  // finishes a unit: each thread holds more units, so no answer is urgent,
  // and every wakeup costs (in a virtual machine, tens of microseconds).
  constexpr std::chrono::microseconds kPoll{1000};
  try {
    for (;;) {
      const bool stopped = source.stopped();  // before the last values are taken
      bool busy = false;
      for (auto &msg : source.take_finished()) {
        out.send(0, kValues, std::move(msg));
        busy = true;
        if (crash_after >= 0 && ++sent >= crash_after) {
          out.flush();
          std::raise(SIGKILL);
        }
      }
      for (int n = source.asks_wanted(unanswered); n > 0; --n) {
        out.send(0, kAsk, {});
        ++unanswered;
        busy = true;
      }
      Message m;
      while (try_receive(0, m)) {
        if (m.tag != kGive || m.words.size() != 1) fail("unexpected message from rank 0");
        const auto id = static_cast<i64>(m.words[0]);
        if (id != kNoUnit && (id < 0 || id >= job.plan.unit_count()))
          fail("rank 0 sent a unit outside the plan");
        --unanswered;
        source.deliver(id);
        busy = true;
      }
      out.progress();
      if (stopped && unanswered == 0) break;
      // Rank 0 sends only answers: with none due, only this rank's threads
      // can make work, and they wake the wait.
      if (!busy) source.wait_for_work(unanswered, unanswered == 0 ? std::chrono::milliseconds{50} : kPoll);
    }
    workers.join();
    out.send(0, kBye, {});
    out.flush();
  } catch (const LinkError &e) {
    fail(e.what());  // stops every rank, this one's threads included
  }
}

}  // namespace moddet::mpi
