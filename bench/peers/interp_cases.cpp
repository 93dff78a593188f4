// Univariate interpolation (interpTree64s, NewtonInterp4 against FLINT) and the black-box
// pipeline (callBB + interp2var2 against FLINT determinants at every grid
// point plus FLINT interpolation).
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "case_common.hpp"
#include "families.hpp"
#include "moddet.h"

namespace peers {

namespace {

// Builds the cases of two families, one-variable interpolation and a two-variable determinant
// pipeline, both modulo kP63. A case builder draws its inputs from a seeded generator, makes the
// untimed tables and puts everything into one shared struct, which the method lambdas and the
// check keep alive. Each method times its own work and leaves its result in buffers of that
// struct; the check then compares them, so it can run only after every method has been called. The
// family functions just describe the cases; inputs are built when a case's make is called.
constexpr u64 kSeedBasis = 0x84222325cbf29ce4ull;

// Ties nmod_poly_init and nmod_poly_clear to the object's lifetime. Copying is deleted because a
// memberwise copy would share the coefficient array and clear it twice.
class FlintPoly {
 public:
  explicit FlintPoly(u64 p) { nmod_poly_init(p_, p); }
  ~FlintPoly() { nmod_poly_clear(p_); }
  FlintPoly(const FlintPoly &) = delete;
  FlintPoly &operator=(const FlintPoly &) = delete;
  nmod_poly_struct *get() { return p_; }
  // Coefficients 0..n-1, zero above the degree.
  void copy_to(u64 *c, long n) {
    // FLINT drops leading zero coefficients, so the polynomial may be shorter than n. The getter
    // returns 0 past its length, so no value of an earlier call stays in c.
    for (long i = 0; i < n; ++i) c[i] = nmod_poly_get_coeff_ui(p_, i);
  }

