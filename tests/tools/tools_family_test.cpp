// The family interface with several outputs per point, end to end through the
// plan, the units, the schedule on threads, the checkpoint, the reconstruction
// (each output interpolated and folded) and the certificate: a test family
// whose outputs are every leading minor of a symmetric Toeplitz matrix, each
// checked against the one-output family on the leading block. Also the mode's
// checks and the table of families.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "moddet.h"
#include "solve/run/checkpoint.hpp"
#include "solve/families/families.hpp"
#include "solve/output/render.hpp"
#include "solve/run/solve.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "tools/memory_store.hpp"

namespace {

namespace solve = moddet::solve;
using solve::i64;
using solve::u64;

// Output k: the leading (k+1)-by-(k+1) minor. Evaluated block by block with
// detBareissSymmetric; the reference takes det64s of the dense block.
class LeadingMinors final : public solve::Problem {
 public:
  // Takes the parsed matrix by value and keeps it. Bounds, variables, echo and hash are derived
  // from this one member, so the object has no state that changes between calls.
  explicit LeadingMinors(solve::SymmetricToeplitz t) : t_(std::move(t)) {}

  std::string_view family() const override { return "leading-minors (test)"; }
  int order() const override { return t_.order(); }
  const std::vector<solve::Variable> &variables() const override { return t_.variables(); }
  i64 total_bound() const override { return t_.total_bound(); }
  // Output o is the minor of order o + 1, so the outputs run from the 1-by-1 block at index 0 to
  // the whole matrix at index order() - 1. evaluate, reference and the tests rely on this shift by
  // one.
  int outputs() const override { return t_.order(); }
  // A leading block's symbols fill no more entries than the whole matrix's,
  // so the whole matrix's degree bounds hold; its coefficient bound is its own.
  mpz_class coefficient_bound() const override {
    // A smaller block may have a larger bound than a bigger one, so the maximum is taken over all
    // prefixes rather than from the last. It starts at k = 1 because a prefix needs at least one
    // entry.
    mpz_class b = 0;
    for (int k = 1; k <= order(); ++k) b = std::max(b, prefix(k).coefficient_bound());
    return b;
  }
  // Both spans are flat: points holds nv values for each point and out holds m results for each
  // point, with output o of point k at k * m + o. With m = 4, output 2 of point 1 lands at index
  // 6.
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override {
    const std::size_t nv = variables().size(), m = static_cast<std::size_t>(order());
    // The number of points comes from out and not from points, because a generator without symbols
    // has nv = 0 and its points take up no room.
    for (std::size_t k = 0; k < out.size() / m; ++k) {
      // Missing coordinates become 0, so generator can take a fixed pair whether there are no, one
      // or two symbols. The tests on nv also keep an empty points span from being read.
      const u64 at[2] = {nv > 0 ? points[k * nv] : 0, nv > 1 ? points[k * nv + 1] : 0};
      const std::vector<u64> g = generator(at, p);
      // The same generator serves every block, since a leading block of a symmetric Toeplitz
      // matrix uses only the first entries. The call takes o for the block of order o + 1, whereas
      // det64s in reference is given the order itself.
      for (int o = 0; o < order(); ++o) out[k * m + static_cast<std::size_t>(o)] = detBareissSymmetric(g.data(), o, p);
    }
  }
  // Recomputes only the outputs listed in which, at one point, by a different determinant routine
  // than evaluate uses, so that agreement means something. Results are packed in the order of
  // which: for which = {0, 3} the minors of orders 1 and 4 go to out[0] and out[1].
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override {
    const u64 at[2] = {point.size() > 0 ? point[0] : 0, point.size() > 1 ? point[1] : 0};
    const std::vector<u64> g = generator(at, p);
    for (std::size_t w = 0; w < which.size(); ++w) {
      const int n = which[w] + 1;
      std::vector<u64> a(static_cast<std::size_t>(n * n));
      // Writes the block out in full from its first row: cell (i, j) is the entry at distance |i -
      // j|, so cells (0, 2) and (2, 0) both hold g[2].
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i * n + j] = g[i > j ? i - j : j - i];
      out[w] = det64s(a.data(), n, p);
    }
  }
  std::string reference_name() const override { return "det64s"; }
  i64 unit_size_hint() const override { return 3; }  // several units per prime
  double rough_seconds_per_evaluation() const override { return 1e-6; }
  double seconds_per_evaluation(i64) const override { return 1e-6; }
  u64 work_words() const override { return 8 * static_cast<u64>(order()); }
  void hash(solve::Hasher &h) const override {
    // The tag goes in ahead of the matrix's own hash. Without it this family would hash like the
    // one-output family of the same entries, and a checkpoint of one could be taken for the
    // other's; the checkpoint test below compares the two.
    h.add(u64{0xfeedface00000000u});
    t_.hash(h);
  }
  std::string echo_text() const override { return "leading minors of " + t_.echo_text(); }
  std::string echo_json() const override { return t_.echo_json(); }
  std::string where_text(std::size_t v) const override { return t_.where_text(v); }
  std::string where_json(std::size_t v) const override { return t_.where_json(v); }

