// moddet-mpi under mpirun on this machine against moddet's bytes: 1, 2 and 4
// ranks over problems with 0, 1 and 2 symbols, mod p and over the integers,
// the other families and --minors among them, dense matrices too;
// bad input and a foreign checkpoint reported once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpi/mpi_run.hpp"

namespace {

using namespace moddet_mpi_test;

struct Case {
  const char *what;
  Args args;
};

// An order-n integer matrix with entries of up to 30 digits, rows one per line.
std::string dense_text(int n, std::uint64_t seed) {
  moddet_test::Rng rng(seed);
  std::string s;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c)
      s += (c ? " " : "") + std::to_string(rng.below(2) ? 1 : -1) + std::to_string(rng.word()) +
           std::to_string(rng.word() % 1000000000000);
    s += "\n";
  }
  return s;
}

// Problems of a few units each, some several units per prime (order 100 with
// two symbols), mod p and over the integers.
std::vector<Case> problems() {
  const std::uint64_t seed = moddet_test::test_seed(13);
  const std::string none = vector_text(24, 0, 0, seed);
  const std::string one = vector_text(30, 3, 0, seed + 1);
  const std::string two = vector_text(100, 2, 3, seed + 2);
  return {
      {"no symbol over the integers", {none}},
      {"no symbol mod p", {"-p", "1000003", none}},
      {"one symbol over the integers", {one}},
      {"one symbol mod p, signed", {"-p", "998244353", "--signed", one}},
      {"two symbols over the integers", {two}},
      {"two symbols over the integers, early, as JSON", {"--early", "--json", two}},
      {"two symbols mod p", {"-p", "9223372036854775783", two}},
      {"hankel, one symbol over the integers", {"--matrix", "hankel", vector_text(59, 7, 0, seed + 3)}},
      {"toeplitz minors over the integers",
       {"--matrix", "toeplitz", "--minors",
        vector_text(20, 0, 0, seed + 4) + ";" + vector_text(20, 0, 0, seed + 4)}},
      {"symmetric minors, two symbols, as JSON", {"--minors", "--json", vector_text(40, 2, 5, seed + 5)}},
      {"a dense matrix in two variables",
       {"--matrix", "dense", "[[x + 1, y, 3], [2, x*y, 1], [y^2, 5, x - 7]]"}},
      {"two symbols, sparse, over the integers", {"--interpolation", "sparse", vector_text(60, 2, 3, seed + 6)}},
      {"symmetric minors, sparse, as JSON", {"--interpolation", "sparse", "--minors", "--json", vector_text(20, 2, 5, seed + 7)}},
      {"a dense integer matrix, early, as JSON",
       {"--matrix", "dense", "--early", "--json", dense_text(40, seed + 3)}},
  };
}

TEST(MpiProgram, SameBytesAsModdetOnOneTwoAndFourRanks) {
  std::printf("seed %llu\n", static_cast<unsigned long long>(moddet_test::test_seed(13)));
  for (const Case &p : problems()) {
    const Outcome want = Child(moddet(p.args)).wait();
    ASSERT_EQ(want.status, 0) << p.what << "\n" << describe(moddet(p.args), want);
    for (int ranks : {1, 2, 4}) {
      const Args argv = mpirun(ranks, p.args);
      const Outcome got = Child(argv).wait();
      EXPECT_EQ(got.status, 0) << p.what << "\n" << describe(argv, got);
      EXPECT_EQ(got.out, want.out) << p.what << "\n" << describe(argv, got);
    }
  }
}

// Bad input: one message from rank 0 alone, status 2, nothing on stdout.
TEST(MpiProgram, BadInputReportedOnceWithStatusTwo) {
  const Args cases[] = {{"1,2,x"}, {"-p", "4", "1,u"}, {"--no-such-option", "1,2"}};
  for (const Args &args : cases) {
    const Args argv = mpirun(3, args);
    const Outcome got = Child(argv).wait();
    EXPECT_EQ(got.status, 2) << describe(argv, got);
    EXPECT_EQ(got.out, "") << describe(argv, got);
    ASSERT_FALSE(got.err.empty()) << describe(argv, got);
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << "one line\n" << describe(argv, got);
    EXPECT_EQ(got.err.rfind("moddet-mpi: ", 0), 0u) << describe(argv, got);
  }
}

