// The moddet program, run as a child process: the built-in example, exact
// output for small cases over the integers and modulo a prime, JSON checked
// against tdet64s at random points, input from files and standard input,
// output that cannot be written (a full disk, a closed pipe), and exit status
// 2 with one message for bad input.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "moddet.h"
#include "solve/base/limits.hpp"
#include "support/rng.hpp"
#include "support/words.hpp"
#include "tools/exact_int.hpp"
#include "tools/tool_run.hpp"

namespace {

using moddet_test::describe;
using moddet_test::ends_with;
using moddet_test::kP63;
using moddet_test::lines;
using moddet_test::Rng;
using moddet_test::run_tool;
using moddet_test::ToolRun;
using Vec = std::vector<std::uint64_t>;
using moddet_test::powm;
using moddet_test::u128;

// The lines between the symbols line and the check line: the polynomial.
std::string det_lines(const std::string &out) {
  const size_t at = out.find("det = ");
  const size_t end = out.find("\ncertificate", at);
  const size_t end2 = out.find("\nself-check", at);
  if (at == std::string::npos) return "";
  return out.substr(at, std::min(end, end2) - at);
}

TEST(Tool, BuiltInExampleOverTheIntegers) {
  const ToolRun r = run_tool({});
  ASSERT_EQ(r.status, 0) << describe({}, r);
  EXPECT_EQ(r.err, "");
  const auto ls = lines(r.out);
  ASSERT_GE(ls.size(), 5u) << r.out;
  EXPECT_EQ(ls[0], "integers: 1 of 1 primes below 2^63, coefficient bound below 2^27, proven");
  EXPECT_EQ(ls[1], "matrix: symmetric Toeplitz of order 10, generator (4, 2, 0, 1, 3, 0, u, 1, w, 2)");
  EXPECT_EQ(ls[2], "symbols: u at position 7 (degree bound 8), w at position 9 (degree bound 4)");
  EXPECT_EQ(ls[3], "det = 12*u^8");
  EXPECT_EQ(ls[4], "    + 56*u^7 - 112*u^6*w");
  EXPECT_EQ(ls.back().rfind("certificate at u = ", 0), 0u) << ls.back();
  EXPECT_TRUE(ends_with(ls.back(), ": agree")) << ls.back();
  // The constant term is the determinant with u = w = 0, over the integers.
  std::vector<mpz_class> t = {4, 2, 0, 1, 3, 0, 0, 1, 0, 2};
  const std::string constant = moddet_test::exact_toeplitz_det(t).get_str();
  EXPECT_EQ(ls[ls.size() - 2], "    + " + constant);

  // --verbose adds the phases on stderr and leaves stdout alone.
  const ToolRun v = run_tool({"--verbose"});
  ASSERT_EQ(v.status, 0) << describe({"--verbose"}, v);
  EXPECT_EQ(v.out, r.out);
  // The lower set of i <= 8, j <= 4, i + j <= 10 has 42 points, the rectangle 45.
  EXPECT_NE(v.err.find("evaluation: 42 determinants of order 10"), std::string::npos) << v.err;
  const ToolRun rect = run_tool({"--verbose", "--grid", "rectangular"});
  EXPECT_EQ(rect.out, r.out);
  EXPECT_NE(rect.err.find("evaluation: 45 determinants of order 10"), std::string::npos) << rect.err;
  EXPECT_NE(v.err.find("1 of 1 primes"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("reconstruction"), std::string::npos) << v.err;
  EXPECT_NE(v.err.find("certificate"), std::string::npos) << v.err;

  // The example in one line.
  const ToolRun e = run_tool({"--format", "expr"});
  ASSERT_EQ(e.status, 0) << describe({"--format", "expr"}, e);
  EXPECT_EQ(e.out.rfind("12*u^8 + 56*u^7 - 112*u^6*w - ", 0), 0u) << e.out;
  EXPECT_TRUE(ends_with(e.out, " + " + constant + "\n")) << e.out;
  EXPECT_EQ(lines(e.out).size(), 1u);
}

// Small cases worked by hand. [[u, w], [w, u]] has det u^2 - w^2; the order-3
// matrix of (2, u, 1) has det 6 - 2u^2; [[w]] has det w; (1, 2, 3) gives 8.
TEST(Tool, ExactResults) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> head;  // every line before the check line
  };
  const Case cases[] = {
      {{"-p", "7", "u,w"},
       {"modulus: p = 7", "matrix: symmetric Toeplitz of order 2, generator (u, w)",
        "symbols: u at position 1 (degree bound 2), w at position 2 (degree bound 2)",
        "det = u^2 + 6*w^2   (mod 7)"}},
      {{"-p", "7", "--signed", "u,w"},
       {"modulus: p = 7", "matrix: symmetric Toeplitz of order 2, generator (u, w)",
        "symbols: u at position 1 (degree bound 2), w at position 2 (degree bound 2)",
        "det = u^2 - w^2   (mod 7)"}},
      {{"u,w"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^2, proven",
        "matrix: symmetric Toeplitz of order 2, generator (u, w)",
        "symbols: u at position 1 (degree bound 2), w at position 2 (degree bound 2)", "det = u^2 - w^2"}},
      {{"--prime=101", "2,u,1"},
       {"modulus: p = 101", "matrix: symmetric Toeplitz of order 3, generator (2, u, 1)",
        "symbols: u at position 2 (degree bound 3)", "det = 99*u^2", "    + 6   (mod 101)"}},
      {{"2 u 1"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^4, proven",
        "matrix: symmetric Toeplitz of order 3, generator (2, u, 1)",
        "symbols: u at position 2 (degree bound 3)", "det = -2*u^2", "    + 6"}},
      {{"-p", "5", "w"},
       {"modulus: p = 5", "matrix: symmetric Toeplitz of order 1, generator (w)",
        "symbols: w at position 1 (degree bound 1)", "det = w   (mod 5)"}},
      {{"1,2,3"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^4, proven",
        "matrix: symmetric Toeplitz of order 3, generator (1, 2, 3)", "symbols: none", "det = 8"}},
      {{"--", "-7"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^3, proven",
        "matrix: symmetric Toeplitz of order 1, generator (-7)", "symbols: none", "det = -7"}},
      // Big and signed entries, echoed as typed: 10^31 = -10 and -1 = 100 mod 101.
      // With a = -10, b = -1, det = a^3 - a b^2 + (2b - 2a) u^2 = 20 + 18 u^2.
      {{"-p", "101", "+10000000000000000000000000000000,u,-1"},
       {"modulus: p = 101",
        "matrix: symmetric Toeplitz of order 3, generator (+10000000000000000000000000000000, u, -1)",
        "symbols: u at position 2 (degree bound 3)", "det = 18*u^2", "    + 20   (mod 101)"}},
      // The zero polynomial: [[0, u, 0], [u, 0, u], [0, u, 0]] is singular.
      {{"-p", "11", "0,u,0"},
       {"modulus: p = 11", "matrix: symmetric Toeplitz of order 3, generator (0, u, 0)",
        "symbols: u at position 2 (degree bound 3)", "det = 0   (mod 11)"}},
      // A zero bound (a zero row) still takes one prime.
      {{"0"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^0, proven",
        "matrix: symmetric Toeplitz of order 1, generator (0)", "symbols: none", "det = 0"}},
      {{"0,u,0"},
       {"integers: 1 of 1 primes below 2^63, coefficient bound below 2^2, proven",
        "matrix: symmetric Toeplitz of order 3, generator (0, u, 0)",
        "symbols: u at position 2 (degree bound 3)", "det = 0"}},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    ASSERT_EQ(r.status, 0) << describe(c.args, r);
    auto ls = lines(r.out);
    ASSERT_EQ(ls.size(), c.head.size() + 1) << describe(c.args, r);
    ls.pop_back();
    EXPECT_EQ(ls, c.head) << describe(c.args, r);
    EXPECT_TRUE(ends_with(r.out, ": agree\n")) << describe(c.args, r);
  }
}

