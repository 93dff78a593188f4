// The command line's texts against their one source: the exit statuses of
// --help and of the README's table are kExits, the limits quoted are those of
// limits.hpp, and no text a user reads names a library kernel.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "output.hpp"
#include "solve/base/limits.hpp"
#include "solve/families/families.hpp"
#include "solve/base/status.hpp"
#include "support/child.hpp"
#include "tools/tool_run.hpp"

namespace {

namespace solve = moddet::solve;
namespace cli = moddet::cli;

// The library's names that a user has no reason to know.
constexpr const char *kKernels[] = {"callBB",         "interp2var2",          "detBareiss",
                                    "Newton",         "detSymmetricToeplitz", "det64s",
                                    "minorsToeplitz", "detToeplitz"};

// s with every run of blanks and line breaks as one space.
std::string flat(const std::string &s) {
  std::string out;
  for (const char c : s) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
  }
  return out;
}

// A file of the source tree, by its path from the top.
std::string source_file(const std::string &path) {
  std::string here = __FILE__;  // tests/tools/tools_cli_test.cpp
  here.resize(here.rfind("/tests/") + 1);
  std::ifstream f(here + path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string readme() { return source_file("README.md"); }

// The gp front end's kinds are the families of lists in the table: its refusal
// names exactly those, and a family of two lists has its [column, row] branch.
TEST(CliText, GpKindsAreTheTablesFamiliesOfLists) {
  const std::string gp = source_file("share/moddet/moddet.gp.in");
  const std::size_t at = gp.find(": the kind is ");
  ASSERT_NE(at, std::string::npos) << "the gp script has no refusal of a kind";
  const std::string refusal = gp.substr(at, gp.find('\n', at) - at);
  std::vector<std::string> quoted;
  for (std::size_t q = refusal.find("\\\""); q != std::string::npos; q = refusal.find("\\\"", q)) {
    const std::size_t end = refusal.find("\\\"", q + 2);
    ASSERT_NE(end, std::string::npos) << refusal;
    quoted.push_back(refusal.substr(q + 2, end - q - 2));
    q = end + 2;
  }
  std::vector<std::string> want;
  for (const solve::Family &f : solve::families()) {
    if (f.from_values == nullptr) continue;
    want.emplace_back(f.name);
    EXPECT_NE(gp.find("kind == \"" + std::string(f.name) + "\""), std::string::npos) << f.name;
  }
  EXPECT_EQ(quoted, want) << refusal;
}

TEST(CliText, ReadmeExitTableIsKExits) {
  const std::string text = readme();
  const std::size_t at = text.find("**Exit status**");
  ASSERT_NE(at, std::string::npos) << "the README has no exit status table";
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t pos = text.find("|---|---|", at);
  ASSERT_NE(pos, std::string::npos);
  pos = text.find('\n', pos) + 1;
  for (std::size_t end; (end = text.find('\n', pos)) != std::string::npos && text[pos] == '|';
       pos = end + 1) {
    const std::string line = text.substr(pos, end - pos);  // "| 3 | meaning |"
    ASSERT_TRUE(line.size() > 4 && line.substr(line.size() - 2) == " |") << line;
    const std::size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    rows.emplace_back(line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5));
  }
  ASSERT_EQ(rows.size(), std::size(solve::kExits));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].first, std::to_string(solve::status(solve::kExits[k].code)));
    EXPECT_EQ(rows[k].second, solve::kExits[k].meaning);
  }
}