 private:
  nmod_poly_t p_;
};

// n pairwise distinct residues.
std::vector<u64> distinct_points(Rng &rng, long n, u64 p) {
  // Rejection sampling: a repeated draw is thrown away, and x keeps the order of the draws while
  // the set only tests membership. It needs n <= p, or the loop cannot end. The points must differ
  // because interpolation divides by their differences.
  std::vector<u64> x;
  std::set<u64> seen;
  while (static_cast<long>(x.size()) < n) {
    u64 v = rng.below(p);
    if (seen.insert(v).second) x.push_back(v);
  }
  return x;
}

// Compares plain words, so both vectors must hold residues reduced to the same range. The first
// difference ends the program, since mismatch does not return.
void expect_vectors(const std::string &where, const char *a, const u64 *x, const char *b, const u64 *y,
                    long n) {
  for (long i = 0; i < n; ++i)
    if (x[i] != y[i])
      mismatch(where + ": coefficient " + std::to_string(i) + ": " + a + " = " + std::to_string(x[i]) + ", " +
               b + " = " + std::to_string(y[i]));
}

// ---- univariate interpolation ----

struct Interp {
  long n;
  u64 p;
  nmod_t mod;
  // Each method has its own c vector, so none overwrites another's result before the check. q
  // holds moddet's inverse table and w FLINT's weights. x and y start empty and are filled by
  // interp_case.
  std::vector<u64> x, y, q, c, c_tree, c_fast, c_newton, c_pre, w;
  // Stays null until interp_case allocates it, so the destructor also works on an object whose
  // tree was never made.
  mp_ptr *tree = nullptr;
  FlintPoly fast, newton;
  Interp(long n_, u64 p_)
      : n(n_),
        p(p_),
        q(n_),
        c(n_),
        c_tree(n_),
        c_fast(n_),
        c_newton(n_),
        c_pre(n_),
        w(n_),
        fast(p_),
        newton(p_) {
    // The underscore-level FLINT routines take this prepared modulus rather than p itself.
    nmod_init(&mod, p_);
  }
  ~Interp() {
    // The tree must be freed with the same n it was allocated with, so n may not change after
    // construction.
    if (tree) _nmod_poly_tree_free(tree, n);
  }
  Interp(const Interp &) = delete;
  Interp &operator=(const Interp &) = delete;
};

Case interp_case(const Options &opt, const std::string &label, long n) {
  const u64 p = kP63;
  // std::function needs a copyable callable and Interp cannot be copied, so the lambdas share it
  // through a pointer. The tree is freed when the last of them is gone.
  auto s = std::make_shared<Interp>(n, p);
  Rng rng(case_seed(opt, label, kSeedBasis));
  // Points and values come from one random stream: swapping these draws, or adding one between
  // them, changes the inputs that a given seed produces.
  s->x = distinct_points(rng, n, p);
  s->y.resize(n);
  for (auto &v : s->y) v = rng.below(p);
  // The tables made in advance: moddet's inverses and FLINT's subproduct tree
  // with its barycentric weights.
  NewtonInverses(s->x.data(), n, s->q.data(), p);
  s->tree = _nmod_poly_tree_alloc(n);
  // The weights are computed from the finished tree, so the build has to come first.
  _nmod_poly_tree_build(s->tree, s->x.data(), n, s->mod);
  _nmod_poly_interpolation_weights(s->w.data(), s->tree, n, s->mod);

  Case c;
  c.label = label;
  c.methods.push_back({"NewtonInterp4", Role::Moddet, [s] {
                         // Declared outside the timed lambda so that the returned value can be
                         // consumed after the clock has stopped.
                         int64_t d = 0;
                         double t = timed([&] {
                           d = NewtonInterp4(s->x.data(), s->y.data(), s->q.data(), s->n, s->c.data(), s->p);
                         });
                         consume(static_cast<u64>(d));
                         return t;
                       }});
  // From the points alone, as flint_fast.
  c.methods.push_back(
      {"interpTree64s", Role::Moddet, [s] {
         int64_t d = 0;
         double t = timed([&] { d = interpTree64s(s->x.data(), s->y.data(), s->n, s->c_tree.data(), s->p); });
         consume(static_cast<u64>(d));
         return t;
       }});
  c.methods.push_back({"flint_fast", Role::Peer, [s] {
                         double t = timed([&] {
                           nmod_poly_interpolate_nmod_vec_fast(s->fast.get(), s->x.data(), s->y.data(), s->n);
                         });
                         // Unpacking the polynomial for the check happens after t is taken and
                         // does not count as interpolation time.
                         s->fast.copy_to(s->c_fast.data(), s->n);
                         return t;
                       }});
  c.methods.push_back({"flint_newton", Role::Peer, [s] {
                         double t = timed([&] {
                           nmod_poly_interpolate_nmod_vec_newton(s->newton.get(), s->x.data(), s->y.data(),
                                                                 s->n);
                         });
                         s->newton.copy_to(s->c_newton.data(), s->n);
                         return t;
                       }});
  c.methods.push_back({"flint_fast_pre", Role::Peer, [s] {
                         // This routine writes its n coefficients straight into c_pre, so no
                         // unpacking step follows, and the tree and weights are only read.
                         double t = timed([&] {
                           _nmod_poly_interpolate_nmod_vec_fast_precomp(s->c_pre.data(), s->y.data(), s->tree,
                                                                        s->w.data(), s->n, s->mod);
                         });
                         consume(s->c_pre[0]);
                         return t;
                       }});
  // Four comparisons against NewtonInterp4 are enough for five methods: if each equals the same
  // vector, they equal one another.
  c.check = [s, label] {
    const std::string where = "interp " + label;
    expect_vectors(where, "NewtonInterp4", s->c.data(), "interpTree64s", s->c_tree.data(), s->n);
    expect_vectors(where, "NewtonInterp4", s->c.data(), "flint fast", s->c_fast.data(), s->n);
    expect_vectors(where, "NewtonInterp4", s->c.data(), "flint newton", s->c_newton.data(), s->n);
    expect_vectors(where, "NewtonInterp4", s->c.data(), "flint fast precomp", s->c_pre.data(), s->n);
  };
  c.derived_method = "NewtonInterp4";
  // A median of 2 ms at n = 1000 gives 2e-3 / 1e6, that is 2 ns per n^2.
  c.derived_ops = double(n) * n;
  c.targets.push_back({Target::RatioAtMost, "interpTree64s", "flint_fast", 1.0});
  c.targets.push_back({Target::RatioAtMost, "NewtonInterp4", "flint_fast", 1.0});
  return c;
}

// ---- the pipeline ----

constexpr long kSample = 16;

// State of one pipeline case. In V, grid and fg the index of u runs fastest: the value at (X[i],
// X[j]) is at i + j*(B+1), and after interpolation the same place holds the coefficient of u^i
// w^j.
struct Pipe {
  int m;       // the order
  long B;      // degree bound in each variable; the grid is (B+1)^2
  // Must stay declared before the vectors: members are initialised in declaration order, and V,
  // grid and fg take their size from G.
  long G;      // grid points
  // Generator entry k occurs 2(m-k) times in the symmetric matrix, which bounds the degree in it.
  // For m = 64, B = 32 the positions are 48 and 56, so the degrees are at most 2*16 = 32 and 2*8 =
  // 16, both within B.
  int k1, k2;  // 0-based positions of the two variables in the generator vector
  u64 p;
  std::vector<u64> g, X, Q, V;  // moddet: generator, points, table, grid/coefficients
  // Used twice: it supplies fg with the values at points FLINT does not evaluate, and the check
  // compares it with FLINT at those it does.
  std::vector<u64> grid;        // callBB values, made in advance
  std::vector<u64> fg, gg, ys;  // FLINT route: grid, generator copy, gather buffer
  std::vector<long> sample;     // the grid points FLINT evaluates
  std::vector<u64> svals;       // FLINT's values there
  FlintMat F;
  FlintPoly poly;
  int64_t count = 0;
  u64 u0 = 0, w0 = 0, d0 = 0;  // an off-grid point and FLINT's determinant there
  Pipe(int m_, long B_, u64 p_)
      : m(m_),
        B(B_),
        G((B_ + 1) * (B_ + 1)),
        k1(m_ - int(B_ / 2)),
        k2(m_ - int(B_ / 4)),
        p(p_),
        Q(B_ + 1),
        V(G),
        grid(G),
        fg(G),
        gg(m_),
        ys(B_ + 1),
        F(m_, p_),
        poly(p_) {}

