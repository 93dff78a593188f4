#include "protocol.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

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
  check(MPI_Recv(m.words.data(), n, MPI_UINT64_T, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE),
        "MPI_Recv");
  return true;
}

void send(int dest, Tag tag, std::span<const u64> words) {
  check(MPI_Send(words.data(), static_cast<int>(words.size()), MPI_UINT64_T, dest, tag,
                 MPI_COMM_WORLD),
        "MPI_Send");
}

void fail(const char *what) {
  std::fprintf(stderr, "moddet-mpi: %s\n", what);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

}  // namespace moddet::mpi
