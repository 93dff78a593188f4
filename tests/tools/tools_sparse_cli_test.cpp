// The moddet program (MODDET_TOOL names it) with --interpolation sparse, run
// as a child: the dense route's coefficients in every format, the same bytes
// on every thread count and after a resume, the stored support, the
// probabilistic guarantee in the output, and the certificate refusing a
// support found modulo a prime too small.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "support/rng.hpp"
#include "tool_run.hpp"

namespace {

using moddet_test::Args;
using moddet_test::Process;
using moddet_test::run_tool;
using moddet_test::ToolRun;

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A symmetric Toeplitz generator of order m with u and w at entries 2 and 3
// and random two-digit integers elsewhere.
std::string generator(int m, std::uint64_t seed) {
  moddet_test::Rng rng(seed);
  std::string s;
  for (int k = 0; k < m; ++k) s += (k ? "," : "") + (k == 1 ? "u" : k == 2 ? "w" : std::to_string(10 + rng.below(90)));
  return s;
}

// The output without what differs between the schemes: the sparse run's
// interpolation line (text) or member (JSON), the evaluation count and the
// modular self-check's point (drawn off the dense points only).
std::string without_scheme(std::string s) {
  s = std::regex_replace(s, std::regex("interpolation: [^\n]*\n"), "");
  s = std::regex_replace(s, std::regex(",\"interpolation\":\\{[^}]*\\}"), "");
  s = std::regex_replace(s, std::regex("\"evaluations\":[0-9]+,"), "");
  return std::regex_replace(s, std::regex("self-check at [^\n]*\n"), "");
}

Args with(Args args, std::initializer_list<std::string> front) {
  args.insert(args.begin(), front);
  return args;
}

struct Case {
  const char *what;
  Args args;
};

// Zero, one and two symbols, minors, every format, integers and residues.
std::vector<Case> cases() {
  const std::uint64_t seed = moddet_test::test_seed(2614);
  return {
      {"two symbols", {generator(14, seed)}},
      {"two symbols as JSON", {"--json", generator(12, seed + 1)}},
      {"two symbols as an expression", {"--format", "expr", generator(12, seed + 2)}},
      {"two symbols mod p, signed", {"-p", "1000003", "--signed", generator(16, seed + 3)}},
      {"minors", {"--minors", generator(9, seed + 4)}},
      {"minors as JSON", {"--minors", "--json", generator(9, seed + 5)}},
      {"one symbol, early", {"--early", "5, 1, u, 7, 3, 2"}},
      {"no symbol", {"5, 1, 4, 7, 3, 2"}},
      {"toeplitz", {"--matrix", "toeplitz", "2, u, 5, 1, 3; 2, 7, w, 4, 1"}},
      {"dense in x and y", {"--matrix", "dense", "[[x + 1, y, 3], [2, x*y, 1], [y^2, 5, x - 7]]"}},
  };
}

TEST(SparseCli, DenseCoefficientsAndSameBytesOnEveryThreadCount) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    const ToolRun dense = run_tool(with(c.args, {"--interpolation", "dense"}));
    ASSERT_EQ(dense.status, 0) << dense.err;
    const ToolRun one = run_tool(with(c.args, {"--interpolation", "sparse", "-j", "1"}));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(without_scheme(one.out), without_scheme(dense.out));
    const ToolRun said = run_tool(with(c.args, {"--interpolation", "sparse", "-v"}));
    EXPECT_TRUE(contains(said.err, "interpolation: forced by --interpolation sparse; sparse")) << said.err;
    for (const char *j : {"2", "7"}) {
      const ToolRun many = run_tool(with(c.args, {"--interpolation", "sparse", "-j", j}));
      EXPECT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.out, one.out) << "-j " << j;
    }
  }
}

// Which scheme ran and its bound, in the header and the JSON; the dense route
// prints as before (no such line) and --plan and -v say which and why.
TEST(SparseCli, OutputStatesTheSchemeAndItsBound) {
  const std::string g = generator(10, 7);
  const ToolRun text = run_tool({"--interpolation", "sparse", g});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "\ninterpolation: sparse (Zippel), support of ")) << text.out;
  EXPECT_TRUE(contains(text.out, "probabilistic: a wrong support passes its checks with probability <= ")) << text.out;
  const ToolRun json = run_tool({"--interpolation", "sparse", "--json", g});
  EXPECT_TRUE(contains(json.out, ",\"interpolation\":{\"scheme\":\"sparse\",\"terms\":")) << json.out;
  EXPECT_TRUE(contains(json.out, "\"failure_bound\":")) << json.out;
  const ToolRun dense = run_tool({g});
  EXPECT_FALSE(contains(dense.out, "interpolation")) << dense.out;
  struct Said {
    Args args;
    std::vector<std::string> words;
  };
  const Said said[] = {
      {{"--plan", g}, {"interpolation: dense for 2 variables", "dense (lower set), proven"}},
      {{"--plan", "--interpolation", "sparse", g}, {"forced by --interpolation sparse", "discovery:    "}},
      {{"-v", "--interpolation", "sparse", g}, {"moddet: interpolation: forced by", "moddet: discovery: "}},
      {{"-v", g}, {"moddet: interpolation: dense for 2 variables"}},
  };
  for (const Said &s : said) {
    const ToolRun r = run_tool(s.args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &w : s.words) EXPECT_TRUE(contains(r.out + r.err, w)) << w << "\n" << r.out << r.err;
  }
}

