// A small timing harness for comparing moddet with FLINT, NTL and GMP in one
// process. Every method of a case runs once per round, in a rotating order,
// on the same prepared inputs; a round's time per method is the sum of a
// calibrated number of back-to-back calls, divided by that number. Results are
// checked for agreement after the first (warm-up) call of every method, before
// any timing, and again after the last round.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace peers {

using u64 = std::uint64_t;
__extension__ using u128 = unsigned __int128;
using Clock = std::chrono::steady_clock;

inline constexpr u64 kP63 = 9223372036854775783ull;  // 2^63 - 25
inline constexpr u64 kP60 = 1152921504606846883ull;  // 2^60 - 93

struct Options {
  bool quick = false;
  bool verbose = false;
  std::string filter;
  u64 seed = 20240611;
  double case_budget = 5.0;   // seconds of timed rounds per case, before clamping
  double sample_min = 0.004;  // a round's sample of one method lasts at least this
  int min_rounds = 5;
  int max_rounds = 21;
  double single_call_limit = 2.0;  // slower methods are timed by their one warm-up call
};

// splitmix64: a fixed, documented stream, the same on every platform.
class Rng {
 public:
  explicit Rng(u64 seed) : s_(seed) {}
  u64 word() {
    u64 z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for benchmark inputs; n > 0.
  u64 below(u64 n) { return static_cast<u64>((static_cast<u128>(word()) * n) >> 64); }

 private:
  u64 s_;
};

// Results pass through here so that no call can be dropped as dead code.
void consume(u64 w);

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times f() alone.
template <class F>
double timed(F &&f) {
  const auto t0 = Clock::now();
  f();
  return seconds_since(t0);
}

enum class Role { Moddet, Peer };

struct Method {
  std::string name;  // a column of the family's table
  Role role;
  // One call on the prepared inputs. It does any untimed preparation itself
  // (e.g. copying an input that the method overwrites), times only the work,
  // stores its result where check() finds it, and returns the seconds.
  std::function<double()> call;
};

struct Target {
  enum Kind { RatioAtMost, SpeedupAtLeast, DerivedAtMost };
  Kind kind;
  std::string moddet;  // the moddet method
  std::string peer;    // the peer (ratio kinds)
  double value;
};

struct Case {
  std::string label;            // the row label; "<family id> <label>" is what --filter sees
  std::vector<Method> methods;  // methods absent from the case print "-"
  std::function<void()> check;  // compares the stored results; aborts on mismatch
  std::string derived_method;   // the derived figure is median(derived_method) / derived_ops
  double derived_ops = 0;
  double time_divisor = 1;  // table times are per call / time_divisor (e.g. per product)
  std::vector<Target> targets;
  std::vector<std::string> notes;  // printed under the table
};

struct CaseDef {
  std::string label;
  bool in_quick;
  std::function<Case()> make;  // builds the inputs; called only when the case runs
};

struct Family {
  std::string id;  // short id for --filter, e.g. "dense"
  std::string title;
  std::vector<std::string> columns;  // method names, in table order
  std::vector<std::string> ratios;   // moddet methods that get a "/best peer" column
  std::string time_header;           // e.g. "median time per call"
  std::string derived_header;        // e.g. "ns/(n^3/3)"; empty for none
  std::vector<std::string> legend;   // definitions printed under the table
  std::vector<CaseDef> cases;
};

struct Tally {
  int cases = 0, pass = 0, miss = 0;
};

// Stops the program: a method disagrees with the others.
[[noreturn]] void mismatch(const std::string &what);

// Runs the family's selected cases and prints its table row by row.
void run_family(const Family &fam, const Options &opt, Tally &tally);

std::string format_time(double seconds);

}  // namespace peers