  // The one-output family of the leading k entries.
  solve::SymmetricToeplitz prefix(int k) const {
    // Joins the source text of the first k entries and parses it again, so symbols beyond the cut
    // disappear from the variables. For "-3,5,u,7" and k = 2 the text is "-3,5", a problem with no
    // variables. k must lie from 1 to order().
    std::string text;
    for (int i = 0; i < k; ++i) text += (i ? "," : "") + t_.generator()[i].text;
    return *solve::parse_symmetric_toeplitz(text);
  }

 private:
  // The first row modulo p with the symbols replaced by the values in at. The floor remainder
  // keeps negative entries in range: -3 modulo 7 gives 4. Symbol places are filled with 0 first
  // and overwritten by the second loop.
  std::vector<u64> generator(const u64 at[2], u64 p) const {
    const std::vector<solve::Entry> &t = t_.generator();
    std::vector<u64> g(t.size());
    for (std::size_t k = 0; k < g.size(); ++k)
      g[k] = t[k].symbol != 0 ? 0 : mpz_fdiv_ui(t[k].value.get_mpz_t(), p);
    // Positions count from 1, hence the - 1. The values in at were taken in the order of
    // variables(), so symbols() must list the symbols in that same order.
    for (std::size_t v = 0; v < t_.symbols().size(); ++v) g[t_.symbols()[v].position - 1] = at[v] % p;
    return g;
  }
  solve::SymmetricToeplitz t_;
};

using Poly = std::map<std::pair<int, int>, mpz_class>;  // by the exponents of u and w

// One output of a solution, keyed by the variables' names.
Poly poly_of(const solve::Job &job, const solve::Reconstruction &r, int output) {
  // Jobs for a block and for the whole matrix can have different variables and degree bounds, so
  // their coefficient arrays cannot be compared index by index. A map keyed by exponents can be.
  const std::vector<solve::Variable> &vars = job.pr().variables();
  Poly p;
  const std::span<const mpz_class> c = r.output(job.plan, output);
  for (std::size_t k = 0; k < c.size(); ++k) {
    // Zeros are left out because maps are equal only when they have the same keys, and a job with
    // larger bounds carries more zero coefficients.
    if (c[k] == 0) continue;
    int e[2] = {0, 0};  // u, w
    int got[2] = {0, 0};
    job.plan.scheme->exponents(static_cast<i64>(k), std::span<int>(got, vars.size()));
    // The comparison serves as the index: w goes to slot 1 and any other name to slot 0. A
    // variable the job lacks keeps exponent 0, so a constant minor has the key (0, 0) in both
    // jobs.
    for (std::size_t v = 0; v < vars.size(); ++v) e[vars[v].name == "w"] = got[v];
    p[{e[0], e[1]}] = c[k];
  }
  return p;
}

solve::Job job_of(std::shared_ptr<const solve::Problem> pr, const solve::Settings &s) {
  solve::Result<solve::Job> job = solve::make_job(std::move(pr), s);
  EXPECT_TRUE(job) << job.error();
  return std::move(*job);
}

solve::Settings settings(solve::Mode mode) {
  solve::Settings s;
  s.mode = mode;
  return s;
}

// The cases differ in kind: two symbols with a 30-digit constant, a symbol on the diagonal, a zero
// diagonal whose first minor is the zero polynomial, and no symbols at all.
const char *const kGenerators[] = {"-3,5,u,7,1,w,123456789012345678901234567890", "u,2,-1,4,w", "0,1,0,1,u",
                                   "12345678901234567890,-7,3,9"};

