// The messages between rank 0, which holds the coordinator, and the other
// ranks. Every rank builds the same plan from the same arguments, so a unit
// travels as its id and its result as its id and values: no problem data.
#pragma once

#include <mpi.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "solve/run/plan.hpp"

namespace moddet::mpi {

using solve::i64;
using solve::u64;

// Units travel in blocks, so that rank 0's cost is per message: a rank asks
// for many units at once and returns many units' values in one message.
enum Tag : int {
  kWork = 1,  // rank -> 0, [wanted, then id, values... per finished unit]: values, and an ask
  // 0 -> rank, [declined, deferred, ids...]: units to evaluate; declined > 0:
  // there are none left; deferred: asked units not given now (ask again)
  kGive = 2,
  kBye = 4,  // rank -> 0, its RankPhases: its workers stopped; it sends nothing more
};

// An MPI call failed (with MPI_ERRORS_RETURN): a rank died or the network failed.
struct LinkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A message that a probe found, received whole.
struct Message {
  int source = -1, tag = 0;
  std::vector<u64> words;
};

// Receives the next message when one is waiting; from any rank when source is
// MPI_ANY_SOURCE. Never blocks on an empty queue. Both throw LinkError.
bool try_receive(int source, Message &m);

// Messages on their way, sent without waiting for the receiver: a blocking
// send of a small message can spin until the other rank next looks at its
// queue. Each buffer lives until MPI is done with it. Throws LinkError.
class Outgoing {
 public:
  void send(int dest, Tag tag, std::vector<u64> words);
  // Drops the buffers of completed sends: one MPI call for all of them
  // (each call runs Open MPI's progress engine over every peer).
  void progress();
  // Waits for every send. Required before destruction, unless the job is
  // being aborted.
  void flush();

 private:
  std::vector<MPI_Request> requests_;
  std::vector<std::vector<u64>> buffers_;  // buffers_[k] belongs to requests_[k]
  std::vector<int> done_;
};

// Waits for every rank, asleep between tests (MPI_Barrier and MPI_Finalize
// spin in Open MPI): the other ranks wait here while rank 0 reconstructs,
// checks and prints. Returns early if MPI reports an error.
void sleeping_barrier();

// Stops every rank with a message on stderr (a broken protocol: ranks that
// disagree on the plan, or a message that names no unit).
[[noreturn]] void fail(const char *what);

}  // namespace moddet::mpi
