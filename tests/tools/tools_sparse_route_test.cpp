// The sparse route in the program: the scheme over a discovered support in any
// number of variables, the plan's choice, the stored support, and every family
// solved sparsely against its dense solution.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "solve/families/families.hpp"
#include "solve/interpolation/reconstruct.hpp"
#include "solve/interpolation/sparse_scheme.hpp"
#include "solve/run/solve.hpp"
#include "solve/run/support_file.hpp"
#include "support/rng.hpp"

namespace {

namespace solve = moddet::solve;
using solve::i64;
using solve::Support;
using solve::u64;

// Checks sparse interpolation from its parts up to whole solved jobs. A black box with known
// polynomial outputs drives the scheme and the support discovery first, so their answers can be
// compared with terms the test holds. The support file is then tried with right keys, wrong keys
// and damaged bytes. Last, parsed matrices become jobs through one helper and are solved densely
// and sparsely, and both solutions are reduced to maps from monomial to coefficient, since the two
// schemes need not list the same monomials. Random inputs come from seeded generators, so the
// order of the draws is part of each test.
constexpr u64 kP63 = moddet_test::kP63;

// Outputs that are known sparse polynomials with integer coefficients, in any
// number of variables: a black box whose answer the test holds.
class PolyBox final : public solve::BlackBox {
 public:
  // One term: e holds one exponent per variable, in variable order, and c is the signed integer
  // coefficient before any reduction.
  struct Term {
    std::vector<Support::Exp> e;
    i64 c;
  };
  // Derives the degree bounds from the terms, so they are exact. For an output x0^2*x1 + x1^3 the
  // variable bounds become 2 and 3 and the total bound 3. Each exponent vector must have at least
  // k entries, because the loop indexes it by variable.
  PolyBox(int k, std::vector<std::vector<Term>> outputs) : outputs_(std::move(outputs)) {
    for (int v = 0; v < k; ++v) vars_.push_back({"x" + std::to_string(v), 0});
    for (const auto &f : outputs_)
      for (const Term &t : f) {
        // Total degree of this term, the sum over its variables; the largest one over all outputs
        // becomes total_.
        i64 d = 0;
        for (int v = 0; v < k; ++v) {
          vars_[v].bound = std::max<i64>(vars_[v].bound, t.e[v]);
          d += t.e[v];
        }
        total_ = std::max(total_, d);
      }
  }
  int order() const override { return 1; }
  const std::vector<solve::Variable> &variables() const override { return vars_; }
  i64 total_bound() const override { return total_; }
  int outputs() const override { return static_cast<int>(outputs_.size()); }
  // 1048576, well above the 1000 that random_box allows for a coefficient's absolute value.
  mpz_class coefficient_bound() const override { return 1 << 20; }
  // Points lie one after another, k residues each, and the results are interleaved: all outputs of
  // point 0, then all of point 1. The number of points comes from out and not from points, because
  // with k = 0 the points take no room at all.
  void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const override {
    const std::size_t k = vars_.size(), n = out.size() / outputs_.size();
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t o = 0; o < outputs_.size(); ++o) out[j * outputs_.size() + o] = at(o, points.subspan(j * k, k), p);
  }
  // Fills out in the order of which, not by output number, and evaluates only the outputs asked
  // for, at a single point.
  void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const override {
    for (std::size_t w = 0; w < which.size(); ++w) out[w] = at(static_cast<std::size_t>(which[w]), point, p);
  }
  std::string reference_name() const override { return "polynomial"; }
  const std::vector<std::vector<Term>> &terms() const { return outputs_; }

 private:
  // Evaluates output o term by term modulo p by repeated multiplication, which is cheap enough for
  // exponents below 6. An output without terms gives 0.
  u64 at(std::size_t o, std::span<const u64> x, u64 p) const {
    u64 sum = 0;
    for (const Term &t : outputs_[o]) {
      // The remainder keeps the sign of t.c, so a negative one is lifted by p: with c = -3 and p =
      // 7 it is -3, then 4. The cast needs p below 2^63.
      const i64 c = t.c % static_cast<i64>(p);
      u64 m = static_cast<u64>(c < 0 ? c + static_cast<i64>(p) : c);
      for (std::size_t v = 0; v < x.size(); ++v)
        for (Support::Exp e = 0; e < t.e[v]; ++e) m = solve::mul_mod(m, x[v], p);
      sum = solve::add_mod(sum, m, p);
    }
    return sum;
  }
  std::vector<solve::Variable> vars_;
  std::vector<std::vector<Term>> outputs_;
  i64 total_ = 0;
};