// A checkpoint of another run stops rank 0 before the run starts: the other
// ranks must stop with it, and the file stays as it was.
TEST(MpiProgram, CheckpointOfAnotherRunRefusedWithStatusTwo) {
  const std::string ck = temp_path("other.ck");
  std::remove(ck.c_str());
  ASSERT_EQ(Child(moddet({"--checkpoint", ck, "1,2,3,u"})).wait().status, 0);
  const off_t size = file_size(ck);
  const Args argv = mpirun(3, {"--checkpoint", ck, "1,2,4,u"});
  const Outcome got = Child(argv).wait();
  EXPECT_EQ(got.status, 2) << describe(argv, got);
  EXPECT_EQ(got.out, "") << describe(argv, got);
  EXPECT_EQ(got.err.rfind("moddet-mpi: ", 0), 0u) << describe(argv, got);
  EXPECT_EQ(file_size(ck), size);
  std::remove(ck.c_str());
}

// --plan counts the threads of every rank.
TEST(MpiProgram, PlanCountsEveryRanksThreads) {
  const Args argv = mpirun(3, {"--plan", "-j", "2", "1,2,u,4"});
  const Outcome got = Child(argv).wait();
  EXPECT_EQ(got.status, 0) << describe(argv, got);
  EXPECT_NE(got.out.find("threads:      6 on 3 ranks\n"), std::string::npos) << describe(argv, got);
}

// The value after key in text, read by format (one conversion), or fails.
template <typename T>
T read_after(const std::string &text, const std::string &key, const char *format) {
  const size_t at = text.find(key);
  T v{};
  EXPECT_NE(at, std::string::npos) << key << " not in\n" << text;
  if (at != std::string::npos) {
    EXPECT_EQ(std::sscanf(text.c_str() + at + key.size(), format, &v), 1) << text;
  }
  return v;
}

// --plan's job script request for the ranks and threads given: the time is
// 1.5 x the estimate on every rank's threads and 2 minutes, in whole minutes;
// the memory per CPU covers rank 0 (the largest) on its threads.
TEST(MpiProgram, PlanGivesTheJobScriptsTimeAndMemory) {
  const struct {
    int ranks, threads, order;
    bool checkpoint;
  } cases[] = {{3, 2, 160, false}, {2, 3, 90, true}, {1, 4, 60, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.ranks) + " x " + std::to_string(c.threads));
    Args args = {"--plan", "-j", std::to_string(c.threads), vector_text(c.order, 2, 3, 5)};
    if (c.checkpoint) args.insert(args.begin(), {"--checkpoint", temp_path("plan.ck")});
    const Args argv = mpirun(c.ranks, args);
    const Outcome got = Child(argv).wait();
    ASSERT_EQ(got.status, 0) << describe(argv, got);
    const std::string want = "job script:   --ntasks=" + std::to_string(c.ranks) +
                             " --cpus-per-task=" + std::to_string(c.threads) + " --time=";
    const size_t at = got.out.find(want);
    ASSERT_NE(at, std::string::npos) << got.out;
    int hours = 0, minutes = 0;
    ASSERT_EQ(std::sscanf(got.out.c_str() + at + want.size(), "%d:%d", &hours, &minutes), 2) << got.out;
    const double core_hours = read_after<double>(got.out, "core-hours:   ", "%lf");
    const double estimate = core_hours * 3600 / (c.ranks * c.threads);
    const double limit = 60.0 * (60 * hours + minutes);
    EXPECT_GE(limit, 1.5 * estimate + 120) << got.out;
    EXPECT_LT(limit, 1.5 * estimate + 120 + 60 + 1) << got.out;
    const double rank0_mib = read_after<double>(got.out, "per rank:     rank 0 ", "%lf");
    const int per_cpu = read_after<int>(got.out, " --mem-per-cpu=", "%d");
    EXPECT_GE(per_cpu * c.threads, rank0_mib * 1.25) << got.out;
    EXPECT_LE(per_cpu * c.threads, rank0_mib * 1.25 + c.threads + 1) << got.out;
    EXPECT_EQ(got.out.find("every other rank") != std::string::npos, c.ranks > 1) << got.out;
    const double node_hours = read_after<double>(got.out, "node-hours:   ", "%lf");
    EXPECT_NEAR(node_hours, c.ranks * limit / 3600, 0.002 * node_hours + 1e-3) << got.out;
    EXPECT_EQ(moddet_mpi_test::file_size(temp_path("plan.ck")), -1) << "--plan made the checkpoint";
  }
}

