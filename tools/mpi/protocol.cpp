#include "protocol.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

namespace moddet::mpi {
namespace {

void check(int rc, const char *call) {
  if (rc == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int len = 0;
  MPI_Error_string(rc, text, &len);
  throw LinkError(std::string(call) + ": " + std::string(text, static_cast<std::size_t>(len)));
}

}  // namespace

bool try_receive(int source, Message &m) {
  int waiting = 0;
  MPI_Status st;
  check(MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &st), "MPI_Iprobe");
  if (!waiting) return false;
  int n = 0;
  MPI_Get_count(&st, MPI_UINT64_T, &n);
  m.source = st.MPI_SOURCE;
  m.tag = st.MPI_TAG;
  m.words.resize(static_cast<std::size_t>(n));
  check(
      MPI_Recv(m.words.data(), n, MPI_UINT64_T, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
      "MPI_Recv");
  return true;
}

void Outgoing::send(int dest, Tag tag, std::vector<u64> words) {
  Pending &p = pending_.emplace_back(Pending{MPI_REQUEST_NULL, std::move(words)});
  check(MPI_Isend(p.words.data(), static_cast<int>(p.words.size()), MPI_UINT64_T, dest, tag, MPI_COMM_WORLD,
                  &p.request),
        "MPI_Isend");
}

void Outgoing::progress() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    int done = 0;
    check(MPI_Test(&it->request, &done, MPI_STATUS_IGNORE), "MPI_Test");
    it = done ? pending_.erase(it) : std::next(it);
  }
}

void Outgoing::flush() {
  for (Pending &p : pending_) check(MPI_Wait(&p.request, MPI_STATUS_IGNORE), "MPI_Wait");
  pending_.clear();
}

void sleeping_barrier() {
  MPI_Request request;
  if (MPI_Ibarrier(MPI_COMM_WORLD, &request) != MPI_SUCCESS) return;
  std::chrono::microseconds nap{50};
  for (;;) {
    int done = 0;
    if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS || done) return;
    std::this_thread::sleep_for(nap);
    nap = std::min(nap * 2, std::chrono::microseconds{5000});
  }
}

void fail(const char *what) {
  std::fprintf(stderr, "moddet-mpi: %s\n", what);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

}  // namespace moddet::mpi