TEST(Tool, JsonForFixedCases) {
  {
    const std::vector<std::string> args = {"--json", "-p", "7", "u,w"};
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << describe(args, r);
    const std::string head =
        "{\"version\":\"" MODDET_VERSION_STRING
        "\",\"mode\":\"modular\",\"modulus\":\"7\",\"order\":2,\"generator\":[\"u\",\"w\"],"
        "\"symbols\":[{\"name\":\"u\",\"position\":1,\"degree_bound\":2},{\"name\":\"w\",\"position\":2,"
        "\"degree_bound\":2}],\"total_degree_bound\":2,"
        "\"terms\":[{\"coefficient\":\"1\",\"u\":2,\"w\":0},{\"coefficient\":\"6\",\"u\":0,\"w\":2}],"
        "\"evaluations\":6,\"primes\":[\"7\"],\"primes_planned\":1,\"bound_bits\":2,"
        "\"stopping_rule\":\"one "
        "prime\",\"stopped_early\":false,\"certificate\":{\"prime\":\"7\",\"point\":{\"u\":\"";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_TRUE(ends_with(r.out, ",\"agree\":true}}\n")) << r.out;
  }
  {
    // A coefficient far above 2^53 stays exact as a string: det [[a]] = a,
    // |a| < 2^127, so 2|a| needs three primes of 63 bits.
    const std::string a = "-123456789012345678901234567890123456789";
    const std::vector<std::string> args = {"--json", "--", a};
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << describe(args, r);
    EXPECT_NE(r.out.find("\"generator\":[\"" + a +
                         "\"],\"symbols\":[],\"total_degree_bound\":0,"
                         "\"terms\":[{\"coefficient\":\"" +
                         a + "\"}],\"evaluations\":3,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"primes_planned\":3,\"bound_bits\":127,\"stopping_rule\":\"proven\""),
              std::string::npos)
        << r.out;
  }
}