// outputs random polynomials of up to terms terms in k variables, exponents
// below 6, coefficients in [-1000, 1000] and never zero.
PolyBox random_box(int k, int outputs, int terms, std::mt19937_64 &rng) {
  std::vector<std::vector<PolyBox::Term>> f(static_cast<std::size_t>(outputs));
  for (auto &g : f) {
    std::set<std::vector<Support::Exp>> seen;
    for (int t = 0; t < terms; ++t) {
      std::vector<Support::Exp> e(static_cast<std::size_t>(k));
      for (auto &x : e) x = static_cast<Support::Exp>(rng() % 6);
      // A repeated monomial is dropped, not redrawn, which keeps the terms of an output distinct.
      // With k = 1 only 6 monomials exist however many terms are asked for, and with k = 0 just
      // the constant one.
      if (!seen.insert(e).second) continue;
      const i64 c = static_cast<i64>(rng() % 1000) + 1;
      g.push_back({e, rng() % 2 ? c : -c});
    }
  }
  return PolyBox(k, std::move(f));
}

using Monomials = std::map<std::vector<int>, mpz_class>;

// Output o of a solution as monomial -> non-zero coefficient.
Monomials monomials(const solve::Job &job, const solve::Solution &sol, int o) {
  // The scheme gives meaning to the coefficient positions: entry k of the output belongs to the
  // monomial that exponents(k) writes, so both must come from the same job.
  const solve::Scheme &s = *job.plan.scheme;
  const std::span<const mpz_class> c = sol.result.output(job.plan, o);
  Monomials m;
  std::vector<int> e(s.dimension());
  for (i64 k = 0; k < s.size(); ++k) {
    // Zeros are dropped because a scheme may hold monomials that this output lacks; without this,
    // dense and sparse maps of equal polynomials would differ.
    if (c[static_cast<std::size_t>(k)] == 0) continue;
    s.exponents(k, e);
    m[e] = c[static_cast<std::size_t>(k)];
  }
  return m;
}

// The scheme's points, the box's values there and the scheme's way back give
// every output's coefficients modulo each prime; over three primes the CRT
// gives the integers. Any number of variables, split point requests too.
TEST(SparseScheme, RecoversKnownPolynomialsInManyVariables) {
  std::mt19937_64 rng(moddet_test::test_seed(2611));
  // The product of the primes must exceed twice the largest absolute coefficient, here 1000, for
  // the signed integers to be determined; these three leave a vast margin.
  const u64 primes[] = {kP63, 4611686018427387847u, 1152921504606846883u};
  for (const int k : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(k);
    const PolyBox box = random_box(k, 2, 30, rng);
    std::vector<solve::SparsePoly> polys;
    for (const auto &f : box.terms()) {
      // Only the support is filled in, the coefficients stay empty: the scheme is built from the
      // monomials alone.
      solve::SparsePoly g{Support(k), {}};
      for (const auto &t : f) g.support.push(t.e);
      polys.push_back(std::move(g));
    }
    // Both outputs share the union of their supports, so one set of t points serves both and each
    // output gets t coefficients.
    const solve::SparseScheme scheme(solve::support_union(polys, k), rng());
    const std::size_t t = static_cast<std::size_t>(scheme.size());
    solve::Crt crt(2 * t);
    for (const u64 p : primes) {
      ASSERT_TRUE(scheme.usable(p));
      std::vector<u64> pts(t * static_cast<std::size_t>(k)), split(pts.size());
      scheme.points(p, 0, scheme.size(), pts);
      // Requesting the points in two ranges must give the same values as one request. With t = 5
      // and k = 2, half is 2, and the second call writes points 2 to 4 from offset 4.
      const i64 half = scheme.size() / 2;
      scheme.points(p, 0, half, split);
      scheme.points(p, half, scheme.size() - half, std::span<u64>(split).subspan(static_cast<std::size_t>(half * k)));
      EXPECT_EQ(split, pts);
      std::vector<u64> values(2 * t), both(2 * t);
      box.evaluate(p, pts, values);
      for (std::size_t o = 0; o < 2; ++o) {
        std::span<u64> one(both.data() + o * t, t);
        // The box interleaves outputs but the scheme works on one output at a time, so output o is
        // gathered into its own run of t values. The call after the loop replaces them in place by
        // coefficients.
        for (std::size_t j = 0; j < t; ++j) one[j] = values[j * 2 + o];
        scheme.reconstruct(p, one, nullptr);
      }
      // Position o * t + j must mean the same coefficient for every prime, since the residues are
      // combined position by position.
      crt.fold(p, both);
    }
    const std::vector<mpz_class> c = crt.lift();
    for (std::size_t o = 0; o < 2; ++o) {
      Monomials want, got;
      for (const auto &term : box.terms()[o]) want[std::vector<int>(term.e.begin(), term.e.end())] = term.c;
      std::vector<int> e(static_cast<std::size_t>(k));
      for (std::size_t j = 0; j < t; ++j) {
        // A zero here is a monomial that only the other output contributed to the union.
        if (c[o * t + j] == 0) continue;
        scheme.exponents(static_cast<i64>(j), e);
        got[e] = c[o * t + j];
      }
      EXPECT_EQ(got, want) << "output " << o;
    }
  }
}

