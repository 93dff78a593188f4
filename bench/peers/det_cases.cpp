// Dense determinants (det64s against FLINT and NTL) and symmetric Toeplitz
// determinants (detBareissSymmetric against FLINT on the filled matrix and
// against tdet64s).
#include <NTL/mat_lzz_p.h>
#include <flint/nmod_mat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "case_common.hpp"
#include "families.hpp"
#include "moddet.h"

namespace peers {

namespace {

// Shared by both families here; their cases still get different inputs because case_seed mixes in
// the label text.
constexpr u64 kSeedBasis = 0xcbf29ce484222325ull;

// The result becomes part of the case label, and the label feeds case_seed and the filter.
// Changing the text therefore changes the random inputs as well as the printed name.
std::string prime_name(u64 p) { return p == kP63 ? "2^63-25" : p == kP60 ? "2^60-93" : std::to_string(p); }

// Returns only when the values agree, since mismatch ends the process.
void expect_equal(const std::string &where, const char *a, u64 x, const char *b, u64 y) {
  if (x != y) mismatch(where + ": " + a + " = " + std::to_string(x) + ", " + b + " = " + std::to_string(y));
}

// FLINT's determinant of the prepared matrix s->F, stored in s->r_flint.
template <class S>
Method flint_det_method(const std::shared_ptr<S> &s) {
  // Works for any state type that has F and r_flint. The lambda holds its own shared_ptr, so the
  // matrix lives as long as the method that uses it, even after the function that built the case
  // has returned.
  return {"flint", Role::Peer, [s] {
            double t = timed([&] { s->r_flint = nmod_mat_det(s->F.get()); });
            consume(s->r_flint);
            return t;
          }};
}

// ---- dense ----

struct Dense {
  int n;
  u64 p;
  std::vector<u64> A, W;
  FlintMat F;
  // Filled only when p is small enough for NTL; otherwise ctx stays null and N stays empty, and no
  // method that reads them is added.
  std::unique_ptr<NTL::zz_pContext> ctx;
  NTL::mat_zz_p N;
  u64 r_moddet = 0, r_flint = 0, r_ntl = 0;
  // W takes its size from A, which works because A is declared first and members are initialised
  // in declaration order.
  Dense(int n_, u64 p_) : n(n_), p(p_), A(size_t(n_) * n_), W(A.size()), F(n_, p_) {}
};

// Draws one random matrix and stores it in the form each library expects, so that all methods
// compute the same determinant. The methods and the check share this state through s.
Case dense_case(const Options &opt, const std::string &label, int n, u64 p) {
  auto s = std::make_shared<Dense>(n, p);
  Rng rng(case_seed(opt, label, kSeedBasis));
  for (auto &a : s->A) a = rng.below(p);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) nmod_mat_entry(s->F.get(), i, j) = s->A[size_t(i) * n + j];
  // NTL's zz_p needs a modulus below 2^NTL_SP_NBITS. The legend gives the outcome for the two
  // primes used: 2^60 - 93 passes and 2^63 - 25 does not.
  const bool ntl = p < (u64{1} << NTL_SP_NBITS);
  if (ntl) {
    s->ctx = std::make_unique<NTL::zz_pContext>(static_cast<long>(p));
    // NTL keeps the current zz_p modulus as ambient state, so it must be installed before the
    // entries are converted.
    s->ctx->restore();
    s->N.SetDims(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) s->N[i][j] = NTL::to_zz_p(static_cast<long>(s->A[size_t(i) * n + j]));
  }

  Case c;
  c.label = label;
  c.methods.push_back({"det64s", Role::Moddet, [s] {
                         // det64s destroys its argument, so A is kept intact and copied to W
                         // before each call; otherwise repeated calls would not see the same
                         // matrix.
                         std::copy(s->A.begin(), s->A.end(), s->W.begin());  // untimed
                         double t = timed([&] { s->r_moddet = det64s(s->W.data(), s->n, s->p); });
                         consume(s->r_moddet);
                         return t;
                       }});
  c.methods.push_back(flint_det_method(s));
  if (ntl)
    c.methods.push_back({"ntl", Role::Peer, [s] {
                           // Another case may have installed a different modulus since this one
                           // was built, so it is restored on each call, outside the timed part.
                           s->ctx->restore();
                           NTL::zz_p d;
                           double t = timed([&] { NTL::determinant(d, s->N); });
                           s->r_ntl = static_cast<u64>(NTL::rep(d));
                           consume(s->r_ntl);
                           return t;
                         }});
  // Compares the results left by the latest call of each method. det64s is the common side, so
  // agreement with both peers also means the peers agree with each other.
  c.check = [s, label, ntl] {
    expect_equal("dense " + label, "det64s", s->r_moddet, "flint nmod_mat_det", s->r_flint);
    if (ntl) expect_equal("dense " + label, "det64s", s->r_moddet, "ntl determinant", s->r_ntl);
  };
  // Must match the name of a method above, because the time is looked up by this string. At n = 64
  // the divisor is about 87381 updates.
  c.derived_method = "det64s";
  c.derived_ops = double(n) * n * n / 3;
  if (p == kP63) c.targets.push_back({Target::RatioAtMost, "det64s", "flint", 1.0});
  if (p == kP60 && n == 1024) c.targets.push_back({Target::RatioAtMost, "det64s", "ntl", 1.0});
  return c;
}

// ---- symmetric Toeplitz ----

struct Toep {
  int N;  // the order
  u64 p;
  std::vector<u64> t, W;
  FlintMat F;
  u64 r_bareiss = 0, r_tdet = 0, r_flint = 0;
  // W starts empty; toeplitz_case sizes it only when tdet64s is to run.
  Toep(int N_, u64 p_) : N(N_), p(p_), t(N_), F(N_, p_) {}
};

Case toeplitz_case(const Options &opt, const std::string &label, int N, bool dense_tdet) {
  const u64 p = kP63;
  auto s = std::make_shared<Toep>(N, p);
  Rng rng(case_seed(opt, label, kSeedBasis));
  // Only N values are drawn, since entry (i, j) of the matrix is t[|i - j|]; entries (0, 2) and
  // (5, 3) both hold t[2].
  for (auto &x : s->t) x = rng.below(p);
  // FLINT gets the matrix filled in advance: the user's own fill costs O(N^2).
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) nmod_mat_entry(s->F.get(), i, j) = s->t[size_t(std::abs(i - j))];
  // Skipping this when tdet64s is left out matters at N = 4096, where the workspace would take
  // 4096 * 4096 * 8 bytes, or 128 MiB.
  if (dense_tdet) s->W.resize(size_t(N) * N);

