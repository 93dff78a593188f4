#include "solve/families/dense.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "solve/base/calibrate.hpp"
#include "solve/base/clock.hpp"
#include "solve/base/primes.hpp"
#include "solve/families/dense_bound.hpp"
#include "solve/families/dixon.hpp"
#include "solve/families/dense_eval.hpp"
#include "solve/base/limits.hpp"
#include "solve/interpolation/lower_set.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

// The family's first hash word: above 2^32, so no symmetric Toeplitz order.
constexpr u64 kHashTag = 0x64656e7365000000u;  // "dense"
// Up to this order the points go through det64sBatch, a batch of
// interleaved matrices at a time (the library chooses its form); past it
// det64s alone is as fast and a batch's matrices would take width * n^2 words.
constexpr int kBatchOrder = 64;
// From this order on the divisor route pays for its solve (bench/program
// dense_integer_bench small).
constexpr int kDivisorOrder = 10;

// The bytes glibc's malloc takes for a request of n: 8 of header, 16-byte
// steps, 32 at least.
u64 malloc_chunk(u64 n) { return std::max<u64>(32, (n + 8 + 15) / 16 * 16); }

}  // namespace

Dense::Dense(DenseMatrix m, DenseWhat what)
    : m_(std::make_shared<const DenseMatrix>(std::move(m))),
      what_(what),
      layout_(std::make_shared<const DenseLayout>(*m_)) {
  for (const Poly &e : m_->entries) {
    terms_ += e.terms().size();
    for (const Term &t : e.terms()) constant_terms_ += t.e.empty() ? 1 : 0;
  }
  if (what_ == DenseWhat::Charpoly) {
    variables_.push_back({"x", m_->order});
    total_ = m_->order;
    return;
  }
  const DenseDegrees d = degree_bounds(*m_, what_ == DenseWhat::Minors);
  for (std::size_t v = 0; v < m_->variables.size(); ++v)
    variables_.push_back({m_->variables[v], d.variable[v]});
  total_ = d.total;
}

namespace {

// The integers of a matrix without variables, row by row.
std::vector<mpz_class> integer_entries(const DenseMatrix &m) {
  std::vector<mpz_class> z;
  z.reserve(m.entries.size());
  for (const Poly &e : m.entries) z.push_back(e.is_zero() ? mpz_class(0) : *e.constant());
  return z;
}


// d, refused when its degree bounds ask for more evaluations per prime than
// the plan holds (kMaxEvaluations). Past two variables the sparse route's
// evaluations are its terms, and the job refuses a dense route past the
// limit.
Result<Dense> within_limits(Dense d) {
  // Up to two variables the rectangle of the degree bounds, which either
  // grid stays within.
  i64 evals = 1;
  std::string dims;
  if (d.variables().size() > 2) return d;
  for (const Variable &v : d.variables()) {
    evals = std::min<i64>(evals * (v.bound + 1), kMaxEvaluations + 1);
    dims += (dims.empty() ? "" : " x ") + std::to_string(v.bound + 1);
  }
  if (evals > kMaxEvaluations)
    return Result<Dense>::fail("the degree bounds ask for " + dims + " evaluation points, more than " +
                               std::to_string(kMaxEvaluations) + " per prime");
  return d;
}

}  // namespace

Result<Dense> parse_dense_charpoly(std::string_view text) {
  Result<DenseMatrix> m = parse_dense(text);
  if (!m) return Result<Dense>::fail(m.error(), m.code());
  if (m->variables.empty()) return Dense(std::move(*m), DenseWhat::Charpoly);
  if (m->variables.size() >= 2)
    return Result<Dense>::fail("--charpoly takes entries in at most one symbol (the polynomial's x is a second)");
  std::string name;
  for (const char *x : {"x", "t", "z", "lambda"})
    if (m->variables[0] != x) {
      name = x;
      break;
    }
  // xI - M in (the entries' symbol, x).
  DenseMatrix c = *m;
  c.variables.push_back(name);
  for (int i = 0; i < c.order; ++i)
    for (int j = 0; j < c.order; ++j) {
      Poly &e = c.entries[static_cast<std::size_t>(i) * c.order + j];
      e = i == j ? Poly::variable(1) - e : -e;
    }
  return within_limits(Dense(std::move(c)));
}

Result<Dense> parse_dense_family(std::string_view text, DenseWhat what) {
  Result<DenseMatrix> m = parse_dense(text);
  if (!m) return Result<Dense>::fail(m.error(), m.code());
  return within_limits(Dense(std::move(*m), what));
}

