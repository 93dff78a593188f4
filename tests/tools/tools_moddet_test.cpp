// The moddet program, run as a child process (MODDET_TOOL names it): the
// built-in example, exact output for small cases, JSON checked against
// tdet64s at random points, and exit status 2 with one message for bad input.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "moddet.h"
#include "support/rng.hpp"

namespace {

using moddet_test::kP63;
using moddet_test::Rng;
using Vec = std::vector<std::uint64_t>;
__extension__ typedef unsigned __int128 u128;

struct ToolRun {
  std::string out, err;
  int status = -1;  // exit status, -1 when killed by a signal
};

ToolRun run_tool(const std::vector<std::string>& args) {
  const char* tool = std::getenv("MODDET_TOOL");
  if (tool == nullptr) {
    ADD_FAILURE() << "MODDET_TOOL is not set";
    return {};
  }
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ToolRun r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sink[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) std::abort();
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[4096];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sink[k]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string describe(const std::vector<std::string>& args, const ToolRun& r) {
  std::string s = "args:";
  for (const auto& a : args) s += " '" + a + "'";
  return s + "\nstatus " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    v.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return v;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Tool, BuiltInExampleAgrees) {
  const ToolRun r = run_tool({});
  ASSERT_EQ(r.status, 0) << describe({}, r);
  EXPECT_EQ(r.err, "");
  const auto ls = lines(r.out);
  ASSERT_GE(ls.size(), 5u) << r.out;
  EXPECT_EQ(ls[0], "modulus: p = 9223372036854775783");
  EXPECT_EQ(ls[1], "matrix: symmetric Toeplitz of order 10, generator (4, 2, 0, 1, 3, 0, u, 1, w, 2)");
  EXPECT_EQ(ls[2], "symbols: u at position 7 (degree bound 8), w at position 9 (degree bound 4)");
  EXPECT_EQ(ls[3].rfind("det = ", 0), 0u) << ls[3];
  EXPECT_EQ(ls.back().rfind("self-check at u = ", 0), 0u) << ls.back();
  EXPECT_TRUE(ends_with(ls.back(), ": agree")) << ls.back();
  // The constant term is det of the generator with u = w = 0, computed here.
  const Vec t = {4, 2, 0, 1, 3, 0, 0, 1, 0, 2};
  Vec W(100);
  const std::string constant = std::to_string(tdet64s(t.data(), 10, kP63, W.data()));
  EXPECT_TRUE(ends_with(ls[ls.size() - 2], "+ " + constant + "   (mod 9223372036854775783)"))
      << ls[ls.size() - 2];

  // --verbose adds the phases on stderr and leaves stdout alone.
  const ToolRun v = run_tool({"--verbose"});
  ASSERT_EQ(v.status, 0) << describe({"--verbose"}, v);
  EXPECT_EQ(v.out, r.out);
  EXPECT_NE(v.err.find("callBB): 45 determinants of order 10"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("NewtonInverses"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("interp2var2"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("self-check"), std::string::npos) << v.err;
}

// Small cases worked by hand. [[u, w], [w, u]] has det u^2 - w^2; the order-3
// matrix of (2, u, 1) has det 6 - 2u^2; [[w]] has det w.
TEST(Tool, ExactPolynomials) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> head;  // every line before the self-check
  };
  const Case cases[] = {
      {{"-p", "7", "u,w"},
       {"modulus: p = 7", "matrix: symmetric Toeplitz of order 2, generator (u, w)",
        "symbols: u at position 1 (degree bound 2), w at position 2 (degree bound 2)",
        "det = u^2 + 6*w^2   (mod 7)"}},
      {{"--prime=101", "2,u,1"},
       {"modulus: p = 101", "matrix: symmetric Toeplitz of order 3, generator (2, u, 1)",
        "symbols: u at position 2 (degree bound 3)", "det = 99*u^2", "    + 6   (mod 101)"}},
      {{"-p", "5", "w"},
       {"modulus: p = 5", "matrix: symmetric Toeplitz of order 1, generator (w)",
        "symbols: w at position 1 (degree bound 1)", "det = w   (mod 5)"}},
      // Big and signed entries: 10^31 = -10 and -1 = 100 mod 101. With a = -10,
      // b = -1, det [[a,u,b],[u,a,u],[b,u,a]] = a^3 - a b^2 + (2b - 2a) u^2 = 20 + 18 u^2.
      {{"-p", "101", "+10000000000000000000000000000000,u,-1"},
       {"modulus: p = 101", "matrix: symmetric Toeplitz of order 3, generator (91, u, 100)",
        "symbols: u at position 2 (degree bound 3)", "det = 18*u^2", "    + 20   (mod 101)"}},
      // The zero polynomial: [[0, u, 0], [u, 0, u], [0, u, 0]] is singular.
      {{"-p", "11", "0,u,0"},
       {"modulus: p = 11", "matrix: symmetric Toeplitz of order 3, generator (0, u, 0)",
        "symbols: u at position 2 (degree bound 3)", "det = 0   (mod 11)"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args);
    ASSERT_EQ(r.status, 0) << describe(c.args, r);
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), c.head.size() + 1) << describe(c.args, r);
    ls.pop_back();
    EXPECT_EQ(ls, c.head) << describe(c.args, r);
    EXPECT_TRUE(ends_with(r.out, ": agree\n")) << describe(c.args, r);
  }
}

TEST(Tool, JsonForAFixedCase) {
  const std::vector<std::string> args = {"--json", "-p", "7", "u,w"};
  const ToolRun r = run_tool(args);
  ASSERT_EQ(r.status, 0) << describe(args, r);
  const std::string head =
      "{\"modulus\":7,\"order\":2,\"generator\":[\"u\",\"w\"],\"symbols\":[{\"name\":\"u\","
      "\"position\":1,\"degree_bound\":2},{\"name\":\"w\",\"position\":2,\"degree_bound\":2}],"
      "\"terms\":[{\"coefficient\":1,\"u\":2,\"w\":0},{\"coefficient\":6,\"u\":0,\"w\":2}],"
      "\"evaluations\":9,\"self_check\":{\"point\":{\"u\":";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_TRUE(ends_with(r.out, ",\"agree\":true}}\n")) << r.out;
}

std::uint64_t powm(std::uint64_t a, std::uint64_t e, std::uint64_t p) {
  u128 r = 1 % p, b = a % p;
  for (; e; e >>= 1, b = b * b % p)
    if (e & 1) r = r * b % p;
  return static_cast<std::uint64_t>(r);
}

// The "terms" of the JSON output: {"coefficient":C,"u":I,"w":J} objects.
std::vector<std::pair<std::map<char, std::uint64_t>, std::uint64_t>> json_terms(const std::string& js) {
  std::vector<std::pair<std::map<char, std::uint64_t>, std::uint64_t>> terms;
  const std::string key = "{\"coefficient\":";
  for (size_t at = js.find(key); at != std::string::npos; at = js.find(key, at)) {
    at += key.size();
    size_t used = 0;
    const std::uint64_t c = std::stoull(js.substr(at), &used);
    at += used;
    std::map<char, std::uint64_t> e;
    while (js.compare(at, 2, ",\"") == 0) {  // ,"u":I
      const char name = js[at + 2];
      at += 5;
      e[name] = std::stoull(js.substr(at), &used);
      at += used;
    }
    EXPECT_EQ(js[at], '}') << js;
    terms.push_back({e, c});
  }
  return terms;
}

// Random generators through the JSON output: the printed terms, evaluated at
// random points, equal tdet64s of the substituted generator. Entries are
// printed as big signed decimals so the program's reduction is exercised too.
TEST(Tool, JsonTermsMatchTdet) {
  const std::uint64_t seed = moddet_test::test_seed(8080);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{13}, std::uint64_t{65521}, kP63}) {
    for (int trial = 0; trial < 4; ++trial) {
      const int m = 1 + static_cast<int>(rng.below(p == 13 ? 5 : 9));
      const int ku = static_cast<int>(rng.below(m)), kw = static_cast<int>(rng.below(m));
      Vec g(m);
      std::string text;
      for (int k = 0; k < m; ++k) {
        mpz_class big = mpz_class(static_cast<unsigned long>(rng.word() >> 1)) * mpz_class("1000000000000000000000") +
                        static_cast<unsigned long>(rng.below(1000));
        if (rng.below(3) == 0) big = 0;
        if (rng.below(2)) big = -big;
        mpz_class red = big % mpz_class(static_cast<unsigned long>(p));
        if (red < 0) red += static_cast<unsigned long>(p);
        g[k] = red.get_ui();
        if (k) text += ',';
        text += k == ku ? std::string("u") : k == kw ? std::string("w") : big.get_str();
      }
      const std::vector<std::string> args = {"--json", "-p", std::to_string(p), "--seed",
                                             std::to_string(trial + 1), "--", text};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      const auto terms = json_terms(r.out);
      ASSERT_FALSE(r.out.find("\"terms\":[]") == std::string::npos && terms.empty()) << r.out;
      for (int k = 0; k < 5; ++k) {
        const std::uint64_t u = rng.below(p), w = rng.below(p);
        Vec t = g;
        t[ku] = u;
        if (kw != ku) t[kw] = w;
        u128 sum = 0;
        for (const auto& [e, c] : terms)
          sum = (sum + u128{c} * powm(u, e.count('u') ? e.at('u') : 0, p) % p *
                           powm(w, e.count('w') ? e.at('w') : 0, p)) % p;
        Vec W(static_cast<size_t>(m * m));
        ASSERT_EQ(static_cast<std::uint64_t>(sum), tdet64s(t.data(), m, p, W.data()))
            << describe(args, r) << "\nseed " << seed << " at u = " << u << " w = " << w;
      }
    }
  }
}

