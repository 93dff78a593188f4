/*
 * Evaluates the determinant of a matrix of polynomials at a plan's points modulo its primes, and
 * supplies the parsing, cost estimates, hash and echo texts around that. parse_dense_family builds
 * the object, whose constructor takes the degree bounds and counts the terms; the bounds then
 * decide whether the problem is accepted. evaluate and seconds_per_evaluation fill the matrix
 * through DenseResidues, reference fills it term by term, and all three end in det64s.
 */
#include "dense.hpp"

#include <algorithm>
#include <chrono>
#include <random>

#include "dense_bound.hpp"
#include "dense_eval.hpp"
#include "limits.hpp"
#include "moddet.h"
#include "plan.hpp"

namespace moddet::solve {

namespace {

constexpr u64 kCalibrationPrime = 9223372036854775783u;  // the largest prime below 2^63
// The family's first hash word: above 2^32, so no symmetric Toeplitz order.
constexpr u64 kHashTag = 0x64656e7365000000u;  // "dense"

}  // namespace

Dense::Dense(DenseMatrix m) : m_(std::move(m)) {
  const DenseDegrees d = degree_bounds(m_);
  for (std::size_t v = 0; v < m_.variables.size(); ++v)
    variables_.push_back({m_.variables[v], d.variable[v]});
  total_ = d.total;
  for (const Poly &e : m_.entries) terms_ += e.terms().size();
}

Result<Dense> parse_dense_family(std::string_view text) {
  Result<DenseMatrix> m = parse_dense(text);
  if (!m) return Result<Dense>::fail(m.error(), m.code());
  Dense d(std::move(*m));
  // The rectangle of the degree bounds, which either grid stays within.
  i64 evals = 1;
  std::string dims;
  for (const Variable &v : d.variables()) {
    // Cut to one past the limit after each factor, so that the product stays within 64 bits.
    // Bounds of 4096 and 4096 give 4097 * 4097 = 16785409, just accepted; a third variable of
    // bound 1 doubles that, and the cut value 16785410 is refused.
    evals = std::min<i64>(evals * (v.bound + 1), kMaxEvaluations + 1);
    dims += (dims.empty() ? "" : " x ") + std::to_string(v.bound + 1);
  }
  if (evals > kMaxEvaluations)
    return Result<Dense>::fail("the degree bounds ask for " + dims + " evaluation points, more than " +
                               std::to_string(kMaxEvaluations) + " per prime");
  return d;
}

mpz_class Dense::coefficient_bound() const { return solve::coefficient_bound(m_); }

void Dense::evaluate(const Plan &plan, const Unit &u, u64 *out) const {
  const u64 p = plan.primes[static_cast<std::size_t>(u.prime_index)];
  // A unit has one prime, so one reduction of the coefficients serves all its points.
  const DenseResidues res(m_, p);
  const int n = order();
  std::vector<u64> A(static_cast<std::size_t>(n) * n);
  const bool two = variables_.size() == 2;
  for (i64 k = 0; k < u.count; ++k) {
    // e holds indices into plan.points, not coordinates.
    const Exponents e = plan.evals[static_cast<std::size_t>(u.first + k)];
    const u64 x0 = variables_.empty() ? 0 : plan.points[static_cast<std::size_t>(e.i)];
    const u64 x1 = two ? plan.points[static_cast<std::size_t>(e.j)] : 0;
    res.evaluate(x0 % p, x1 % p, A.data());
    // Whatever det64s leaves in A does not matter: res.evaluate writes every entry again for the
    // next point.
    out[k] = det64s(A.data(), n, p);
  }
}

// The entries evaluated one by one from their integer coefficients, apart
// from DenseResidues, then det64s.
void Dense::reference(std::span<const u64> point, u64 p, std::span<const int>, u64 *out) const {
  const int n = order();
  const u64 x0 = point.size() > 0 ? point[0] % p : 0, x1 = point.size() > 1 ? point[1] % p : 0;
  std::vector<u64> A(static_cast<std::size_t>(n) * n);
  for (std::size_t k = 0; k < A.size(); ++k) {
    u64 s = 0;
    for (const Term &t : m_.entries[k].terms()) {
      // The floor remainder is in [0, p) for a negative coefficient too, as add_mod needs. For -3
      // x^2 at x = 2 modulo 7, v goes 4, 1, 2, and -12 is 2 modulo 7.
      u64 v = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      for (int a = 0; a < t.i; ++a) v = mul_mod(v, x0, p);
      for (int b = 0; b < t.j; ++b) v = mul_mod(v, x1, p);
      s = add_mod(s, v, p);
    }
    A[k] = s;
  }
  out[0] = det64s(A.data(), n, p);
}

// A few milliseconds per unit: about n^3 / 3 products per determinant.
i64 Dense::unit_size_hint(const Plan &) const {
  const i64 n = order();
  // Order 10 gives 8388608 / 1001 = 8380 points; from order 204 on the quotient is 0 and a unit is
  // one point. The + 1 keeps order 0 from dividing by zero.
  return std::max<i64>(1, (i64{1} << 23) / (n * n * n + 1));
}

double Dense::rough_seconds_per_evaluation() const {
  const double n = order();
  return n * n * n / 3 * 1e-9 + static_cast<double>(terms_) * 2e-9;
}

// An evaluation of the entries and a determinant, as evaluate() does them, at
// random points modulo a large prime: the median of a few.
double Dense::seconds_per_evaluation(const Plan &) const {
  const int n = order();
  // Built before the clock starts, so the time per evaluation leaves out the reduction of the
  // coefficients.
  const DenseResidues res(m_, kCalibrationPrime);
  std::vector<u64> A(static_cast<std::size_t>(n) * n);
  std::mt19937_64 rng(static_cast<u64>(n));
  using Clock = std::chrono::steady_clock;
  std::vector<double> runs;
  const Clock::time_point begin = Clock::now();
  // At least three runs however slow they are, then more until 30 ms have passed or 200 are done.
  while (runs.size() < 3 || (runs.size() < 200 && Clock::now() - begin < std::chrono::milliseconds(30))) {
    const Clock::time_point a = Clock::now();
    res.evaluate(rng() % kCalibrationPrime, rng() % kCalibrationPrime, A.data());
    // The volatile store keeps the compiler from dropping a determinant nobody reads.
    volatile u64 sink = det64s(A.data(), n, kCalibrationPrime);
    (void)sink;
    runs.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

// The matrix of one evaluation and the residues of one prime.
u64 Dense::work_words() const {
  const u64 n2 = static_cast<u64>(order()) * static_cast<u64>(order());
  return 2 * n2 + 2 * static_cast<u64>(terms_);
}

void Dense::hash(Hasher &h) const {
  h.add(kHashTag);
  h.add(static_cast<u64>(order()));
  h.add(m_.variables.size());
  for (const std::string &v : m_.variables) h.add(v);
  for (const Poly &e : m_.entries) {
    // The count marks where an entry's terms end, so the same terms spread differently over the
    // entries feed different words to the hash.
    h.add(e.terms().size());
    for (const Term &t : e.terms()) {
      h.add(static_cast<u64>(t.i));
      h.add(static_cast<u64>(t.j));
      h.add(t.c);
    }
  }
}

std::string Dense::echo_text() const {
  std::string s = "dense of order " + std::to_string(order());
  if (!variables_.empty()) {
    s += " in ";
    for (std::size_t v = 0; v < variables_.size(); ++v) s += (v ? ", " : "") + variables_[v].name;
  }
  return s + ", " + std::to_string(terms_) + (terms_ == 1 ? " term" : " terms");
}

std::string Dense::echo_json() const {
  return "\"family\":\"dense\",\"terms_in_entries\":" + std::to_string(terms_);
}

}  // namespace moddet::solve