// The support discovered from the box's values is the union of its outputs'
// terms, the same on one thread and on several.
TEST(SparseScheme, DiscoveryFindsTheUnionOfTheSupportsOnAnyThreadCount) {
  std::mt19937_64 rng(moddet_test::test_seed(2612));
  for (const int k : {0, 1, 3, 6}) {
    SCOPED_TRACE(k);
    const PolyBox box = random_box(k, 3, 40, rng);
    std::set<std::vector<Support::Exp>> want;
    for (const auto &f : box.terms())
      for (const auto &t : f) want.insert(t.e);
    // Both runs below get this same seed, so the thread count is the only thing that differs
    // between them.
    const u64 seed = rng();
    const solve::Result<solve::Discovered> one = solve::discover_support(box, kP63, seed, 1);
    ASSERT_TRUE(one) << one.error();
    std::set<std::vector<Support::Exp>> got;
    const Support &found = one->support;
    for (std::size_t j = 0; j < found.size(); ++j) got.emplace(found[j].begin(), found[j].end());
    EXPECT_EQ(got, want);
    // The set comparison above cannot see a repeated monomial, because inserting it twice leaves
    // the set unchanged; the raw count can.
    EXPECT_EQ(found.size(), want.size()) << "a monomial twice";
    EXPECT_GT(one->evaluations, found.size());
    const solve::Result<solve::Discovered> many = solve::discover_support(box, kP63, seed, 5);
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(many->support, found);
    EXPECT_EQ(many->evaluations, one->evaluations);
  }
}

// A stored support comes back only for its own key and intact bytes.
TEST(SupportFile, RoundTripsAndRefusesOtherKeysAndDamage) {
  // A writable array is needed because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/moddet_support_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/ck.support";
  Support s(3);
  for (Support::Exp j = 0; j < 50; ++j) s.push(std::vector<Support::Exp>{j, j % 7, 3 * j});
  const solve::RunHash key{11, 22};
  solve::SupportFile f(path);
  EXPECT_FALSE(f.load(key)) << "no file yet";
  f.save(key, s);
  ASSERT_TRUE(f.load(key).has_value());
  EXPECT_EQ(*f.load(key), s);
  // This key differs from the saved one in its second part alone, so a comparison of the first
  // part would not be enough.
  EXPECT_FALSE(f.load({11, 23}));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Damage {
    const char *what;
    std::string bytes;
  };
  std::string flipped = bytes;
  // Byte 53 of the file; flipping a single bit keeps the length intact, so the size alone cannot
  // reveal this damage.
  flipped[8 * 6 + 5] ^= 1;  // an exponent
  const Damage damage[] = {{"flipped", flipped}, {"truncated", bytes.substr(0, bytes.size() - 8)}, {"empty", ""}};
  for (const Damage &d : damage) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d.bytes;
    EXPECT_FALSE(f.load(key)) << d.what;
  }
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(path.c_str());
  rmdir(dir);
}

// The strings are borrowed, not copied, so whatever text points to must outlive the case.
struct FamilyCase {
  const char *family, *text;
  bool minors;
  u64 modulus;  // 0: over the integers
};