// The "terms" of the JSON output: {"coefficient":"C","u":I,"w":J} objects.
std::vector<std::pair<std::map<char, std::uint64_t>, std::string>> json_terms(const std::string &js) {
  std::vector<std::pair<std::map<char, std::uint64_t>, std::string>> terms;
  const std::string key = "{\"coefficient\":\"";
  for (size_t at = js.find(key); at != std::string::npos; at = js.find(key, at)) {
    at += key.size();
    const size_t close = js.find('"', at);
    const std::string c = js.substr(at, close - at);
    at = close + 1;
    std::map<char, std::uint64_t> e;
    size_t used = 0;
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

// Random generators modulo a prime through the JSON output: the printed terms,
// evaluated at random points, equal tdet64s of the substituted generator.
// Entries are big signed decimals so that the reduction is exercised too.
TEST(Tool, ModularJsonTermsMatchTdet) {
  const std::uint64_t seed = moddet_test::test_seed(8080);
  Rng rng(seed);
  for (std::uint64_t p : {std::uint64_t{13}, std::uint64_t{65521}, kP63}) {
    for (int trial = 0; trial < 4; ++trial) {
      const int m = 1 + static_cast<int>(rng.below(p == 13 ? 5 : 9));
      const int ku = static_cast<int>(rng.below(m)), kw = static_cast<int>(rng.below(m));
      Vec g(m);
      std::string text;
      for (int k = 0; k < m; ++k) {
        mpz_class big =
            mpz_class(static_cast<unsigned long>(rng.word() >> 1)) * mpz_class("1000000000000000000000") +
            static_cast<unsigned long>(rng.below(1000));
        if (rng.below(3) == 0) big = 0;
        if (rng.below(2)) big = -big;
        mpz_class red = big % mpz_class(static_cast<unsigned long>(p));
        if (red < 0) red += static_cast<unsigned long>(p);
        g[k] = red.get_ui();
        if (k) text += ',';
        text += k == ku ? std::string("u") : k == kw ? std::string("w") : big.get_str();
      }
      const std::vector<std::string> args = {
          "--json", "-p", std::to_string(p), "--seed", std::to_string(trial + 1), "--", text};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      const auto terms = json_terms(r.out);
      for (int k = 0; k < 5; ++k) {
        const std::uint64_t u = rng.below(p), w = rng.below(p);
        Vec t = g;
        t[ku] = u;
        if (kw != ku) t[kw] = w;
        u128 sum = 0;
        for (const auto &[e, c] : terms)
          sum = (sum + u128{std::stoull(c)} * powm(u, e.count('u') ? e.at('u') : 0, p) % p *
                           powm(w, e.count('w') ? e.at('w') : 0, p)) %
                p;
        Vec W(static_cast<size_t>(m * m));
        ASSERT_EQ(static_cast<std::uint64_t>(sum), tdet64s(t.data(), m, p, W.data()))
            << describe(args, r) << "\nseed " << seed << " at u = " << u << " w = " << w;
      }
    }
  }
}

TEST(Tool, HelpAndVersion) {
  for (const char *flag : {"--help", "-h"}) {
    const ToolRun r = run_tool({flag, "not,a,vector"});
    ASSERT_EQ(r.status, 0) << describe({flag}, r);
    EXPECT_EQ(r.err, "");
    for (const char *opt :
         {"--prime", "-p",        "--json",        "--verbose", "-v",          "--seed", "-s",
          "--help",  "VECTOR",    "--early",       "--signed",  "--format",    "--file", "-f",
          "--grid",  "--version", "Probabilistic", "Hadamard",  "Exit status", " 3 "})
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    for (const std::string &l : lines(r.out)) EXPECT_LE(l.size(), 80u) << "too wide for a terminal: " << l;
  }
  const ToolRun v = run_tool({"--version"});
  ASSERT_EQ(v.status, 0) << describe({"--version"}, v);
  EXPECT_EQ(v.out, "moddet " MODDET_VERSION_STRING " (library " MODDET_VERSION_STRING ")\n");
}

TEST(Tool, AcceptedSpellings) {
  const std::vector<std::vector<std::string>> ok = {
      {"-3,u,1"},                    // a leading minus is a vector, not an option
      {"--", "-3,u,1"},              // and so is anything after --
      {" 3 , u ,1 ,w "},             // blanks around entries
      {"3 u\t1\r\nw"},               // blanks alone separate too
      {"--seed=17", "u,w,5"},        // --name=value
      {"-s", "0", "-p", "13", "w"},  // short options with values
      {"-p13", "w"},                 // and attached
      {"-p", "5", "u"},              // the smallest prime with room: points 1, 2 and a check point
      {"--early", "--format=text", "1,u,2"},
      {"--grid", "rectangular", "1,u,w"},
  };
  for (const auto &args : ok) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 0) << describe(args, r);
    EXPECT_TRUE(ends_with(r.out, ": agree\n")) << describe(args, r);
  }
}

