/*
 * Carries messages of 64-bit words between ranks through probes and nonblocking sends, and holds
 * the clock, the final wait and the abort beside them. A send parks its buffer next to its
 * request; progress() later drops the completed pairs and flush() waits for the rest. A failed MPI
 * call on this path becomes a LinkError, which needs an error handler that returns.
 */
#include "protocol.hpp"

#include "ranks.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  // Takes the probed source and tag, not the wildcards, so that the message matches the size just
  // measured.
  check(
      MPI_Recv(m.words.data(), n, MPI_UINT64_T, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
      "MPI_Recv");
  return true;
}

void Outgoing::send(int dest, Tag tag, std::vector<u64> words) {
  // The buffer's storage stays put when buffers_ grows: vectors move their heap block.
  buffers_.push_back(std::move(words));
  // Null until MPI_Isend fills it; MPI_Testsome and MPI_Waitall pass over null requests.
  requests_.push_back(MPI_REQUEST_NULL);
  const std::vector<u64> &w = buffers_.back();
  check(MPI_Isend(w.data(), static_cast<int>(w.size()), MPI_UINT64_T, dest, tag, MPI_COMM_WORLD,
                  &requests_.back()),
        "MPI_Isend");
}

void Outgoing::progress() {
  if (requests_.empty()) return;
  int n = 0;
  done_.resize(requests_.size());
  check(MPI_Testsome(static_cast<int>(requests_.size()), requests_.data(), &n, done_.data(),
                     MPI_STATUSES_IGNORE),
        "MPI_Testsome");
  if (n <= 0) return;  // none, or MPI_UNDEFINED: no active request
  // Closes the gaps in both vectors alike, so that indices stay paired: of three sends with the
  // middle one completed, entry 2 moves to slot 1 and kept ends at 2.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < requests_.size(); ++k) {
    if (requests_[k] == MPI_REQUEST_NULL) continue;  // completed, freed by MPI_Testsome
    if (kept != k) {                                 // a vector moved onto itself would free its buffer
      requests_[kept] = requests_[k];
      buffers_[kept] = std::move(buffers_[k]);
    }
    ++kept;
  }
  requests_.resize(kept);
  buffers_.resize(kept);
}

void Outgoing::flush() {
  if (!requests_.empty())
    check(MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE),
          "MPI_Waitall");
  requests_.clear();
  buffers_.clear();
}

std::vector<u64> RankPhases::words() const {
  std::vector<u64> w;
  for (const double v : {setup_ms, start_ms, end_ms, threads, units, busy_ms}) w.push_back(std::bit_cast<u64>(v));
  return w;
}

RankPhases RankPhases::of(std::span<const u64> w) {
  // Another length gives default phases instead of a read past the end.
  if (w.size() != kWords) return {};
  const auto d = [&](std::size_t k) { return std::bit_cast<double>(w[k]); };
  return {d(0), d(1), d(2), d(3), d(4), d(5)};
}

double ms_since_init() {
  // Set by the first call in the process, which so becomes the origin of every later reading.
  static const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void sleeping_barrier() {
  MPI_Request request;
  if (MPI_Ibarrier(MPI_COMM_WORLD, &request) != MPI_SUCCESS) return;
  std::chrono::microseconds nap{50};
  for (;;) {
    int done = 0;
    if (MPI_Test(&request, &done, MPI_STATUS_IGNORE) != MPI_SUCCESS || done) return;
    std::this_thread::sleep_for(nap);
    // Sleeps 50, 100, 200 and so on up to 3200, then 5000 microseconds: short waits end promptly,
    // long ones wake rarely.
    nap = std::min(nap * 2, std::chrono::microseconds{5000});
  }
}

void fail(const char *what) {
  std::fprintf(stderr, "moddet-mpi: %s\n", what);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, solve::status(solve::Exit::Link));
  // Keeps the promise not to return, even if MPI_Abort does.
  std::abort();
}

}  // namespace moddet::mpi
