/*
 * Runs the cases of a benchmark family, checks that their methods agree, and prints one table row
 * per case. run_family builds each selected case and passes it to measure, which calls every
 * method once, checks the results, calibrates repetition counts and then times the methods in
 * interleaved rounds. The resulting map of timings, keyed by method name, is read through Row to
 * give ratios, derived costs and target verdicts. Missing values travel as NaN and are printed as
 * a dash or n/a. A disagreement between methods ends the whole process.
 */
#include "harness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace peers {

namespace {

// Volatile, so the writes made by consume cannot be dropped and the results passed to it count as
// used.
volatile u64 g_sink = 0;

// Takes a copy because it sorts. An even count averages the middle two, so {1, 2, 4, 9} gives 3;
// an empty input gives NaN.
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// For a method timed in rounds, each entry of t is the mean of reps calls. A single method has one
// entry and reps stays 0.
struct Timing {
  std::vector<double> t;  // seconds per call, one entry per round
  bool single = false;    // timed by its one warm-up call only
  long reps = 0;
  double med = NAN;
};

std::string fmt(const char *f, double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, x);
  return buf;
}

std::string format_ratio(double r) {
  if (!std::isfinite(r)) return "-";
  // Small ratios switch to exponent form to keep their digits: 0.00412 prints as 4.12e-03 rather
  // than 0.004.
  return r >= 0.01 ? fmt("%.3f", r) : fmt("%.2e", r);
}

// Holds references only, so the case and the timing map must outlive the row.
class Row {
 public:
  Row(const Case &c, const std::map<std::string, Timing> &t) : c_(c), t_(t) {}

  const Timing *get(const std::string &name) const {
    auto it = t_.find(name);
    return it == t_.end() ? nullptr : &it->second;
  }

  // moddet time / peer time: the median of the per-round ratios when both ran
  // in every round (paired, so that slow phases of a noisy machine cancel),
  // otherwise the ratio of the medians.
  double ratio(const std::string &a, const std::string &b) const {
    const Timing *x = get(a);
    const Timing *y = get(b);
    if (!x || !y) return NAN;
    // A single method has no rounds to pair, so the medians are divided instead. With pairing,
    // times {2, 4} against {1, 4} give ratios {2, 1} and a result of 1.5, where the medians would
    // give 3 / 2.5 = 1.2.
    if (x->single || y->single || x->t.size() != y->t.size()) return x->med / y->med;
    std::vector<double> r(x->t.size());
    for (size_t i = 0; i < r.size(); ++i) r[i] = x->t[i] / y->t[i];
    return median(r);
  }

  // Picks the peer with the smallest median; on a tie the earlier one stays. Without a peer the
  // name is empty, no timing is found for it, and ratio returns NaN. Each method in the case has a
  // map entry because measure creates one for it.
  std::string best_peer() const {
    std::string best;
    double bt = INFINITY;
    for (const Method &m : c_.methods)
      if (m.role == Role::Peer && get(m.name)->med < bt) bt = get(m.name)->med, best = m.name;
    return best;
  }

  double derived_ns() const {
    const Timing *x = c_.derived_method.empty() ? nullptr : get(c_.derived_method);
    return x ? x->med * 1e9 / c_.derived_ops : NAN;
  }

  // "text PASS" / "text MISS" per target; counts into the tally.
  std::string targets(Tally &tally) const {
    std::string out;
    for (const Target &g : c_.targets) {
      double x = NAN;
      bool ok = false;
      std::string s;
      switch (g.kind) {
        case Target::RatioAtMost:
          x = ratio(g.moddet, g.peer);
          ok = x <= g.value;
          s = g.moddet + "/" + g.peer + "<=" + fmt("%g", g.value) + ":" + format_ratio(x);
          break;
        case Target::SpeedupAtLeast:
          // ratio gives moddet over peer, so the speedup is its inverse: a ratio of 0.004 is a
          // speedup of 250.
          x = 1.0 / ratio(g.moddet, g.peer);
          ok = x >= g.value;
          s = g.peer + "/" + g.moddet + ">=" + fmt("%g", g.value) + "x:" + fmt("%.0fx", x);
          break;
        case Target::DerivedAtMost:
          x = derived_ns();
          ok = x <= g.value;
          s = "ns<=" + fmt("%g", g.value) + ":" + fmt("%.3g", x);
          break;
      }
      // A NaN compares false with any limit and would otherwise count as a miss, for example when
      // the peer did not run. Such targets leave both tallies alone.
      if (!std::isfinite(x)) {
        s += " n/a";
      } else {
        s += ok ? " PASS" : " MISS";
        ++(ok ? tally.pass : tally.miss);
      }
      if (!out.empty()) out += "; ";
      out += s;
    }
    return out;
  }

