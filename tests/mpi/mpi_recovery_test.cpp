// moddet-mpi's checkpoint across failures: a job killed with SIGKILL, a job
// whose rank dies and a SIGTERM to rank 0 resume with another number of
// ranks and print moddet's bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "mpi/mpi_run.hpp"

namespace {

using namespace moddet_mpi_test;

// Order 100 with two symbols over the integers: 143 units of about 3 KiB of
// checkpoint each, a second or so on two cores.
Args problem() { return {"-j", "1", vector_text(100, 2, 3, moddet_test::test_seed(17))}; }

Args with_checkpoint(const std::string &path) {
  Args a = {"--checkpoint", path};
  for (const std::string &s : problem()) a.push_back(s);
  return a;
}

// The "resuming with K of N units" note of a rerun: {K, N}, or {-1, -1}.
std::pair<long, long> units_resumed(const std::string &err) {
  long k = -1, n = -1;
  const size_t at = err.find("resuming with ");
  if (at == std::string::npos || std::sscanf(err.c_str() + at, "resuming with %ld of %ld", &k, &n) != 2)
    return {-1, -1};
  return {k, n};
}

// Waits until the checkpoint holds a few records, well before the end
// (about 450 KiB).
void wait_for_records(const std::string &ck) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (file_size(ck) < 32 * 1024 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The rank of the job that holds path open: rank 0, with the checkpoint.
pid_t rank_holding(pid_t mpirun_pid, const std::string &path) {
  for (pid_t rank : children_of(mpirun_pid)) {
    const std::string dir = "/proc/" + std::to_string(rank) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) continue;
    bool holds = false;
    while (const dirent *ent = readdir(d)) {
      char target[4096];
      const ssize_t n = readlink((dir + "/" + ent->d_name).c_str(), target, sizeof target);
      holds = holds || (n > 0 && std::string(target, static_cast<size_t>(n)) == path);
    }
    closedir(d);
    if (holds) return rank;
  }
  return -1;
}

TEST(MpiRecovery, JobKilledMidRunResumesWithOtherRankCounts) {
  const Outcome want = Child(moddet(problem())).wait();
  ASSERT_EQ(want.status, 0) << want.err;
  const struct { int killed_ranks, resumed_ranks; } cases[] = {{2, 4}, {4, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.killed_ranks) + " ranks killed, " + std::to_string(c.resumed_ranks) +
                 " resume");
    const std::string ck = temp_path("killed.ck");
    std::remove(ck.c_str());
    Child job(mpirun(c.killed_ranks, with_checkpoint(ck)));
    // Every rank with SIGKILL, then mpirun, so that no rank outlives it
    // holding the file.
    wait_for_records(ck);
    for (pid_t rank : children_of(job.pid)) kill(rank, SIGKILL);
    kill(job.pid, SIGKILL);
    const Outcome killed = job.wait();
    EXPECT_NE(killed.status, 0) << killed.err;
    EXPECT_EQ(killed.out, "");

    const Args rerun = mpirun(c.resumed_ranks, with_checkpoint(ck));
    const Outcome got = Child(rerun).wait();
    EXPECT_EQ(got.status, 0) << describe(rerun, got);
    EXPECT_EQ(got.out, want.out) << describe(rerun, got);
    const auto [resumed, total] = units_resumed(got.err);
    EXPECT_GT(resumed, 0) << describe(rerun, got);
    EXPECT_LT(resumed, total) << "killed after the end\n" << describe(rerun, got);
    std::remove(ck.c_str());
  }
}

// SIGTERM to rank 0 alone: the other ranks return their running units, rank
// 0 saves them and stops as moddet does; a rerun completes. Twice as well: a
// job step at Slurm's time limit gets one from slurmstepd and one from srun.
TEST(MpiRecovery, SigtermToRankZeroSavesAndExitsWith143) {
  const Outcome want = Child(moddet(problem())).wait();
  ASSERT_EQ(want.status, 0) << want.err;
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " SIGTERM");
    const std::string ck = temp_path("term.ck");
    std::remove(ck.c_str());
    Child job(mpirun(3, with_checkpoint(ck)));
    wait_for_records(ck);
    const pid_t rank0 = rank_holding(job.pid, ck);
    ASSERT_GT(rank0, 0);
    for (int k = 0; k < signals; ++k) {
      if (k > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(rank0, SIGTERM);
    }
    const Outcome stopped = job.wait();
    EXPECT_EQ(stopped.status, 143) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("moddet-mpi: interrupted by SIGTERM: "), std::string::npos) << stopped.err;

    const Args rerun = mpirun(2, with_checkpoint(ck));
    const Outcome got = Child(rerun).wait();
    EXPECT_EQ(got.status, 0) << describe(rerun, got);
    EXPECT_EQ(got.out, want.out) << describe(rerun, got);
    EXPECT_GT(units_resumed(got.err).first, 0) << describe(rerun, got);
    std::remove(ck.c_str());
  }
}

// Rank 1 of the test build dies with SIGKILL after a few units: mpirun stops
// the job and says so; the checkpoint keeps what rank 0 received, and a
// rerun on two ranks completes it.
TEST(MpiRecovery, RankThatDiesStopsTheJobAndTheCheckpointCompletes) {
  const Outcome want = Child(moddet(problem())).wait();
  ASSERT_EQ(want.status, 0) << want.err;
  const std::string ck = temp_path("failed.ck");
  std::remove(ck.c_str());
  // Without -q: mpirun's own report of the dead rank is the message.
  const Args failing = mpirun_tool(MODDET_MPI_FAULTS_PATH, 3, with_checkpoint(ck),
                                   {"-x", "MODDET_MPI_TEST_CRASH_AFTER"}, false);
  const Outcome failed = Child(failing, {"MODDET_MPI_TEST_CRASH_AFTER=4"}).wait();
  EXPECT_NE(failed.status, 0) << describe(failing, failed);
  EXPECT_EQ(failed.out, "") << describe(failing, failed);
  EXPECT_NE(failed.err.find("rank 1"), std::string::npos) << describe(failing, failed);
  EXPECT_NE(failed.err.find("signal 9"), std::string::npos) << describe(failing, failed);

  const Args rerun = mpirun(2, with_checkpoint(ck));
  const Outcome got = Child(rerun).wait();
  EXPECT_EQ(got.status, 0) << describe(rerun, got);
  EXPECT_EQ(got.out, want.out) << describe(rerun, got);
  EXPECT_GE(units_resumed(got.err).first, 4) << describe(rerun, got);
  std::remove(ck.c_str());

  // Without a checkpoint the job fails the same way and prints nothing.
  const Args bare =
      mpirun_tool(MODDET_MPI_FAULTS_PATH, 2, problem(), {"-x", "MODDET_MPI_TEST_CRASH_AFTER"}, true);
  const Outcome lost = Child(bare, {"MODDET_MPI_TEST_CRASH_AFTER=1"}).wait();
  EXPECT_NE(lost.status, 0) << describe(bare, lost);
  EXPECT_EQ(lost.out, "") << describe(bare, lost);
}

}  // namespace
