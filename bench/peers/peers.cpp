// peers: times moddet against FLINT, NTL and GMP on the same inputs in one
// process and checks that every method agrees before it is timed.
//
//   peers [--quick] [--filter SUBSTR] [--verbose] [--seed N] [--budget SECONDS]
#include <NTL/version.h>
#include <flint/flint.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "families.hpp"
#include "moddet.h"

namespace {

// Turns the command line into Options, prints the library versions and the settings in force, and
// runs the six families one after another. A single Tally passes through all the runs and supplies
// the closing summary and the test for an empty selection. The quick settings are applied only
// after the whole command line has been read, so the order of the flags does not matter.
constexpr const char kUsage[] =
    "Usage: peers [--quick] [--filter SUBSTR] [--verbose] [--seed N] [--budget SECONDS]\n"
    "\n"
    "Times moddet against FLINT, NTL and GMP on the same inputs, round by round, after\n"
    "checking that every method gives the same result; prints per case the median time\n"
    "of each method, the median ratio moddet / best peer and the targets.\n"
    "\n"
    "  --quick          small cases and few rounds (about 20 s)\n"
    "  --filter SUBSTR  only cases whose name \"<family> <case>\" contains SUBSTR,\n"
    "                   e.g. \"dense\", \"toeplitz N=1024\", \"p=2^60-93\", \"pipeline m=256\"\n"
    "  --verbose        min / median / max and calls per sample for every method\n"
    "  --seed N         the input seed (default 20240611)\n"
    "  --budget S       seconds of timed rounds per case before clamping (default 5, quick 0.4)\n"
    "\n"
    "Exit status: 0 after a run (targets missed or not), 2 when methods disagree, 1 on bad usage.\n";

// Takes the first line that begins with "model name". If the file cannot be opened, the first
// getline fails and the result is "unknown".
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the blank after it, so "model name : X" gives "X".
      auto k = line.find(':');
      return k == std::string::npos ? line : line.substr(k + 2);
    }
  return "unknown";
}

// Never returns, so callers need no fallback: value can go on to read argv right after its test.
[[noreturn]] void usage_error(const char *msg) {
  std::fprintf(stderr, "peers: %s\n\n%s", msg, kUsage);
  std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  peers::Options opt;
  bool budget_set = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    // Advances the loop's own i, captured by reference, so the value is not parsed as a flag. For
    // "--seed 7" at i = 1 it returns argv[2] and leaves i at 2.
    auto value = [&](const char *what) {
      if (i + 1 >= argc) usage_error((std::string(what) + " needs a value").c_str());
      return argv[++i];
    };
    if (!std::strcmp(a, "--quick")) {
      opt.quick = true;
    } else if (!std::strcmp(a, "--verbose")) {
      opt.verbose = true;
    } else if (!std::strcmp(a, "--filter")) {
      opt.filter = value("--filter");
    } else if (!std::strcmp(a, "--seed")) {
      // Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8.
      opt.seed = std::strtoull(value("--seed"), nullptr, 0);
    } else if (!std::strcmp(a, "--budget")) {
      opt.case_budget = std::atof(value("--budget"));
      // Written as a negation so that NaN is refused too; text without a number also ends here, as
      // atof returns 0 for it.
      if (!(opt.case_budget > 0)) usage_error("--budget needs a positive number of seconds");
      budget_set = true;
    } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      usage_error((std::string("unknown argument ") + a).c_str());
    }
  }
  if (opt.quick) {
    // budget_set keeps an explicit --budget, even one equal to the default of 5.
    if (!budget_set) opt.case_budget = 0.4;
    opt.min_rounds = 3;
    opt.max_rounds = 9;
    opt.sample_min = 0.002;
    opt.single_call_limit = 1.0;
  }

  const auto t0 = peers::Clock::now();
  std::printf("moddet peer benchmark: moddet %s, FLINT %s, NTL %s, GMP %s\n", moddet_version(), FLINT_VERSION,
              NTL_VERSION, gmp_version);
  std::printf("compiler: %s; cpu: %s; FLINT threads: %d (everything runs on one thread)\n", __VERSION__,
              cpu_model().c_str(), flint_get_num_threads());
  std::printf(
      "mode: %s; seed %llu; budget %.3g s per case, %d..%d rounds, methods slower than %.3g s "
      "run once\n",
      opt.quick ? "quick" : "full", static_cast<unsigned long long>(opt.seed), opt.case_budget,
      opt.min_rounds, opt.max_rounds, opt.single_call_limit);
  std::printf(
      "every method's result is checked against the others before timing and after it;\n"
      "a round runs each method once (a calibrated number of calls) in a rotating order;\n"
      "\"*\" marks a method timed by its one checking call\n");

  peers::Tally tally;
  // Each Family is a temporary that lasts until its run_family call returns. Its lambdas refer to
  // opt, which lives to the end of main.
  for (const auto &make : {peers::dense_family, peers::toeplitz_family, peers::interp_family,
                           peers::mulmod_family, peers::div_family, peers::pipeline_family})
    peers::run_family(make(opt), opt, tally);

  // Also reached when the filter matches only cases left out of the quick run, hence the extra
  // words in the message.
  if (tally.cases == 0) {
    std::printf("\nno case matches --filter \"%s\"%s\n", opt.filter.c_str(), opt.quick ? " in --quick" : "");
    return 1;
  }
  // A disagreement would have ended the program in mismatch, so reaching this line means the
  // methods agreed.
  std::printf("\n%d cases, all methods agree; targets: %d PASS, %d MISS; %.1f s\n", tally.cases, tally.pass,
              tally.miss, peers::seconds_since(t0));
  return 0;
}