// The help's statuses are kExits, and its limits are the table's.
TEST(CliText, HelpQuotesTheTables) {
  for (std::string_view program : {"moddet", "moddet-mpi"}) {
    const std::string help = cli::usage(program);
    EXPECT_EQ(help.rfind("Usage: " + std::string(program) + " [OPTIONS] [VECTOR | MATRIX | -]\n", 0), 0u);
    // "Exit status: 0 success; 1 ...; 143 ...." in kExits' order.
    const std::string one_line = flat(help);
    std::size_t at = one_line.find("Exit status:");
    ASSERT_NE(at, std::string::npos) << help;
    for (const solve::ExitDoc &e : solve::kExits) {
      const std::string entry = std::to_string(solve::status(e.code)) + " " + e.meaning;
      const std::size_t next = one_line.find(entry, at);
      EXPECT_NE(next, std::string::npos) << entry;
      if (next != std::string::npos) at = next + entry.size();
    }
    EXPECT_EQ(one_line.substr(at), ". ") << "the help ends with the last status";
    EXPECT_NE(one_line.find("order at most " + std::to_string(solve::kMaxOrder) + ";"), std::string::npos);
    EXPECT_NE(one_line.find("at most " + std::to_string(solve::kMaxThreads) + ")"), std::string::npos);
    for (const char *kernel : kKernels) EXPECT_EQ(help.find(kernel), std::string::npos) << kernel;
  }
}

// The limits the parser enforces are the table's.
TEST(CliText, ParserEnforcesTheLimits) {
  const std::string most = std::to_string(solve::kMaxThreads), over = std::to_string(solve::kMaxThreads + 1);
  const std::vector<std::string_view> ok = {"-j", most, "u"}, bad = {"-j", over, "u"};
  const cli::Result<cli::Options> a = cli::parse_args(ok);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->threads, solve::kMaxThreads);
  const cli::Result<cli::Options> b = cli::parse_args(bad);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.code(), solve::Exit::BadInput);
  EXPECT_EQ(b.error(), "-j takes a thread count from 1 to " + most + ", not '" + over + "'");
}

// What the program prints names what it checked, not the kernel that did it.
TEST(CliText, OutputNamesNoKernel) {
  const moddet_test::Args runs[] = {{},
                                    {"-p", "1000003", "u,1,2"},
                                    {"-v", "3,1"},
                                    {"--json", "--matrix", "hankel", "1,2,u,4,5"},
                                    {"--minors", "--matrix", "toeplitz", "1,2,u;1,3,4"},
                                    {"--minors", "1,2,u,3"}};
  for (const moddet_test::Args &args : runs) {
    const moddet_test::ToolRun r = moddet_test::run_tool(args);
    ASSERT_EQ(r.status, 0) << moddet_test::describe(args, r);
    for (const char *kernel : kKernels) {
      EXPECT_EQ(r.out.find(kernel), std::string::npos) << kernel << "\n" << r.out;
      EXPECT_EQ(r.err.find(kernel), std::string::npos) << kernel << "\n" << r.err;
    }
    EXPECT_NE(r.out.find("determinant"), std::string::npos) << r.out;
  }
}

// A failed GMP allocation ends as every out-of-memory stop does: status 5
// and one line on stderr, not GMP's abort.
TEST(CliEnds, GmpAllocationFailureEndsAsOutOfMemory) {
#ifdef MODDET_TEST_ASAN
  GTEST_SKIP() << "an address-space cap does not work under ASan";
#endif
  const moddet_test::ChildResult c = moddet_test::run_in_child([] {
    dup2(1, 2);  // the message, captured
    cli::start_program("moddet");
    moddet_test::cap_address_space_near_current();
    mpz_class big;
    mpz_realloc2(big.get_mpz_t(), mp_bitcnt_t{1} << 33);  // 1 GiB
    std::_Exit(0);
  });
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.status, 5) << c.out;
  EXPECT_EQ(c.out.rfind("moddet: out of memory: ", 0), 0u) << c.out;
  EXPECT_EQ(moddet_test::lines(c.out).size(), 1u) << c.out;
}

// Threads that run out of memory together: one message, status 5.
TEST(CliEnds, OutOfMemoryOnManyThreadsSaysItOnce) {
  const moddet_test::ChildResult c = moddet_test::run_in_child([] {
    dup2(1, 2);  // the message, captured
    cli::start_program("moddet");
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < 8) {
        }
        cli::out_of_memory();
      });
    for (std::thread &t : threads) t.join();
    std::_Exit(0);
  });
  ASSERT_TRUE(c.exited);
  EXPECT_EQ(c.status, 5) << c.out;
  EXPECT_EQ(moddet_test::lines(c.out).size(), 1u) << c.out;
}

}  // namespace