 private:
  const Case &c_;
  const std::map<std::string, Timing> &t_;
};

constexpr int kLabelWidth = 22;
constexpr int kTimeWidth = 11;

void print_header(const Family &fam) {
  std::printf("\n== %s ==\n", fam.title.c_str());
  std::printf("times: %s; ratios: median over rounds of moddet/peer\n", fam.time_header.c_str());
  std::printf("%-*s %6s", kLabelWidth, "case", "rounds");
  for (const auto &col : fam.columns) std::printf(" %*s", kTimeWidth, col.c_str());
  for (const auto &r : fam.ratios) std::printf(" %*s", kTimeWidth + 2, (r + "/best").c_str());
  std::printf(" %-12s", "best peer");
  if (!fam.derived_header.empty()) std::printf(" %*s", 11, fam.derived_header.c_str());
  std::printf("  targets\n");
  std::fflush(stdout);
}

// Returns the timings of one case, with medians filled in. Method names must be unique within the
// case, since they are the map keys.
std::map<std::string, Timing> measure(Case &c, const Options &opt) {
  std::map<std::string, Timing> out;
  const size_t n = c.methods.size();
  // Warm-up call of every method: these results are checked before any timing.
  // Rounds are planned from the wall time of a call, which includes untimed
  // preparation and, for estimates scaled from a sample, differs from what
  // the call reports.
  std::vector<double> first(n), wall(n);
  for (size_t i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    first[i] = c.methods[i].call();
    wall[i] = seconds_since(t0);
  }
  // Ends the process on a disagreement, so no rounds are spent on wrong results.
  c.check();
  double round_time = 0;
  std::vector<Timing *> tm(n);
  for (size_t i = 0; i < n; ++i) {
    Timing &t = out[c.methods[i].name];
    // The pointer stays valid while further entries are added, because std::map does not move its
    // elements.
    tm[i] = &t;
    // A call this slow is not repeated: its warm-up time becomes its only sample, and it adds
    // nothing to the planned round time.
    if (wall[i] > opt.single_call_limit) {
      t.single = true;
      t.t = {first[i]};
      continue;
    }
    const auto t0 = Clock::now();  // a second, warm call calibrates
    c.methods[i].call();
    wall[i] = std::min(wall[i], seconds_since(t0));
    // Enough calls to fill sample_min: with a 10 ms minimum and a 3 ms call, 4 repetitions. The
    // floor of 1e-9 avoids dividing by zero.
    t.reps = std::clamp(static_cast<long>(std::ceil(opt.sample_min / std::max(wall[i], 1e-9))), 1L, 1000000L);
    round_time += static_cast<double>(t.reps) * wall[i];
  }
  // Stays 0 when every method is single, which also avoids dividing by a zero round time.
  // Otherwise the budget sets the count, but min_rounds is kept even if that exceeds the budget.
  int rounds = 0;
  if (round_time > 0)
    rounds = std::clamp(static_cast<int>(opt.case_budget / round_time), opt.min_rounds, opt.max_rounds);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < n; ++k) {
      // With three methods, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no method always has
      // the same place in the round.
      const size_t i = (k + static_cast<size_t>(r)) % n;  // rotate who goes first
      if (tm[i]->single) continue;
      double s = 0;
      // Sums the times the calls report, not wall time, so untimed preparation such as copying an
      // input stays out of the sample.
      for (long j = 0; j < tm[i]->reps; ++j) s += c.methods[i].call();
      tm[i]->t.push_back(s / static_cast<double>(tm[i]->reps));
    }
  }
  c.check();  // the timed calls left their results too
  for (auto &[name, t] : out) t.med = median(t.t);
  return out;
}

}  // namespace