// The same vector from the argument, a file and standard input, with every
// separator, gives the same bytes.
TEST(Tool, FileAndStandardInputEqualTheArgument) {
  const std::string spaced = "  -12,\t7 u\r\n3,\n\n 100000000000000000000000000 w\r\n";
  const std::string plain = "-12,7,u,3,100000000000000000000000000,w";
  char path[] = "/tmp/moddet_input_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, spaced.data(), spaced.size()), static_cast<ssize_t>(spaced.size()));
  close(fd);
  for (const char *format : {"text", "json"}) {
    const ToolRun a = run_tool({"--format", format, "--", plain});
    const ToolRun f = run_tool({"--format", format, "-f", path});
    const ToolRun s = run_tool({"--format", format, "-f", "-"}, {.in = spaced, .out_path = std::nullopt});
    ASSERT_EQ(a.status, 0) << describe({plain}, a);
    EXPECT_EQ(f.status, 0) << describe({"-f", path}, f);
    EXPECT_EQ(s.status, 0) << describe({"-f", "-"}, s);
    // The echo is of tokens as typed, so all three match.
    EXPECT_EQ(f.out, a.out);
    EXPECT_EQ(s.out, a.out);
  }
  // Given no input, the program reads a pipe on standard input; the built-in
  // example runs only when standard input is no pipe or file (/dev/null).
  const ToolRun none = run_tool({}, {.in = plain, .out_path = std::nullopt});
  const ToolRun example = run_tool({});
  EXPECT_EQ(none.out, run_tool({"--", plain}).out);
  EXPECT_NE(none.out, example.out);
  EXPECT_EQ(example.out, run_tool({"4,2,0,1,3,0,u,1,w,2"}).out);
  std::remove(path);
}

TEST(Tool, UnwritableOutputExitsThree) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"--json", "1,u,w"}, {"--help"}, {"--version"}}) {
    const ToolRun r = run_tool(args, {.in = std::nullopt, .out_path = "/dev/full"});
    EXPECT_EQ(r.status, 3) << describe(args, r);
    EXPECT_EQ(r.err.rfind("moddet: cannot write the output", 0), 0u) << describe(args, r);
    EXPECT_EQ(lines(r.err).size(), 1u) << describe(args, r);
  }
}

// A closed pipe with SIGPIPE ignored, as a shell pipeline into a reader that
// quit may leave it: the write fails with EPIPE, which is an error too.
TEST(Tool, ClosedPipeWithSigpipeIgnoredExitsThree) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);
  const char *tool = std::getenv("MODDET_TOOL");
  ASSERT_NE(tool, nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);  // kept across exec
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    execl(tool, tool, "--json", "1,u,w", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string msg;
  char buf[512];
  for (ssize_t got; (got = read(err[0], buf, sizeof buf)) > 0;)
    msg.append(buf, static_cast<std::size_t>(got));
  close(err[0]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 3) << msg;
  EXPECT_EQ(msg.rfind("moddet: cannot write the output", 0), 0u) << msg;
  EXPECT_EQ(lines(msg).size(), 1u) << msg;
}