// Every family with zero, one and two symbols, minors, integers and residues.
// Rows with more variables join as the families take them.
const FamilyCase kFamilies[] = {
    {"symmetric-toeplitz", "3, u, 1, w, 7, 2, 5, 4", false, 0},
    {"symmetric-toeplitz", "3, u, 1, w, 7, 2, 5, 4", false, 1000003},
    {"symmetric-toeplitz", "4, 1, u, 2, 9, 8, 3", true, 0},
    {"symmetric-toeplitz", "4, 1, 5, 2, 9, 8, 3", false, 0},
    {"toeplitz", "2, u, 5, 1, 3; 2, 7, w, 4, 1", false, 0},
    {"toeplitz", "2, u, 5, 1; 2, 7, w, 4", true, 998244353},
    {"hankel", "1, 2, u, 4, 5, w, 7, 8, 9", false, 0},
    {"dense", "[[x + 1, y, 3], [2, x*y, 1], [y^2, 5, x - 7]]", false, 0},
    {"dense", "[[x^2 + 3, 2*x, 1, 0], [x, 5, x^3, 2], [1, x, 7, -x], [2, 0, x, 1]]", false, 0},
};

// Parses the case and builds its job with the requested interpolation. A parse error comes back as
// a failed result, so callers check the result before using the plan. With modulus 0 the default
// mode of the settings stays. For a sparse job the support is discovered inside make_job, before
// any solving.
solve::Result<solve::Job> job_of(const FamilyCase &c, solve::Interpolation how, u64 seed = 1) {
  const solve::Family *f = solve::find_family(c.family);
  EXPECT_NE(f, nullptr) << c.family;
  solve::Parsed pr = f->parse(c.text, c.minors);
  if (!pr) return solve::Result<solve::Job>::fail(pr.error());
  solve::Settings s;
  if (c.modulus != 0) s.mode = *solve::Mode::modular(c.modulus);
  s.seed = seed;
  s.interpolation = how;
  return solve::make_job(*pr, s);
}

// Forced sparse, every output's non-zero terms are the dense route's, on one
// thread and several, and the certificate agrees.
TEST(SparseRoute, EveryFamilyMatchesTheDenseRoute) {
  for (const FamilyCase &c : kFamilies) {
    SCOPED_TRACE(std::string(c.family) + " " + c.text);
    const solve::Result<solve::Job> dense = job_of(c, solve::Interpolation::Dense);
    const solve::Result<solve::Job> sparse = job_of(c, solve::Interpolation::Sparse);
    ASSERT_TRUE(dense) << dense.error();
    ASSERT_TRUE(sparse) << sparse.error();
    EXPECT_EQ(sparse->plan.scheme->name(), "sparse");
    // A non-zero prime marks a plan whose support was discovered; a dense plan leaves it at 0.
    EXPECT_NE(sparse->plan.discovery_prime, 0u);
    EXPECT_LE(sparse->plan.evaluations(), dense->plan.evaluations());
    const solve::Result<solve::Solution> d = solve::solve(*dense, solve::LocalThreads(1));
    const solve::Result<solve::Solution> s1 = solve::solve(*sparse, solve::LocalThreads(1));
    const solve::Result<solve::Solution> s4 = solve::solve(*sparse, solve::LocalThreads(4));
    ASSERT_TRUE(d && s1 && s4);
    EXPECT_TRUE(s1->certificate.agree());
    for (int o = 0; o < dense->plan.outputs; ++o) {
      const Monomials want = monomials(*dense, *d, o);
      EXPECT_EQ(monomials(*sparse, *s1, o), want) << "output " << o;
      EXPECT_EQ(monomials(*sparse, *s4, o), want) << "output " << o << ", 4 threads";
    }
  }
}