void consume(u64 w) { g_sink = g_sink ^ w; }

// Does not return, so callers need no error path after it. Standard output is flushed before the
// message and again before exit with status 2.
void mismatch(const std::string &what) {
  std::fflush(stdout);
  std::printf("\nMISMATCH: %s\nThe methods disagree; no timing is reported.\n", what.c_str());
  std::fflush(stdout);
  std::exit(2);
}

std::string format_time(double s) {
  if (!std::isfinite(s)) return "-";
  if (s < 1e-6) return fmt("%.4gns", s * 1e9);
  if (s < 1e-3) return fmt("%.4gus", s * 1e6);
  if (s < 1) return fmt("%.4gms", s * 1e3);
  return fmt("%.4gs", s);
}

void run_family(const Family &fam, const Options &opt, Tally &tally) {
  bool header = false;
  std::vector<std::string> notes;
  for (const CaseDef &def : fam.cases) {
    const std::string name = fam.id + " " + def.label;
    if (opt.quick && !def.in_quick) continue;
    if (!opt.filter.empty() && name.find(opt.filter) == std::string::npos) continue;
    // Printed only once a case has passed the filters, so a family with nothing selected prints
    // nothing at all.
    if (!header) print_header(fam), header = true;
    // Inputs are built here, after filtering, and released at the end of the iteration, so large
    // matrices of different cases need not be held together.
    Case c = def.make();
    const auto t = measure(c, opt);
    const Row row(c, t);
    ++tally.cases;

    // Single methods count as 0 rounds; the asterisk after the count shows that at least one
    // method was timed by its warm-up call only.
    int rounds = 0;
    bool any_single = false;
    for (const auto &[nm, x] : t) {
      rounds = std::max(rounds, static_cast<int>(x.single ? 0 : x.t.size()));
      any_single |= x.single;
    }
    std::printf("%-*s %5d%s", kLabelWidth, def.label.c_str(), rounds, any_single ? "*" : " ");
    for (const auto &col : fam.columns) {
      const Timing *x = row.get(col);
      // time_divisor scales the displayed times only; ratios and the derived cost use the unscaled
      // values.
      std::string s = x ? format_time(x->med / c.time_divisor) + (x->single ? "*" : "") : "-";
      std::printf(" %*s", kTimeWidth, s.c_str());
    }
    const std::string best = row.best_peer();
    for (const auto &r : fam.ratios)
      std::printf(" %*s", kTimeWidth + 2, format_ratio(row.ratio(r, best)).c_str());
    std::printf(" %-12s", best.empty() ? "-" : best.c_str());
    if (!fam.derived_header.empty()) std::printf(" %*s", 11, fmt("%.3g", row.derived_ns()).c_str());
    std::printf("  %s\n", row.targets(tally).c_str());
    if (opt.verbose) {
      for (const Method &m : c.methods) {
        const Timing &x = t.at(m.name);
        const auto [lo, hi] = std::minmax_element(x.t.begin(), x.t.end());
        std::printf("    %-14s reps %-7ld min %-10s median %-10s max %-10s\n", m.name.c_str(), x.reps,
                    format_time(*lo / c.time_divisor).c_str(), format_time(x.med / c.time_divisor).c_str(),
                    format_time(*hi / c.time_divisor).c_str());
      }
    }
    std::fflush(stdout);
    // Notes are collected and printed below the table, so they do not break up its rows.
    for (auto &s : c.notes) notes.push_back(def.label + ": " + s);
  }
  if (!header) return;
  for (const auto &s : fam.legend) std::printf("  %s\n", s.c_str());
  for (const auto &s : notes) std::printf("  note, %s\n", s.c_str());
  std::fflush(stdout);
}

}  // namespace peers