  // Determinant of the symmetric Toeplitz matrix with first row gg, after u and w replace entries
  // k1 and k2. The other entries of gg must already hold the generator. It writes to gg and F, so
  // calls on one Pipe cannot overlap.
  u64 flint_det(u64 u, u64 w) {
    gg[k1] = u;
    gg[k2] = w;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) nmod_mat_entry(F.get(), i, j) = gg[size_t(std::abs(i - j))];
    return nmod_mat_det(F.get());
  }

  // FLINT's interpolation of fg: columns in w, then rows in u, as interp2var2 does.
  void flint_interp2() {
    // Works in place in two passes. For fixed i the values along w lie s apart, so they are
    // gathered into ys, interpolated and scattered back as coefficients of w^j. The second pass
    // then turns each of these rows from values in u into coefficients of u^i.
    const long s = B + 1;
    for (long i = 0; i <= B; ++i) {
      for (long j = 0; j <= B; ++j) ys[j] = fg[i + j * s];
      nmod_poly_interpolate_nmod_vec(poly.get(), X.data(), ys.data(), s);
      for (long j = 0; j <= B; ++j) fg[i + j * s] = nmod_poly_get_coeff_ui(poly.get(), j);
    }
    for (long j = 0; j <= B; ++j) {
      // A row for fixed j is contiguous and needs no gathering. The result goes to poly first, so
      // the row can be overwritten afterwards.
      nmod_poly_interpolate_nmod_vec(poly.get(), X.data(), fg.data() + j * s, s);
      poly.copy_to(fg.data() + j * s, s);
    }
  }