  Case c;
  c.label = label;
  // N is the order, while detBareissSymmetric takes the order minus one; tdet64s below takes N
  // itself.
  c.methods.push_back({"bareiss", Role::Moddet, [s] {
                         double t =
                             timed([&] { s->r_bareiss = detBareissSymmetric(s->t.data(), s->N - 1, s->p); });
                         consume(s->r_bareiss);
                         return t;
                       }});
  if (dense_tdet)
    c.methods.push_back({"tdet64s", Role::Peer, [s] {
                           double t =
                               timed([&] { s->r_tdet = tdet64s(s->t.data(), s->N, s->p, s->W.data()); });
                           consume(s->r_tdet);
                           return t;
                         }});
  c.methods.push_back(flint_det_method(s));
  c.check = [s, label, dense_tdet] {
    expect_equal("toeplitz " + label, "detBareissSymmetric", s->r_bareiss, "flint nmod_mat_det", s->r_flint);
    if (dense_tdet)
      expect_equal("toeplitz " + label, "detBareissSymmetric", s->r_bareiss, "tdet64s", s->r_tdet);
  };
  c.derived_method = "bareiss";
  c.derived_ops = double(N) * N;
  // The limit is in nanoseconds per N^2. For N = 1024 that allows 2 * 1048576 ns, about 2.1 ms per
  // determinant.
  if (N == 1024 || N == 4096) c.targets.push_back({Target::DerivedAtMost, "bareiss", "", 2.0});
  if (N == 1024) c.targets.push_back({Target::SpeedupAtLeast, "bareiss", "flint", 250.0});
  if (!dense_tdet)
    c.notes.push_back(
        "tdet64s skipped (cubic; det64s on the filled matrix, see the dense table); "
        "FLINT runs once, that call checks the result and is its time");
  return c;
}

}  // namespace

Family dense_family(const Options &opt) {
  Family f;
  f.id = "dense";
  f.title = "dense determinant: det64s vs FLINT nmod_mat_det, NTL determinant over zz_p";
  // These names select the printed columns and must equal the method names in dense_case. A method
  // absent from a case, such as ntl at the larger prime, prints as a dash.
  f.columns = {"det64s", "flint", "ntl"};
  f.ratios = {"det64s"};
  f.time_header = "median per determinant; det64s excludes the copy of its in-place input";
  f.derived_header = "ns/(n^3/3)";
  f.legend = {"ns/(n^3/3): det64s median / (n^3/3), the multiply-subtract updates of elimination",
              "FLINT and NTL take a const matrix and copy it inside; that copy is part of their time",
              "NTL's zz_p takes primes below 2^" + std::to_string(NTL_SP_NBITS) +
                  ", so NTL runs for p = 2^60-93 only"};
  for (u64 p : {kP63, kP60})
    for (int n : {64, 128, 256, 512, 1024}) {
      const std::string label = "p=" + prime_name(p) + " n=" + std::to_string(n);
      // The matrices are built only when the case is run, not here. opt is captured by reference
      // and must outlive the family, while label, n and p are copied because they end with the
      // loop. Orders up to 128 are kept in a quick run.
      f.cases.push_back({label, n <= 128, [&opt, label, n, p] { return dense_case(opt, label, n, p); }});
    }
  return f;
}

Family toeplitz_family(const Options &opt) {
  Family f;
  f.id = "toeplitz";
  f.title =
      "symmetric Toeplitz determinant, p = 2^63-25: detBareissSymmetric vs FLINT "
      "nmod_mat_det on the filled matrix, tdet64s";
  f.columns = {"bareiss", "tdet64s", "flint"};
  f.ratios = {"bareiss"};
  f.time_header = "median per determinant of order N (FLINT's matrix is filled in advance)";
  f.derived_header = "ns/N^2";
  f.legend = {"ns/N^2: detBareissSymmetric median / N^2, N the order (n + 1 for its argument n)"};
  for (int N : {256, 1024, 4096}) {
    const std::string label = "N=" + std::to_string(N);
    // The limit of 1024 is used twice: it decides which orders belong to a quick run and which
    // also run the cubic tdet64s.
    f.cases.push_back(
        {label, N <= 1024, [&opt, label, N] { return toeplitz_case(opt, label, N, N <= 1024); }});
  }
  return f;
}

}  // namespace peers