TEST(Family, EveryOutputIsItsLeadingMinor) {
  for (const char *text : kGenerators) {
    for (const solve::Mode mode :
         {solve::Mode::proven(), solve::Mode::early(), *solve::Mode::modular(1000003)}) {
      SCOPED_TRACE(std::string(text) + " " + mode.rule_name());
      const auto minors = std::make_shared<LeadingMinors>(*solve::parse_symmetric_toeplitz(text));
      const solve::Job job = job_of(minors, settings(mode));
      ASSERT_EQ(job.plan.outputs, minors->order());
      const solve::Result<solve::Solution> sol = solve::solve(job, solve::LocalThreads(1));
      ASSERT_TRUE(sol) << sol.error();
      EXPECT_TRUE(sol->certificate.agree());
      // The last check must concern the last output, which shows that the certificate reaches past
      // output 0.
      EXPECT_EQ(sol->certificate.checks.back().output, minors->order() - 1);
      for (int o = 0; o < minors->order(); ++o) {
        const solve::Job one =
            job_of(std::make_shared<solve::SymmetricToeplitz>(minors->prefix(o + 1)), settings(mode));
        const solve::Result<solve::Solution> want = solve::solve(one, solve::LocalThreads(1));
        ASSERT_TRUE(want);
        EXPECT_EQ(poly_of(job, sol->result, o), poly_of(one, want->result, 0)) << "output " << o;
      }
      // The rendering shows the last output: the whole matrix's determinant.
      const solve::Job whole =
          job_of(std::make_shared<solve::SymmetricToeplitz>(minors->prefix(minors->order())), settings(mode));
      const solve::Result<solve::Solution> det = solve::solve(whole, solve::LocalThreads(1));
      solve::RenderOptions expr;
      expr.format = solve::Format::Expr;
      EXPECT_EQ(solve::render(job, *sol, expr), solve::render(whole, *det, expr));
    }
  }
}

// A checkpoint in memory that counts what it serves.
using moddet_test::MemoryStore;

TEST(Family, OutputsIndependentOfThreadsOpenPrimesAndCheckpoints) {
  const auto minors = std::make_shared<LeadingMinors>(*solve::parse_symmetric_toeplitz(kGenerators[0]));
  const solve::Job job = job_of(minors, {});
  // These two conditions give the loops below something to vary: with one prime or one unit per
  // prime, the number of threads or open primes could hardly change the order of work.
  ASSERT_GT(job.plan.primes.size(), 1u);
  ASSERT_GT(job.plan.units_per_prime, 1);
  const solve::Result<solve::Solution> base = solve::solve(job, solve::LocalThreads(1));
  ASSERT_TRUE(base);
  for (int threads : {2, 5})
    for (int open : {1, 3}) {
      solve::RunHooks hooks;
      hooks.max_open_primes = open;
      const solve::Result<solve::Solution> sol = solve::solve(job, solve::LocalThreads(threads), hooks);
      ASSERT_TRUE(sol);
      EXPECT_EQ(sol->result.coefficients, base->result.coefficients) << threads << " threads, " << open;
    }
  // A unit's record holds all of its outputs; a second run reads every unit.
  MemoryStore memory;
  solve::RunHooks hooks;
  hooks.store = &memory;
  ASSERT_TRUE(solve::solve(job, solve::LocalThreads(3), hooks));
  for (const auto &[id, values] : memory.units)
    EXPECT_EQ(static_cast<i64>(values.size()), job.plan.values(job.plan.unit(id)));
  // The store was filled by the run before, so this one should load each unit exactly once.
  const solve::Result<solve::Solution> again = solve::solve(job, solve::LocalThreads(3), hooks);
  ASSERT_TRUE(again);
  EXPECT_EQ(memory.loads, job.plan.unit_count());
  EXPECT_EQ(again->result.coefficients, base->result.coefficients);
  // Evaluations are counted by point and prime, not by output, so the number of outputs is no
  // factor here.
  EXPECT_EQ(again->result.evals_loaded, job.plan.evaluations() * static_cast<i64>(job.plan.primes.size()));

  // The file keeps them across processes' worth of reopening, under a hash of its own.
  const std::string path = "/tmp/moddet_family_" + std::to_string(::getpid());
  // A file left by an earlier process with the same id would otherwise be opened and resumed.
  std::remove(path.c_str());
  {
    // The block ends the checkpoint's life before the file is opened again, so the second open
    // reads what reached the file. hooks.store is a bare pointer into f and must be set anew in
    // the next block.
    solve::Result<std::unique_ptr<solve::FileCheckpoint>> f = solve::FileCheckpoint::open(path, job);
    ASSERT_TRUE(f) << f.error();
    hooks.store = f->get();
    ASSERT_TRUE(solve::solve(job, solve::LocalThreads(2), hooks));
  }
  {
    solve::Result<std::unique_ptr<solve::FileCheckpoint>> f = solve::FileCheckpoint::open(path, job);
    ASSERT_TRUE(f) << f.error();
    EXPECT_TRUE((*f)->notes().empty());
    EXPECT_EQ((*f)->units_on_record(), job.plan.unit_count());
    hooks.store = f->get();
    const solve::Result<solve::Solution> resumed = solve::solve(job, solve::LocalThreads(2), hooks);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->result.coefficients, base->result.coefficients);
  }
  // The one-output job has the same entries as the minors, so the two can differ in hash only
  // through the family. Opening the file under it must be refused as bad input.
  const solve::Job one =
      job_of(std::make_shared<solve::SymmetricToeplitz>(minors->prefix(minors->order())), {});
  EXPECT_FALSE(solve::run_hash(one) == solve::run_hash(job));
  solve::Result<std::unique_ptr<solve::FileCheckpoint>> other = solve::FileCheckpoint::open(path, one);
  EXPECT_FALSE(other);
  EXPECT_EQ(other.code(), solve::Exit::BadInput);
  std::remove(path.c_str());
}