// Random generators of the structured families, fixed seed: sparse equals dense.
TEST(SparseRoute, RandomGeneratorsMatchTheDenseRoute) {
  moddet_test::Rng rng(moddet_test::test_seed(2613));
  for (int trial = 0; trial < 12; ++trial) {
    const int m = 2 + static_cast<int>(rng.below(9));
    std::string text;
    // The two positions may coincide; u is tested first below, so such a trial has one symbol
    // instead of two.
    const std::size_t u = rng.below(m), w = rng.below(m);
    for (int k = 0; k < m; ++k) {
      std::string e = std::to_string(static_cast<i64>(rng.below(41)) - 20);
      if (static_cast<std::size_t>(k) == u) e = "u";
      else if (static_cast<std::size_t>(k) == w) e = "w";
      text += (k ? ", " : "") + e;
    }
    // The case points into text, which must stay unchanged from here on. Residues are used for
    // trials 1, 5 and 9, which are odd and therefore hankel.
    const FamilyCase c{trial % 2 ? "hankel" : "symmetric-toeplitz", text.c_str(), trial % 3 == 0,
                       trial % 4 == 1 ? u64{1000003} : 0};
    // With m = 5 the matrix has order 3, while an even m fits no order. The skip comes after the
    // draws.
    if (std::string(c.family) == "hankel" && m % 2 == 0) continue;  // hankel takes 2n - 1 entries
    SCOPED_TRACE(std::string(c.family) + " " + text);
    const solve::Result<solve::Job> dense = job_of(c, solve::Interpolation::Dense);
    const solve::Result<solve::Job> sparse = job_of(c, solve::Interpolation::Sparse, trial + 5);
    ASSERT_TRUE(dense) << dense.error();
    ASSERT_TRUE(sparse) << sparse.error();
    const solve::Result<solve::Solution> d = solve::solve(*dense, solve::LocalThreads(2));
    const solve::Result<solve::Solution> s = solve::solve(*sparse, solve::LocalThreads(2));
    ASSERT_TRUE(d && s);
    EXPECT_TRUE(s->certificate.agree());
    for (int o = 0; o < dense->plan.outputs; ++o) EXPECT_EQ(monomials(*sparse, *s, o), monomials(*dense, *d, o));
  }
}

// Up to two variables the plan stays dense and the run hash as it was; a
// sparse run hashes its scheme; the discovery's key follows the seed.
TEST(SparseRoute, PlanChoiceAndHashes) {
  const FamilyCase c = kFamilies[0];
  const solve::Result<solve::Job> chosen = job_of(c, solve::Interpolation::Auto);
  const solve::Result<solve::Job> dense = job_of(c, solve::Interpolation::Dense);
  const solve::Result<solve::Job> sparse = job_of(c, solve::Interpolation::Sparse);
  const solve::Result<solve::Job> reseeded = job_of(c, solve::Interpolation::Sparse, 2);
  ASSERT_TRUE(chosen && dense && sparse && reseeded);
  EXPECT_EQ(chosen->plan.discovery_prime, 0u);
  EXPECT_NE(chosen->plan.scheme_reason.find("dense"), std::string::npos) << chosen->plan.scheme_reason;
  EXPECT_EQ(solve::run_hash(*chosen), solve::run_hash(*dense));
  EXPECT_NE(solve::run_hash(*sparse), solve::run_hash(*dense));
  EXPECT_NE(solve::run_hash(*sparse), solve::run_hash(*reseeded));
  // Building the job afresh with equal settings must reproduce the hash, so the discovered support
  // has to be repeatable.
  EXPECT_EQ(solve::run_hash(*sparse), solve::run_hash(*job_of(c, solve::Interpolation::Sparse)));
  EXPECT_NE(solve::discovery_hash(sparse->pr(), sparse->settings),
            solve::discovery_hash(reseeded->pr(), reseeded->settings));
  EXPECT_GT(sparse->plan.failure_bound, 0.0);
  EXPECT_LT(sparse->plan.failure_bound, 1e-30);
}

// A store's support is used instead of a discovery, and a discovery is saved.
TEST(SparseRoute, StoredSupportSkipsTheDiscovery) {
  // Remembers one support under the key it was last saved with. Until the first save held is
  // empty, so the first load finds nothing whatever the key.
  struct Store final : solve::SupportStore {
    std::optional<Support> held;
    solve::RunHash key;
    int saves = 0;
    std::optional<Support> load(solve::RunHash k) override { return k == key ? held : std::nullopt; }
    void save(solve::RunHash k, const Support &s) override {
      key = k;
      held = s;
      ++saves;
    }
  } store;
  const FamilyCase c = kFamilies[0];
  const solve::Family *f = solve::find_family(c.family);
  solve::Settings s;
  s.interpolation = solve::Interpolation::Sparse;
  const solve::Result<solve::Job> first = solve::make_job(*f->parse(c.text, false), s, {2, &store});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(store.saves, 1);
  EXPECT_GT(first->plan.discovery_points, 0u);
  // Same input and settings, hence the same key: the store answers, no points are spent on
  // discovery and nothing is saved again.
  const solve::Result<solve::Job> again = solve::make_job(*f->parse(c.text, false), s, {2, &store});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(again->plan.discovery_points, 0u) << "discovered again";
  // The run hash must not depend on whether the support was discovered or loaded.
  EXPECT_EQ(solve::run_hash(*again), solve::run_hash(*first));
}

}  // namespace