mpz_class Dense::coefficient_bound() const {
  if (what_ == DenseWhat::Charpoly) return charpoly_bound(integer_entries(*m_), m_->order);
  // |det / d| <= H / d, an integer: the floor holds too.
  return solve::coefficient_bound(*m_, what_ == DenseWhat::Minors) / divisor_;
}

Divided Dense::divided(u64 seed) const {
  Divided dv;
  const int n = order();
  if (what_ != DenseWhat::Determinant || !m_->variables.empty() || divisor_ != 1 || n < kDivisorOrder) return dv;
  const Clock::time_point t0 = Clock::now();
  const u64 s = stream_seed(seed, Stream::Divisor);
  const u64 p = RandomPrimes(s).next();
  const std::vector<mpz_class> A = integer_entries(*m_);
  const DixonSolution x = dixon_solve(A, random_rhs(n, 31, s), n, p);
  dv.ms = ms_since(t0);
  const std::string took = ", " + std::to_string(static_cast<long long>(dv.ms)) + " ms";
  if (x.status != DixonStatus::Solved) {
    dv.note = x.status == DixonStatus::SingularModP ? "none: singular modulo the solve's prime" + took
                                                    : "none: no reconstruction" + took;
    return dv;
  }
  const std::size_t bits = mpz_sizeinbase(x.denominator.get_mpz_t(), 2);
  dv.note = std::to_string(bits) + " bits by p-adic lifting (" + std::to_string(x.steps) + " steps" + took + ")";
  if (bits < 62) {
    dv.note += "; not used: it saves no prime";
    return dv;
  }
  auto q = std::make_shared<Dense>(*this);
  q->divisor_ = x.denominator;
  dv.d = x.denominator;
  dv.problem = std::move(q);
  return dv;
}

std::string Dense::reference_name() const {
  switch (what_) {
    case DenseWhat::Minors: return "leading minor by elimination";
    case DenseWhat::Charpoly: return "det(xI - A) by elimination";
    default: return "determinant by elimination";
  }
}

void Dense::evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const {
  const DenseResidues res(*layout_, p);
  const int n = order();
  const std::size_t n2 = static_cast<std::size_t>(n) * static_cast<std::size_t>(n), nv = variables_.size();
  const i64 count = static_cast<i64>(nv == 0 ? out.size() / static_cast<std::size_t>(outputs()) : points.size() / nv);
  if (what_ == DenseWhat::Charpoly) {
    // One polynomial for every point of the prime.
    std::vector<u64> A(n2), c(static_cast<std::size_t>(n) + 1);
    const u64 none = 0;  // the entries hold no variable
    res.evaluate(&none, A.data());
    charpoly64s(A.data(), n, p, c.data());
    const RECIP R = recip1(p);
    for (i64 k = 0; k < count; ++k)
      out[static_cast<std::size_t>(k)] = poleval(c.data(), n, points[static_cast<std::size_t>(k)], p, R);
    return;
  }
  auto point = [&](i64 k) { return points.data() + static_cast<std::size_t>(k) * nv; };
  if (what_ == DenseWhat::Minors) {
    std::vector<u64> A(n2);
    for (i64 k = 0; k < count; ++k) {
      res.evaluate(point(k), A.data());
      minors64s(A.data(), n, p, out.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n));
    }
    return;
  }
  if (n <= kBatchOrder) {
    const int width = det64sBatchWidth(n);
    const std::size_t most = static_cast<std::size_t>(std::min<i64>(width, count));
    std::vector<u64> A(n2 * most);
    for (i64 k0 = 0; k0 < count; k0 += width) {
      const int lanes = static_cast<int>(std::min<i64>(width, count - k0));
      res.evaluate_lanes(point(k0), nv, lanes, A.data());
      det64sBatch(A.data(), n, lanes, p, out.data() + k0);
    }
    divide(p, out);
    return;
  }
  std::vector<u64> A(n2);
  for (i64 k = 0; k < count; ++k) {
    res.evaluate(point(k), A.data());
    out[static_cast<std::size_t>(k)] = det64s(A.data(), n, p);
  }
  divide(p, out);
}

// out <- out / divisor_ mod p. Requires p not to divide it (make_job checks).
void Dense::divide(u64 p, std::span<u64> out) const {
  if (divisor_ == 1) return;
  const u64 inv = inv_mod(mpz_fdiv_ui(divisor_.get_mpz_t(), p), p);
  for (u64 &v : out) v = mul_mod(v, inv, p);
}