TEST(Family, CertificateComparesTheFirstAndLastOutputs) {
  const auto minors = std::make_shared<LeadingMinors>(*solve::parse_symmetric_toeplitz(kGenerators[1]));
  const solve::Job job = job_of(minors, {});
  const solve::Result<solve::Solution> sol = solve::solve(job, solve::LocalThreads(1));
  ASSERT_TRUE(sol && sol->certificate.agree());
  ASSERT_EQ(sol->certificate.checks.front().output, 0);
  for (const int o : {0, minors->order() - 1}) {
    solve::Reconstruction bad = sol->result;
    // Coefficients lie output after output, evaluations() of them each, so this index is the first
    // coefficient of output o. Adding 1 to it alone must break the agreement.
    bad.coefficients[static_cast<std::size_t>(o * job.plan.evaluations())] += 1;
    EXPECT_FALSE(solve::certify(job, bad).agree()) << "output " << o;
  }
}

TEST(Family, ModeIsCheckedWhereItIsMade) {
  EXPECT_TRUE(solve::Mode::modular(1000003));
  // 91 is 7 * 13. The last two values are primes, 2^63 + 29 and 2^64 - 59, so they are refused for
  // their size alone.
  for (const u64 p : {u64{0}, u64{1}, u64{91}, (u64{1} << 63) + 29, u64{18446744073709551557u}}) {
    const solve::Result<solve::Mode> m = solve::Mode::modular(p);
    ASSERT_FALSE(m) << p;
    EXPECT_EQ(m.error(), "the modulus " + std::to_string(p) + " is not a prime below 2^63");
    EXPECT_EQ(m.code(), solve::Exit::BadInput);
  }
  EXPECT_EQ(solve::Mode::make(7, true).error(), solve::kEarlyWithModulus);
  // With both a bad modulus and early asked for, the modulus is reported, so its check comes
  // first.
  EXPECT_EQ(solve::Mode::make(91, true).error(), "the modulus 91 is not a prime below 2^63");
  EXPECT_TRUE(solve::Mode::make(std::nullopt, true)->is_early());
  EXPECT_EQ(solve::Mode::make(std::nullopt, false)->kind(), solve::Mode::Kind::Proven);
  // A prime too small for the points is the job's to refuse.
  const auto pr = std::make_shared<solve::SymmetricToeplitz>(*solve::parse_symmetric_toeplitz("1,u,3"));
  // 5 is a prime and passes Mode::modular; the refusal comes from make_job, which knows the
  // problem. The next prime, 7, is enough.
  const solve::Result<solve::Job> small = solve::make_job(pr, settings(*solve::Mode::modular(5)));
  EXPECT_FALSE(small);
  EXPECT_NE(small.error().find("is too small"), std::string::npos) << small.error();
  EXPECT_TRUE(solve::make_job(pr, settings(*solve::Mode::modular(7))));
}

TEST(Family, TableNamesEveryFamily) {
  ASSERT_FALSE(solve::families().empty());
  for (const solve::Family &f : solve::families()) {
    // Compares addresses, so find_family has to return a pointer into the table itself and not to
    // a copy.
    EXPECT_EQ(solve::find_family(f.name), &f);
    const auto pr = f.parse(f.example, false);
    ASSERT_TRUE(pr) << f.name << ": " << pr.error();
    EXPECT_EQ((*pr)->family(), f.name);
  }
  EXPECT_EQ(solve::families().front().name, std::string("symmetric-toeplitz"));
  EXPECT_EQ(solve::find_family("no-such-family"), nullptr);
}