TEST(Tool, HelpNamesEveryOption) {
  for (const char* flag : {"--help", "-h"}) {
    const ToolRun r = run_tool({flag, "not,a,vector"});
    ASSERT_EQ(r.status, 0) << describe({flag}, r);
    EXPECT_EQ(r.err, "");
    for (const char* opt : {"--prime", "-p", "--json", "--verbose", "-v", "--seed", "-s", "--help", "VECTOR"})
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  }
}

TEST(Tool, AcceptedSpellings) {
  const std::vector<std::vector<std::string>> ok = {
      {"-3,u,1"},                   // a leading minus is a vector, not an option
      {"--", "-3,u,1"},             // and so is anything after --
      {" 3 , u ,1 ,w "},            // blanks around entries
      {"--seed=17", "u,w,5"},       // --name=value
      {"-s", "0", "-p", "13", "w"}, // short options with values
      {"-p", "3", "u"},             // the smallest prime with room: points 0, 1 and one more
  };
  for (const auto& args : ok) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << describe(args, r);
    EXPECT_TRUE(ends_with(r.out, ": agree\n")) << describe(args, r);
  }
}

TEST(Tool, BadInputExitsTwoWithOneMessage) {
  const std::vector<std::vector<std::string>> bad = {
      // moduli
      {"-p", "10", "u,w"}, {"-p", "1", "u"}, {"-p", "0", "u"}, {"-p", "abc", "u"}, {"-p", "", "u"},
      {"-p", "-7", "u"}, {"-p", "7.0", "u"},
      {"-p", "9223372036854775808", "u"},    // 2^63
      {"-p", "18446744073709551557", "u"},   // prime, but not below 2^63
      {"-p", "99999999999999999999999", "u"},
      {"-p", "3215031751", "u"},             // strong pseudoprime to bases 2, 3, 5, 7
      {"-p", "3825123056546413051", "u"},    // strong pseudoprime to bases 2 .. 23
      {"-p", "9223372036854775781", "u"},    // 2^63 - 27 = 773 * ...
      // primes too small for the points
      {"-p", "2", "u"}, {"-p", "3", "u,w"}, {"-p", "11", "u,1,2,3,4,5,6,7,8,9,10"},
      // malformed or empty lists
      {""}, {" "}, {"u,,w"}, {"u,w,"}, {",u"}, {"1.5,u"}, {"3 4,u"}, {"u,x"}, {"U"}, {"u,-"},
      {"u,+"}, {"u,0x10"}, {"u,--3"},
      // symbols
      {"1,2,3"}, {"7"}, {"u,u"}, {"w,1,w"}, {"u,w,u"},
      // options
      {"--frobnicate"}, {"-x", "u"}, {"-"}, {"-p"}, {"--prime"}, {"--seed", "x", "u"}, {"-s"},
      {"--json=1", "u"}, {"u,w", "1,u"},
  };
  for (const auto& args : bad) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << describe(args, r);
    EXPECT_EQ(r.out, "") << describe(args, r);
    EXPECT_EQ(r.err.rfind("moddet: ", 0), 0u) << describe(args, r);
    EXPECT_EQ(lines(r.err).size(), 1u) << describe(args, r);
    EXPECT_TRUE(ends_with(r.err, "\n")) << describe(args, r);
  }
}

TEST(Tool, MessagesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string phrase;
  };
  const Case cases[] = {
      {{"-p", "10", "u"}, "not prime"},
      {{"-p", "9223372036854775808", "u"}, "below 2^63"},
      {{"-p", "3", "u,w"}, "too small"},
      {{"u,,w"}, "entry 2"},
      {{"u,q"}, "'q'"},
      {{"1,2"}, "no symbol"},
      {{"u,2,u"}, "appears twice"},
      {{"--nope"}, "unknown option '--nope'"},
      {{"-p"}, "needs a value"},
      {{""}, "empty"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_NE(r.err.find(c.phrase), std::string::npos) << describe(c.args, r);
  }
}

}  // namespace