// Degree bounds whose dense lower set (501 x 101 x 401 points) is past the
// points a prime may have: the plan takes the sparse route and gives the
// determinant; forced onto the dense route the job refuses with one line and
// status 2, before any evaluation.
TEST(SparseCli, PastTheDenseLimitTheSparseRouteRuns) {
  const Args matrix = {"--matrix", "dense", "[x^300, y; z, x^200*y^100*z^400]"};
  const ToolRun sparse = run_tool(matrix);
  ASSERT_EQ(sparse.status, 0) << sparse.err;
  EXPECT_TRUE(contains(sparse.out, "\ninterpolation: sparse (Zippel), support of 2 terms")) << sparse.out;
  EXPECT_TRUE(contains(sparse.out, "det = x^500*y^100*z^400\n    - y*z\n")) << sparse.out;
  const ToolRun dense = run_tool(with(matrix, {"--interpolation", "dense"}));
  EXPECT_EQ(dense.status, 2);
  EXPECT_EQ(dense.out, "");
  EXPECT_EQ(dense.err,
            "moddet: the degree bounds ask for more evaluation points than 16785409 per prime on the dense route "
            "(forced by --interpolation dense): --interpolation sparse interpolates from the terms (see moddet "
            "--help)\n");
}

// Past the dense route's few points, the plan weighs the terms it can expect:
// entries that fill their degrees (every monomial of degree <= 1 in five
// variables) make a result that fills its lower set, where the sparse route
// would take about twenty evaluations a term; monomial entries (Vandermonde)
// leave most of it empty.
TEST(SparseCli, PlanTakesTheDenseRouteForEntriesThatFillTheirDegrees) {
  std::string filled = "[", vandermonde = "[";
  moddet_test::Rng rng(31);
  for (int i = 0; i < 22; ++i)
    for (int j = 0; j < 22; ++j) {
      std::string e = std::to_string(10 + rng.below(90));
      for (int v = 0; v < 5; ++v) e += " + " + std::to_string(1 + rng.below(9)) + "*x" + std::to_string(v);
      filled += e + (j < 21 ? ", " : i < 21 ? "; " : "]");
    }
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      vandermonde += "x" + std::to_string(i) + "^" + std::to_string(j) + (j < 6 ? ", " : i < 6 ? "; " : "]");
  const struct {
    std::string matrix;
    const char *said;
  } cases[] = {
      {filled, "interpolation: dense: its entries fill their degrees, and its 80730 points"},
      {vandermonde, "interpolation: sparse: the dense lower set has more than 65536 points"},
  };
  for (const auto &c : cases) {
    const ToolRun r = run_tool({"--plan", "--matrix", "dense", c.matrix});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, c.said)) << r.out;
  }
}

// 1129 divides exactly one coefficient of this determinant (-1129 u^4 w^2): a
// support found modulo 1129 lacks that term and the certificate refuses with
// status 1; modulo 2267, which divides none, it agrees.
TEST(SparseCli, SupportModuloATinyPrimeIsRefusedByTheCertificate) {
  const Args args = {"--interpolation", "sparse", "3, u, 1, w, 7, 2, 5, 4"};
  const std::string tool = std::getenv("MODDET_TOOL");
  const ToolRun bad = Process(with(args, {tool}), {}, {"MODDET_TEST_DISCOVERY_PRIME=1129"}).wait();
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.out, "DISAGREE")) << bad.out;
  EXPECT_TRUE(contains(bad.err, "moddet: the certificate failed: the result and the determinant differ at the check "
                                "point (the sparse support missed a term"))
      << bad.err;
  EXPECT_EQ(moddet_test::lines(bad.err).size(), 1u) << bad.err;
  const ToolRun good = Process(with(args, {tool}), {}, {"MODDET_TEST_DISCOVERY_PRIME=2267"}).wait();
  EXPECT_EQ(good.status, 0) << good.err;
}

struct TempDir {
  std::string path;
  TempDir() {
    char d[] = "/tmp/moddet_sparse_XXXXXX";
    path = mkdtemp(d) ? d : "";
  }
  ~TempDir() {
    if (!path.empty()) moddet_test::shell("rm -rf '" + path + "'");
  }
};

// A run killed after its discovery resumes from the stored support (no
// discovery again) to the same bytes; so does one killed at random moments.
TEST(SparseCli, KilledAfterDiscoveryResumesToTheSameBytes) {
  const Args problem = {"--interpolation", "sparse", generator(100, moddet_test::test_seed(2615))};
  const ToolRun whole = run_tool(with(problem, {"-j", "2"}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string ck = dir.path + "/ck";
  const std::string tool = std::getenv("MODDET_TOOL");
  std::mt19937_64 rng(moddet_test::test_seed(2616));
  bool after_discovery = false;
  for (int trial = 0; trial < 4 && !after_discovery; ++trial) {
    Process p(with(problem, {tool, "-j", "2", "--checkpoint", ck}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400 + 300 * trial + static_cast<int>(rng() % 200)));
    kill(p.pid, SIGKILL);
    const ToolRun cut = p.wait();
    if (cut.status == 0) EXPECT_EQ(cut.out, whole.out);
    after_discovery = cut.status == -1 && exists(ck + ".support");
  }
  const ToolRun rest = run_tool(with(problem, {"-v", "-j", "3", "--checkpoint", ck}));
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out, whole.out);
  EXPECT_TRUE(contains(rest.err, "moddet: discovery: support read from the checkpoint")) << rest.err;
  EXPECT_TRUE(after_discovery) << "no run was killed after its discovery";
  const ToolRun plan = run_tool(with(problem, {"--plan", "--checkpoint", ck}));
  EXPECT_TRUE(contains(plan.out, "discovery:    the support read from the checkpoint")) << plan.out;
}

}  // namespace