  // The moddet coefficients evaluated at (u, w), by Horner in both variables.
  u64 eval(u64 u, u64 w) const {
    // The inner loop sums over powers of u for one j, the outer one over powers of w. With r, u,
    // acc and w below p < 2^63, each product stays below 2^126, so adding one word cannot overflow
    // 128 bits. V must already hold coefficients, not grid values.
    const long s = B + 1;
    u64 acc = 0;
    for (long j = B; j >= 0; --j) {
      u64 r = 0;
      for (long i = B; i >= 0; --i) r = static_cast<u64>((static_cast<u128>(r) * u + V[i + j * s]) % p);
      acc = static_cast<u64>((static_cast<u128>(acc) * w + r) % p);
    }
    return acc;
  }
};

Case pipeline_case(const Options &opt, const std::string &label, int m, long B) {
  const u64 p = kP63;
  auto s = std::make_shared<Pipe>(m, B, p);
  Rng rng(case_seed(opt, label, kSeedBasis));
  s->g.resize(m);
  for (auto &v : s->g) v = rng.below(p);
  // Draws one point more than the grid needs: for B = 32 there are 34, of which 33 stay in X. The
  // last is distinct from the rest and becomes u0. w0 may coincide with a grid point, since
  // differing in u is enough.
  s->X = distinct_points(rng, B + 2, p);
  s->u0 = s->X.back();  // off the grid in u
  s->w0 = rng.below(p);
  s->X.pop_back();
  // flint_det replaces only two entries of gg, so the generator has to be copied in before the
  // first determinant.
  s->gg = s->g;
  s->d0 = s->flint_det(s->u0, s->w0);
  // k1 and k2 count from 0, hence the + 1 here and in the timed call.
  callBB(s->g.data(), m, s->k1 + 1, s->k2 + 1, B, B, s->X.data(), s->grid.data(), p, 0);
  const bool sampled = m >= 256;
  // The set makes the sampled indices distinct, and the loop needs at least kSample grid points;
  // the smallest grid here has 33*33 = 1089.
  if (sampled) {
    std::set<long> pick;
    while (static_cast<long>(pick.size()) < kSample) pick.insert(static_cast<long>(rng.below(s->G)));
    s->sample.assign(pick.begin(), pick.end());
  } else {
    for (long i = 0; i < s->G; ++i) s->sample.push_back(i);
  }
  s->svals.resize(s->sample.size());

  Case c;
  c.label = label;
  c.methods.push_back({"moddet", Role::Moddet, [s] {
                         // callBB refills V on every call, so interp2var2 may turn it into
                         // coefficients in place without a reset between rounds. The inverse table
                         // must be ready before interp2var2 reads it, and here, unlike in
                         // interp_case, making it counts as work.
                         double t = timed([&] {
                           s->count = callBB(s->g.data(), s->m, s->k1 + 1, s->k2 + 1, s->B, s->B, s->X.data(),
                                             s->V.data(), s->p, 0);
                           NewtonInverses(s->X.data(), s->B + 1, s->Q.data(), s->p);
                           interp2var2(0, 0, s->B, s->B, s->B, s->X.data(), s->Q.data(), s->V.data(), s->p);
                         });
                         consume(s->V[0]);
                         return t;
                       }});
  c.methods.push_back({"flint_route", Role::Peer, [s] {
                         // The previous call left coefficients in fg. The full grid is put back
                         // because interpolation needs all G values even when FLINT evaluates only
                         // a few.
                         std::copy(s->grid.begin(), s->grid.end(), s->fg.begin());  // untimed
                         std::copy(s->g.begin(), s->g.end(), s->gg.begin());
                         const long S = static_cast<long>(s->sample.size());
                         const auto t0 = Clock::now();
                         for (long k = 0; k < S; ++k) {
                           // Splits the flat index into its two coordinates: with B = 32, idx 70 =
                           // 4 + 2*33 means u = X[4] and w = X[2].
                           const long idx = s->sample[k];
                           s->svals[k] = s->flint_det(s->X[idx % (s->B + 1)], s->X[idx / (s->B + 1)]);
                         }
                         const double t_det = seconds_since(t0);
                         // FLINT's own values replace the copied ones between the two timings, so
                         // this copying is not charged to either.
                         for (long k = 0; k < S; ++k) s->fg[s->sample[k]] = s->svals[k];
                         const double t_int = timed([&] { s->flint_interp2(); });
                         consume(s->fg[0]);
                         // Only the determinant time is scaled, as the interpolation ran on the
                         // whole grid. For B = 32 with 16 samples the factor is 1089/16, about 68;
                         // without sampling S equals G and the factor is 1.
                         return t_det * double(s->G) / double(S) + t_int;
                       }});
  c.check = [s, label] {
    const std::string where = "pipeline " + label;
    if (s->count != s->G)
      mismatch(where + ": callBB returned " + std::to_string(s->count) + ", expected " +
               std::to_string(s->G));
    // Compares with grid rather than V, because V holds coefficients by now.
    for (size_t k = 0; k < s->sample.size(); ++k)
      if (s->svals[k] != s->grid[s->sample[k]])
        mismatch(where + ": grid point " + std::to_string(s->sample[k]) +
                 ": callBB = " + std::to_string(s->grid[s->sample[k]]) +
                 ", flint nmod_mat_det = " + std::to_string(s->svals[k]));
    expect_vectors(where, "interp2var2", s->V.data(), "flint interpolation", s->fg.data(), s->G);
    // Both interpolations can start from the same callBB values, so their agreement alone would
    // not show that B bounds the degree. A polynomial of higher degree would still match on the
    // grid, but in general not at this extra point.
    const u64 e = s->eval(s->u0, s->w0);
    if (e != s->d0)
      mismatch(where + ": moddet polynomial at an off-grid point = " + std::to_string(e) +
               ", flint nmod_mat_det there = " + std::to_string(s->d0));
  };
  c.derived_method = "moddet";
  // For m = 64, B = 32 this is 1089 * 4096 = 4460544, so a median of 10 ms comes out at about 2.24
  // ns, just within the 2.5 target below.
  c.derived_ops = double(s->G) * m * m;
  if (m == 256) c.targets.push_back({Target::SpeedupAtLeast, "moddet", "flint_route", 100.0});
  c.targets.push_back({Target::DerivedAtMost, "moddet", "", 2.5});
  if (sampled)
    c.notes.push_back("flint_route estimated: determinants at " + std::to_string(kSample) + " of " +
                      std::to_string(s->G) + " grid points, scaled by " + std::to_string(s->G) + "/" +
                      std::to_string(kSample) +
                      ", plus FLINT's interpolation of the full grid; "
                      "callBB agrees with FLINT at those points");
  return c;
}

}  // namespace