TEST(Tool, BadInputExitsTwoWithOneMessage) {
  const std::string long_token = std::string(5000, '7') + "x";
  const std::vector<std::vector<std::string>> bad = {
      // moduli
      {"-p", "10", "u,w"},
      {"-p", "1", "u"},
      {"-p", "0", "u"},
      {"-p", "abc", "u"},
      {"-p", "", "u"},
      {"-p", "-7", "u"},
      {"-p", "7.0", "u"},
      {"-p", "9223372036854775808", "u"},   // 2^63
      {"-p", "18446744073709551557", "u"},  // prime, but not below 2^63
      {"-p", "99999999999999999999999", "u"},
      {"-p", "3215031751", "u"},           // strong pseudoprime to bases 2, 3, 5, 7
      {"-p", "3825123056546413051", "u"},  // strong pseudoprime to bases 2 .. 23
      {"-p", "9223372036854775781", "u"},  // 2^63 - 27 = 773 * ...
      // primes too small for the points and the check point
      {"-p", "2", "u"},
      {"-p", "3", "u"},
      {"-p", "3", "u,w"},
      {"-p", "11", "u,1,2,3,4,5,6,7,8,9,10"},
      // malformed or empty lists
      {""},
      {" "},
      {"\r\n"},
      {"u,,w"},
      {"u, ,w"},
      {"u,w,"},
      {",u"},
      {"1.5,u"},
      {"u,x$"},
      {"U+"},
      {"u,-"},
      {"u,+"},
      {"u,0x10"},
      {"u,3-"},
      {long_token},
      // variables
      {"u,x^y"},
      {"u,x^-1"},
      {"u,(x"},
      // options
      {"--frobnicate"},
      {"-x", "u"},
      {"-"},
      {"-p"},
      {"--prime"},
      {"--seed", "x", "u"},
      {"-s"},
      {"--json=1", "u"},
      {"--early=yes"},
      {"u,w", "1,x^"},
      {"--format", "tex"},
      {"--format"},
      {"--grid", "square"},
      {"-f"},
      {"-f", "/nonexistent/moddet"},
      {"-f", "/"},
      {"-f", "-", "1,u"},
      {"--early", "-p", "101", "u"},
  };
  for (const auto &args : bad) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << describe(args, r);
    EXPECT_EQ(r.out, "") << describe(args, r);
    EXPECT_EQ(r.err.rfind("moddet: ", 0), 0u) << describe(args, r);
    EXPECT_EQ(lines(r.err).size(), 1u) << describe(args, r);
    EXPECT_TRUE(ends_with(r.err, "\n")) << describe(args, r);
    EXPECT_LT(r.err.size(), 240u) << describe(args, r);
  }
}

TEST(Tool, MessagesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string phrase;
  };
  const Case cases[] = {
      {{"-p", "10", "u"}, "is not a prime below 2^63"},
      {{"-p", "9223372036854775808", "u"}, "below 2^63"},
      {{"-p", "3", "u,w"}, "too small"},
      {{"u,,w"}, "entry 2"},
      {{"u,q!"}, "entry 2 of the generator vector: unexpected '!'"},
      {{"1," + std::string(300, '7') + "x"}, "entry 2 of the generator vector: '777777777777777777777777...'"},
      {{"u,\x01"}, "'\\x01'"},
      {{"u,2,u;"}, "';' separates"},
      {{"--nope"}, "unknown option '--nope'"},
      {{"-p"}, "needs a value"},
      {{""}, "empty"},
      {{"--format", "tex"}, "text, expr, json or bfile"},
      {{"-f", "/nonexistent/moddet"}, "cannot open '/nonexistent/moddet'"},
      {{"--early", "-p", "101", "u"}, "--early"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args, r);
    EXPECT_NE(r.err.find(c.phrase), std::string::npos) << describe(c.args, r);
  }
}