// The lists of a family's text, split here independently of its parser: ';'
// between lists, commas and blanks between entries.
std::vector<std::vector<std::string>> lists_of(const std::string &text) {
  // There is one list from the start, so text without ';' gives a single list. comma records that
  // the last separator was a comma, which makes an empty token count as an entry: "1,,2" gives
  // "1", "" and "2".
  std::vector<std::vector<std::string>> lists(1);
  std::string tok;
  bool comma = false;
  auto end_token = [&] {
    if (!tok.empty() || comma) lists.back().push_back(tok);
    tok.clear();
  };
  for (char c : text) {
    if (c == ';') {
      end_token();
      comma = false;
      lists.emplace_back();
    } else if (c == ',') {
      end_token();
      comma = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      // A blank ends an entry but never creates an empty one. After a comma it leaves the flag
      // set, so "1, 2" still gives two entries, and in "1 ,2" the comma adds nothing after the
      // blank has closed "1".
      if (!tok.empty()) end_token(), comma = false;
    } else {
      tok += c;
    }
  }
  end_token();
  return lists;
}

// A problem from its values is the problem of its text: the same hash, echo and
// outputs, and a refused input the same message.
TEST(Family, ValuesMakeTheProblemOfTheText) {
  const struct {
    const char *family, *text;
  } cases[] = {
      {"symmetric-toeplitz", "4,2,0,1,3,0,u,1,w,2"},
      {"symmetric-toeplitz", "-7,99999999999999999999999,5"},
      {"symmetric-toeplitz", "1,x,3"},
      {"symmetric-toeplitz", "u,2,u"},
      {"symmetric-toeplitz", "1,,2"},
      {"toeplitz", "4,1,0,2,3; 4,2,u,1,w"},
      {"toeplitz", "1,u;1,w"},
      {"toeplitz", "1,2;1"},
      {"toeplitz", "1,2;3,4"},
      {"toeplitz", "u,1;u,w"},
      {"hankel", "1,2,6,20,70,u,924,3432,w"},
      {"hankel", "1,2"},
      {"hankel", "1,u,+3,-4,w,6"},
  };
  for (const auto &c : cases) {
    const solve::Family *f = solve::find_family(c.family);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->from_values, nullptr) << c.family;
    const std::vector<std::vector<std::string>> lists = lists_of(c.text);
    for (bool minors : {false, true}) {
      const auto text = f->parse(c.text, minors);
      const auto values = f->from_values(lists, minors);
      // Both routes must accept or refuse together. The cases do not say which inputs are refused;
      // for those only the messages are compared, as there is no problem to look into.
      ASSERT_EQ(static_cast<bool>(text), static_cast<bool>(values)) << c.text;
      if (!text) {
        EXPECT_EQ(values.error(), text.error()) << c.text;
        continue;
      }
      // Both hashers start from the same seed, so their pairs can differ only through what the two
      // problems add.
      solve::Hasher a(1), b(1);
      (*text)->hash(a);
      (*values)->hash(b);
      EXPECT_TRUE(a.pair() == b.pair()) << c.text;
      EXPECT_EQ((*values)->echo_text(), (*text)->echo_text()) << c.text;
      EXPECT_EQ((*values)->echo_json(), (*text)->echo_json()) << c.text;
      EXPECT_EQ((*values)->outputs(), (*text)->outputs()) << c.text;
    }
  }
  // from_values may be null in the table, so a caller has to test it before the call.
  EXPECT_EQ(solve::find_family("dense")->from_values, nullptr);
}

// --help's list of families is the table's, row by row.
TEST(Family, HelpListsTheTable) {
  const std::string help = solve::families_help();
  std::size_t at = 0;
  for (const solve::Family &f : solve::families()) {
    // The two blanks before the name and the one after keep "toeplitz" from matching inside
    // "symmetric-toeplitz". Searching on from at makes the rows follow the table's order.
    const std::size_t name = help.find("  " + std::string(f.name) + " ", at);
    ASSERT_NE(name, std::string::npos) << f.name;
    const std::size_t line = help.find(f.help[0], name);
    ASSERT_NE(line, std::string::npos) << f.name;
    // The first line break after the name must come right where the help text ends, which puts
    // both on one row with nothing behind them.
    EXPECT_EQ(help.find('\n', name), line + std::string(f.help[0]).size()) << f.name;
    at = line;
  }
  EXPECT_NE(help.find("(default) " + std::string(solve::families().front().help[0])), std::string::npos);
}

}  // namespace