// The entries evaluated one by one from their integer coefficients, apart
// from DenseResidues, then det64s: of the matrix, of x I - A, or of each
// leading block asked for.
void Dense::reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const {
  const int n = order();
  const bool charpoly = what_ == DenseWhat::Charpoly;
  std::vector<u64> A(static_cast<std::size_t>(n) * n);
  for (std::size_t k = 0; k < A.size(); ++k) {
    u64 s = 0;
    for (const Term &t : m_->entries[k].terms()) {
      u64 v = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      for (std::size_t var = 0; var < t.e.size(); ++var)
        for (int a = 0; a < t.e[var]; ++a) v = mul_mod(v, point[var] % p, p);
      s = add_mod(s, v, p);
    }
    A[k] = charpoly ? sub_mod(k % (static_cast<std::size_t>(n) + 1) == 0 ? point[0] % p : 0, s, p) : s;
  }
  if (what_ != DenseWhat::Minors) {
    out[0] = det64s(A.data(), n, p);
    return;
  }
  const std::size_t N = static_cast<std::size_t>(n);
  for (std::size_t w = 0; w < which.size(); ++w) {
    const std::size_t k = static_cast<std::size_t>(which[w]) + 1;
    std::vector<u64> B(k * k);
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j < k; ++j) B[i * k + j] = A[i * N + j];
    out[w] = det64s(B.data(), static_cast<int>(k), p);
  }
}

// A few milliseconds per unit: about n^3 / 3 products per determinant; whole
// batches up to kBatchOrder, as a short batch costs nearly a full one.
i64 Dense::unit_size_hint() const {
  const i64 n = order();
  if (what_ == DenseWhat::Charpoly) return n + 1;  // the prime's points: one polynomial
  i64 per = std::max<i64>(1, (i64{1} << 23) / (n * n * n + 1));
  if (n <= kBatchOrder && what_ == DenseWhat::Determinant) {
    const i64 width = det64sBatchWidth(order());
    per = (per + width - 1) / width * width;
  }
  return per;
}

// About n^3 / 3 products for a determinant, half again for the minors, and
// n^3 for the characteristic polynomial shared by n + 1 points.
double Dense::rough_seconds_per_evaluation() const {
  const double n = order(), entries = static_cast<double>(terms_) * 2e-9;
  if (what_ == DenseWhat::Charpoly) return (n * n * n * 1e-9 + entries) / (n + 1) + n * 1e-9;
  return n * n * n / (what_ == DenseWhat::Minors ? 2 : 3) * 1e-9 + entries;
}