// A bound past the cap is refused over the integers before any plan line, by
// every family: a dense matrix of huge powers, a symmetric Toeplitz vector of
// 4096 entries of 4960 digits (its bound about 4096 * 16480 bits). Modulo a
// prime the same matrix plans.
TEST(Tool, BoundPastTheCapIsRefusedBeforePlanning) {
  std::string dense = "[";
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dense += (r == c ? "2^8400000" : "1") + std::string(c < 7 ? "," : r < 7 ? ";" : "]");
  Rng rng(29);
  std::string vector;
  for (int k = 0; k < 4096; ++k) {
    vector += k == 0 ? "" : ",";
    vector += static_cast<char>('1' + rng.below(9));
    for (int d = 1; d < 4960; ++d) vector += static_cast<char>('0' + rng.below(10));
  }
  const std::string path = moddet_test::temp_path("bound");
  ASSERT_FALSE(path.empty());
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fwrite(vector.data(), 1, vector.size(), f);
  std::fclose(f);
  const std::vector<std::vector<std::string>> refused = {
      {"--matrix", "dense", "--plan", dense},
      {"--minors", "--plan", "-f", path},
  };
  for (const auto &args : refused) {
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("moddet: " + std::string(moddet::solve::kBoundTooLarge), 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  }
  const ToolRun modular = run_tool({"--matrix", "dense", "-p", "1000003", "--plan", dense});
  EXPECT_EQ(modular.status, 0) << modular.err;
  EXPECT_NE(modular.out.find("modulo 1000003"), std::string::npos) << modular.out;
  std::remove(path.c_str());
}

// Integer determinants without symbols against GMP, in both stopping rules:
// orders 1 to 30, entries from 0 and +-1 up to 40 digits, and inputs that
// push the bound (all +-M, a large leading entry, many zeros).
TEST(Tool, IntegerDeterminantsMatchGmp) {
  const std::uint64_t seed = moddet_test::test_seed(1111);
  Rng rng(seed);
  auto entry = [&](int kind) -> mpz_class {
    mpz_class big = 0;
    const int digits = kind == 0 ? 1 : 1 + static_cast<int>(rng.below(40));
    for (int d = 0; d < digits; ++d) big = big * 10 + static_cast<unsigned long>(rng.below(10));
    if (kind == 0) big = static_cast<long>(rng.below(3)) - 1;  // 0, +-1
    return rng.below(2) ? mpz_class(-big) : big;
  };
  for (int trial = 0; trial < 40; ++trial) {
    const int m = 1 + static_cast<int>(rng.below(30));
    const int shape = trial % 4;
    const mpz_class M = entry(1);
    std::vector<mpz_class> t(m);
    for (int k = 0; k < m; ++k) {
      if (shape == 0) t[k] = entry(static_cast<int>(rng.below(2)));
      if (shape == 1) t[k] = rng.below(2) ? M : mpz_class(-M);             // all +-M
      if (shape == 2) t[k] = k == 0 ? mpz_class(M * M * M) : entry(0);     // large leading entry
      if (shape == 3) t[k] = rng.below(4) == 0 ? entry(1) : mpz_class(0);  // many zeros
    }
    std::string text;
    for (int k = 0; k < m; ++k) {
      if (k) text += ',';
      text += t[k].get_str();
    }
    const std::string want = moddet_test::exact_toeplitz_det(t).get_str();
    for (const char *rule : {"--seed=3", "--early"}) {
      const std::vector<std::string> args = {"--format", "expr", rule, "--", text};
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(args, r);
      EXPECT_EQ(r.out, want + "\n") << describe(args, r) << "\nseed " << seed;
    }
  }
}

// --early agrees with the proven rule, and stops after three primes when the
// bound is far above the result: a matrix of rank two (x cos(pi (i - j) / 2)),
// which differences and sums of rows leave large.
TEST(Tool, EarlyEqualsProven) {
  const std::string x = "1000000000000000000000000000000000000000";
  const std::vector<std::string> vectors = {"4,2,0,1,3,0,u,1,w,2", x + "," + x + "," + x + "," + x,
                                            "u," + x + ",-" + x + ",w,7", "0,0,u,0,0",
                                            "-3,u,5,5,5,5,5,5,5,5,5,-2,w"};
  for (const std::string &v : vectors) {
    const ToolRun proven = run_tool({"--", v});
    const ToolRun early = run_tool({"--early", "--seed=9", "--", v});
    ASSERT_EQ(proven.status, 0) << describe({v}, proven);
    ASSERT_EQ(early.status, 0) << describe({"--early", v}, early);
    EXPECT_EQ(det_lines(early.out), det_lines(proven.out)) << v;
    EXPECT_NE(det_lines(proven.out), "") << v;
  }
  const ToolRun rank_two = run_tool({"--early", "--", x + ",0,-" + x + ",0"});
  EXPECT_EQ(lines(rank_two.out)[0].rfind("integers: 3 of at most 9 primes", 0), 0u) << rank_two.out;
  EXPECT_NE(lines(rank_two.out)[0].find("early stop"), std::string::npos) << rank_two.out;
  EXPECT_EQ(det_lines(rank_two.out), "det = 0") << rank_two.out;
}

}  // namespace
