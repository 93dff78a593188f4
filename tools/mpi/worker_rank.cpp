#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "protocol.hpp"
#include "ranks.hpp"
#include "remote_source.hpp"

namespace moddet::mpi {

int min_in_hand(int threads) { return 1 + 2 * threads; }
int max_in_hand(int threads) { return std::max(kMinBlock * 2, 1 + 32 * threads); }

void run_worker_rank(const solve::Job &job, int threads, long crash_after, double setup_ms) {
  RankPhases phases;
  phases.setup_ms = setup_ms;
  phases.start_ms = ms_since_init();
  RemoteSource source(job.plan, threads, min_in_hand(threads), max_in_hand(threads), kHandSeconds);
  std::thread workers([&] {
    solve::run_workers(job, source, threads);
    source.workers_stopped();
  });
  Outgoing out;
  int unanswered = 0;
  long sent = 0;
  // Looks for answers every kPoll at most, besides each time a message is
  // due: the rank holds units to go on with, so no answer is urgent, and
  // every wakeup costs (in a virtual machine, tens of microseconds).
  constexpr std::chrono::microseconds kPoll{1000};
  try {
    for (;;) {
      const bool stopped = source.stopped();  // before the last values are taken
      bool busy = false;
      if (std::optional<RemoteSource::Batch> batch = source.take_message(unanswered)) {
        out.send(0, kWork, std::move(batch->words));
        busy = true;
        sent += batch->units;
        if (crash_after >= 0 && sent >= crash_after) {
          out.flush();
          std::raise(SIGKILL);
        }
      }
      Message m;
      while (try_receive(0, m)) {
        if (m.tag != kGive || m.words.size() < 2) fail("unexpected message from rank 0");
        for (std::size_t k = 2; k < m.words.size(); ++k)
          if (m.words[k] >= static_cast<u64>(job.plan.unit_count()))
            fail("rank 0 sent a unit outside the plan");
        const u64 declined = m.words[0], deferred = m.words[1];
        if (declined > static_cast<u64>(unanswered) || deferred > static_cast<u64>(unanswered) - declined)
          fail("rank 0 declined units it was not asked for");
        unanswered -= source.deliver(std::span<const u64>(m.words).subspan(2), static_cast<int>(declined),
                                     static_cast<int>(deferred));
        busy = true;
      }
      out.progress();
      if (stopped && unanswered == 0) break;
      // Rank 0 sends only answers: with none due, only this rank's threads
      // can make work, and they wake the wait.
      if (!busy) source.wait_for_work(unanswered == 0 ? std::chrono::microseconds{50000} : kPoll);
    }
    workers.join();
    phases.end_ms = ms_since_init();
    phases.threads = threads;
    phases.units = static_cast<double>(source.units());
    phases.busy_ms = source.busy_ms();
    out.send(0, kBye, phases.words());
    out.flush();
  } catch (const LinkError &e) {
    fail(e.what());  // stops every rank, this one's threads included
  }
}

}  // namespace moddet::mpi