Family interp_family(const Options &opt) {
  Family f;
  f.id = "interp";
  f.title =
      "interpolation, p = 2^63-25, n points: interpTree64s (from the points), NewtonInterp4 (inverse table "
      "in advance) vs FLINT";
  f.columns = {"interpTree64s", "NewtonInterp4", "flint_fast", "flint_newton", "flint_fast_pre"};
  f.ratios = {"interpTree64s", "NewtonInterp4"};
  f.time_header = "median per interpolation";
  f.derived_header = "ns/n^2";
  f.legend = {
      "flint_fast = nmod_poly_interpolate_nmod_vec_fast, flint_newton = ..._newton (both from the points);",
      "flint_fast_pre = _nmod_poly_interpolate_nmod_vec_fast_precomp with the subproduct tree and",
      "weights made in advance, FLINT's counterpart of moddet's table. Targets name flint_fast.",
      "ns/n^2: NewtonInterp4 median / n^2"};
  for (long n : {100L, 500L, 1000L, 4000L}) {
    const std::string label = "n=" + std::to_string(n);
    // opt is captured by reference and must outlive the family, while label and n are copied
    // because they end with the loop pass. The quick run keeps n = 100 and n = 500.
    f.cases.push_back({label, n <= 500, [&opt, label, n] { return interp_case(opt, label, n); }});
  }
  return f;
}

Family pipeline_family(const Options &opt) {
  Family f;
  f.id = "pipeline";
  f.title =
      "pipeline, p = 2^63-25, order m, degree bound B (grid (B+1)^2): callBB + NewtonInverses + "
      "interp2var2 vs FLINT nmod_mat_det per grid point + FLINT interpolation";
  f.columns = {"moddet", "flint_route"};
  f.ratios = {"moddet"};
  f.time_header = "median per whole pipeline run";
  f.derived_header = "ns/update";
  f.legend = {
      "ns/update: moddet median / ((B+1)^2 * m^2), about one Toeplitz-recurrence update per m^2",
      "the variables sit at generator positions m-B/2 and m-B/4 (0-based), so the degree in each",
      "is within B and the result is checked at an off-grid point against FLINT",
      "flint_route fills the order-m matrix per point (O(m^2)) and uses nmod_poly_interpolate_nmod_vec"};
  for (int m : {64, 256})
    for (long B : {32L, 64L}) {
      const std::string label = "m=" + std::to_string(m) + " B=" + std::to_string(B);
      // Quick mode drops only the larger degree bound, so m = 256 with its sampled determinants
      // still runs there.
      f.cases.push_back({label, B == 32, [&opt, label, m, B] { return pipeline_case(opt, label, m, B); }});
    }
  return f;
}

}  // namespace peers