// Up to order 256 a unit as evaluate() runs it (residues, entries, batches) at
// the points 1, 2, ..., the median of a few runs; past it det64s at order 256
// scaled by (n / 256)^3, and one evaluation of the entries.
double Dense::seconds_per_evaluation(i64 unit_size) const {
  constexpr int kTimed = 256;
  const int n = order();
  using Clock = std::chrono::steady_clock;
  std::vector<double> runs;
  std::mt19937_64 rng(static_cast<u64>(n));
  const Clock::time_point begin = Clock::now();
  auto enough = [&] {
    return runs.size() >= 3 && (runs.size() >= 200 || Clock::now() - begin >= std::chrono::milliseconds(30));
  };
  if (n <= kTimed) {
    const std::size_t count = static_cast<std::size_t>(std::max<i64>(1, unit_size)), nv = variables_.size();
    std::vector<u64> points(count * nv), out(count * static_cast<std::size_t>(outputs()));
    for (std::size_t k = 0; k < points.size(); ++k) points[k] = k / std::max<std::size_t>(nv, 1) + 1;
    while (!enough()) {
      const double a = thread_seconds();
      evaluate(kCalibrationPrime, points, out);
      runs.push_back((thread_seconds() - a) / static_cast<double>(count));
    }
  } else {
    const DenseResidues res(*layout_, kCalibrationPrime);
    std::vector<u64> A(static_cast<std::size_t>(n) * n);
    const double e = thread_seconds();
    std::vector<u64> x(variables_.size());
    for (u64 &c : x) c = rng() % kCalibrationPrime;
    res.evaluate(x.data(), A.data());
    const double entries = thread_seconds() - e;
    A.resize(static_cast<std::size_t>(kTimed) * kTimed);
    // A characteristic polynomial costs about three determinants, for n + 1 points.
    const double scale = std::pow(static_cast<double>(n) / kTimed, 3) *
                         (what_ == DenseWhat::Charpoly ? 3.0 / (n + 1) : what_ == DenseWhat::Minors ? 1.5 : 1.0);
    while (!enough()) {
      for (u64 &x : A) x = rng() % kCalibrationPrime;
      const double a = thread_seconds();
      volatile u64 sink = det64s(A.data(), kTimed, kCalibrationPrime);
      (void)sink;
      runs.push_back((thread_seconds() - a) * scale + entries);
    }
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

// The matrices of one call (a batch of them up to kBatchOrder, with the
// library's (3n + 6) words a lane) and the residues of one prime: n^2 words
// of constant terms and one a further term. Measured per thread at orders 300
// and 1000: 2.7 n^2 words for the determinant (the arena keeps part of a
// freed matrix), 2 n^2 for the minors.
u64 Dense::work_words() const {
  const u64 n = static_cast<u64>(order()), n2 = n * n;
  const u64 residues = n2 + static_cast<u64>(terms_ - constant_terms_);
  if (what_ != DenseWhat::Determinant) return n2 + residues + 2 * n;
  const u64 lanes = order() <= kBatchOrder ? static_cast<u64>(det64sBatchWidth(order())) : 1;
  const u64 batch = order() <= kBatchOrder ? (3 * n + 6) * ((lanes + 7) / 8 * 8) : n2 * 7 / 10;
  return lanes * n2 + batch + residues;
}

u64 Dense::reference_words() const {
  const u64 n2 = static_cast<u64>(order()) * static_cast<u64>(order());
  return what_ == DenseWhat::Minors ? 2 * n2 : n2;
}

OutputSize Dense::output_size(int o) const {
  if (what_ != DenseWhat::Minors) return {1, total_};
  return {static_cast<double>(o + 1) / order(), total_};
}

// The divisor's p-adic solve beside the entries: the matrix copied as GMP
// integers, the arrays of words of the factorization (four n^2 at once,
// measured as two at order 1000: the copy's limbs fill the parser's gaps),
// the digits of the lifting (twice the bound's bits over 63, n words each)
// and the solution.
u64 Dense::planning_bytes() const {
  if (what_ != DenseWhat::Determinant || !m_->variables.empty() || order() < kDivisorOrder) return 0;
  const u64 n = static_cast<u64>(order()), n2 = n * n;
  u64 copy = 0;
  for (const Poly &e : m_->entries)
    copy += 16 + (e.is_zero() ? 0 : malloc_chunk(8 * mpz_size(e.terms()[0].c.get_mpz_t())));
  const mpz_class bound = coefficient_bound() * divisor_;
  const u64 bits = mpz_sizeinbase(bound.get_mpz_t(), 2);
  const u64 digits = 2 * (bits / 63 + 1) * n * 8;
  return copy + 2 * n2 * 8 + digits + n * (bits / 8 + 32);
}

// Each entry: its vector of terms (one chunk), each coefficient's limbs in
// their chunk and the exponents in theirs (none for a constant); the layout
// keeps the limbs again with 16 bytes a coefficient and 4 an index a further
// term. Measured at orders 300 to 1000: 16 bytes a term more, the gaps the
// parser's freed pieces leave.
u64 Dense::input_bytes() const {
  u64 bytes = 0;
  for (const Poly &e : m_->entries) {
    bytes += sizeof(Poly) + (e.is_zero() ? 0 : malloc_chunk(sizeof(Term) * e.terms().size()));
    for (const Term &t : e.terms()) {
      const u64 limbs = std::max<u64>(1, mpz_size(t.c.get_mpz_t()));
      bytes += malloc_chunk(8 * limbs) + 8 * limbs + 16 + 16;
      if (!t.e.empty()) bytes += malloc_chunk(4 * t.e.size()) + 4;
    }
  }
  return bytes;
}

void Dense::hash(Hasher &h) const {
  h.add(kHashTag);
  if (what_ != DenseWhat::Determinant) h.add(static_cast<u64>(what_));  // determinants hash as before
  if (divisor_ != 1) h.add(divisor_);
  h.add(static_cast<u64>(order()));
  h.add(m_->variables.size());
  for (const std::string &v : m_->variables) h.add(v);
  for (const Poly &e : m_->entries) {
    h.add(e.terms().size());
    for (const Term &t : e.terms()) {
      // Two exponents at least, as runs of up to two variables have hashed them.
      for (std::size_t v = 0; v < std::max<std::size_t>(2, m_->variables.size()); ++v)
        h.add(static_cast<u64>(t.exponent(v)));
      h.add(t.c);
    }
  }
}

std::string Dense::echo_text() const {
  std::string s = what_ == DenseWhat::Charpoly ? "det(xI - A), A dense of order " : "dense of order ";
  s += std::to_string(order());
  if (!m_->variables.empty()) {
    s += " in ";
    for (std::size_t v = 0; v < m_->variables.size(); ++v) s += (v ? ", " : "") + m_->variables[v];
  }
  return s + ", " + std::to_string(terms_) + (terms_ == 1 ? " term" : " terms");
}

std::string Dense::echo_json() const {
  return std::string("\"family\":\"dense\",") + (what_ == DenseWhat::Charpoly ? "\"charpoly\":true," : "") +
         "\"terms_in_entries\":" + std::to_string(terms_);
}

}  // namespace moddet::solve