// --verbose gives each rank's phases in order (set-up, then its run), and the
// units the other ranks say they evaluated are the units rank 0 received.
TEST(MpiProgram, VerboseGivesEveryRanksPhases) {
  const int ranks = 3, threads = 2;
  const Args argv = mpirun(ranks, {"-v", "-j", std::to_string(threads), vector_text(70, 2, 3, 9)});
  const Outcome got = Child(argv).wait();
  ASSERT_EQ(got.status, 0) << describe(argv, got);
  const long served = read_after<long>(got.err, "rank 0 served ", "%ld");
  long units = 0;
  for (int r = 0; r < ranks; ++r) {
    SCOPED_TRACE("rank " + std::to_string(r));
    const std::string key = "moddet-mpi: rank " + std::to_string(r) + ": set-up until ";
    const size_t at = got.err.find(key);
    ASSERT_NE(at, std::string::npos) << got.err;
    double setup = 0, start = 0, end = 0;
    ASSERT_EQ(std::sscanf(got.err.c_str() + at + key.size(), "%lf ms, run %lf to %lf ms", &setup, &start, &end), 3)
        << got.err;
    EXPECT_GE(setup, 0);
    EXPECT_LE(setup, start);
    EXPECT_LE(start, end);
    if (r == 0) {
      // Every rank runs on this machine: the others' threads are free once they stop.
      const std::string line = got.err.substr(at, got.err.find('\n', at) - at);
      EXPECT_NE(line.find(", helped at the end by the " + std::to_string((ranks - 1) * threads) + " threads of"),
                std::string::npos)
          << line;
      continue;
    }
    int th = 0;
    long n = 0;
    double busy = -1;
    const std::string line = got.err.substr(at, got.err.find('\n', at) - at);
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(" ms, ", line.find(" to ")) + 5,
                          "%d threads, %ld units, threads busy %lf", &th, &n, &busy),
              3)
        << line;
    EXPECT_EQ(th, threads) << line;
    EXPECT_GE(busy, 0) << line;
    EXPECT_LE(busy, 100.5) << line;
    units += n;
  }
  EXPECT_EQ(units, served) << got.err;
}

// Under mpirun the output goes through -o: rank 0 writes the file itself, so a
// failed write is its status, which Open MPI's forwarding of stdout hides.
TEST(MpiProgram, OutputFileWrittenByRankZero) {
  const std::string out = temp_path("det.txt");
  std::remove(out.c_str());
  const Args args = {"--json", "1,2,u,4,w"};
  const Outcome want = Child(moddet(args)).wait();
  ASSERT_EQ(want.status, 0) << describe(moddet(args), want);
  Args with_o = args;
  with_o.insert(with_o.begin(), {"-o", out});
  const Args argv = mpirun(2, with_o);
  const Outcome got = Child(argv).wait();
  EXPECT_EQ(got.status, 0) << describe(argv, got);
  EXPECT_EQ(got.out, "") << describe(argv, got);
  std::ifstream f(out, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, want.out);
  std::remove(out.c_str());

  const Args missing = mpirun(2, {"-o", temp_path("no/such/dir/det.txt"), "1,2,u"});
  const Outcome bad = Child(missing).wait();
  EXPECT_EQ(bad.status, 3) << describe(missing, bad);
  EXPECT_EQ(bad.err.rfind("moddet-mpi: cannot write the output to ", 0), 0u) << describe(missing, bad);
  EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << "one line\n" << describe(missing, bad);
}

TEST(MpiProgram, HelpNamesTheMpiProgram) {
  const Args argv = mpirun(2, {"--help"});
  const Outcome got = Child(argv).wait();
  EXPECT_EQ(got.status, 0) << describe(argv, got);
  EXPECT_EQ(got.out.rfind("Usage: moddet-mpi [OPTIONS] [VECTOR | MATRIX | -]\n", 0), 0u) << describe(argv, got);
  // mpirun hides a failed write to stdout: the help says to use -o (its
  // words found across the help's line breaks).
  std::string flat;
  for (const char c : got.out)
    if (c != '\n' && (c != ' ' || (!flat.empty() && flat.back() != ' '))) flat += c;
  EXPECT_NE(flat.find("hides a failed write to it (> /dev/full)"), std::string::npos) << got.out;
}

// -v's phase lines and every other line on stderr name the MPI program.
TEST(MpiProgram, VerboseLinesNameTheMpiProgram) {
  const Args argv = mpirun(2, {"-v", "1,2,u,4"});
  const Outcome got = Child(argv).wait();
  EXPECT_EQ(got.status, 0) << describe(argv, got);
  EXPECT_NE(got.err.find("moddet-mpi: plan: "), std::string::npos) << describe(argv, got);
  EXPECT_NE(got.err.find("moddet-mpi: certificate: "), std::string::npos) << describe(argv, got);
  for (std::size_t at = 0; at < got.err.size(); at = got.err.find('\n', at) + 1) {
    EXPECT_EQ(got.err.compare(at, 12, "moddet-mpi: "), 0) << describe(argv, got);
    if (got.err.find('\n', at) == std::string::npos) break;
  }
}

}  // namespace
