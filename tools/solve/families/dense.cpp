#include "solve/families/dense.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "solve/families/dense_bound.hpp"
#include "solve/families/dense_eval.hpp"
#include "solve/base/limits.hpp"
#include "solve/interpolation/lower_set.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

constexpr u64 kCalibrationPrime = 9223372036854775783u;  // the largest prime below 2^63
// The family's first hash word: above 2^32, so no symmetric Toeplitz order.
constexpr u64 kHashTag = 0x64656e7365000000u;  // "dense"
// Up to this order the points go through det64sBatch, a batch of
// interleaved matrices at a time (the library chooses its form); past it
// det64s alone is as fast and a batch's matrices would take width * n^2 words.
constexpr int kBatchOrder = 64;

}  // namespace

Dense::Dense(DenseMatrix m) : m_(std::move(m)), layout_(m_) {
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
  // Up to two variables the rectangle of the degree bounds, which either
  // grid stays within; past two the lower set, which is the only grid.
  i64 evals = 1;
  std::string dims;
  std::vector<i64> bounds;
  for (const Variable &v : d.variables()) {
    evals = std::min<i64>(evals * (v.bound + 1), kMaxEvaluations + 1);
    dims += (dims.empty() ? "" : " x ") + std::to_string(v.bound + 1);
    bounds.push_back(v.bound);
  }
  if (bounds.size() > 2) {
    evals = lower_set_size(bounds, d.total_bound(), kMaxEvaluations);
    dims = "more";
  }
  if (evals > kMaxEvaluations)
    return Result<Dense>::fail("the degree bounds ask for " + dims + " evaluation points, more than " +
                               std::to_string(kMaxEvaluations) + " per prime");
  return d;
}

mpz_class Dense::coefficient_bound() const { return solve::coefficient_bound(m_); }

void Dense::evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const {
  const DenseResidues res(layout_, p);
  const int n = order();
  const std::size_t n2 = static_cast<std::size_t>(n) * static_cast<std::size_t>(n), nv = variables_.size();
  const i64 count = static_cast<i64>(nv == 0 ? out.size() : points.size() / nv);
  auto point = [&](i64 k) { return points.data() + static_cast<std::size_t>(k) * nv; };
  if (n <= kBatchOrder) {
    const int width = det64sBatchWidth(n);
    const std::size_t most = static_cast<std::size_t>(std::min<i64>(width, count));
    std::vector<u64> A(n2 * most);
    for (i64 k0 = 0; k0 < count; k0 += width) {
      const int lanes = static_cast<int>(std::min<i64>(width, count - k0));
      res.evaluate_lanes(point(k0), nv, lanes, A.data());
      det64sBatch(A.data(), n, lanes, p, out.data() + k0);
    }
    return;
  }
  std::vector<u64> A(n2);
  for (i64 k = 0; k < count; ++k) {
    res.evaluate(point(k), A.data());
    out[static_cast<std::size_t>(k)] = det64s(A.data(), n, p);
  }
}

// The entries evaluated one by one from their integer coefficients, apart
// from DenseResidues, then det64s.
void Dense::reference(std::span<const u64> point, u64 p, std::span<const int>, u64 *out) const {
  const int n = order();
  std::vector<u64> A(static_cast<std::size_t>(n) * n);
  for (std::size_t k = 0; k < A.size(); ++k) {
    u64 s = 0;
    for (const Term &t : m_.entries[k].terms()) {
      u64 v = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      for (std::size_t var = 0; var < t.e.size(); ++var)
        for (int a = 0; a < t.e[var]; ++a) v = mul_mod(v, point[var] % p, p);
      s = add_mod(s, v, p);
    }
    A[k] = s;
  }
  out[0] = det64s(A.data(), n, p);
}

// A few milliseconds per unit: about n^3 / 3 products per determinant; whole
// batches up to kBatchOrder, as a short batch costs nearly a full one.
i64 Dense::unit_size_hint() const {
  const i64 n = order();
  i64 per = std::max<i64>(1, (i64{1} << 23) / (n * n * n + 1));
  if (n <= kBatchOrder) {
    const i64 width = det64sBatchWidth(order());
    per = (per + width - 1) / width * width;
  }
  return per;
}

double Dense::rough_seconds_per_evaluation() const {
  const double n = order();
  return n * n * n / 3 * 1e-9 + static_cast<double>(terms_) * 2e-9;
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
    std::vector<u64> points(count * nv), out(count);
    for (std::size_t k = 0; k < points.size(); ++k) points[k] = k / std::max<std::size_t>(nv, 1) + 1;
    while (!enough()) {
      const Clock::time_point a = Clock::now();
      evaluate(kCalibrationPrime, points, out);
      runs.push_back(std::chrono::duration<double>(Clock::now() - a).count() / static_cast<double>(count));
    }
  } else {
    const DenseResidues res(layout_, kCalibrationPrime);
    std::vector<u64> A(static_cast<std::size_t>(n) * n);
    const Clock::time_point e = Clock::now();
    std::vector<u64> x(variables_.size());
    for (u64 &c : x) c = rng() % kCalibrationPrime;
    res.evaluate(x.data(), A.data());
    const double entries = std::chrono::duration<double>(Clock::now() - e).count();
    A.resize(static_cast<std::size_t>(kTimed) * kTimed);
    const double scale = std::pow(static_cast<double>(n) / kTimed, 3);
    while (!enough()) {
      for (u64 &x : A) x = rng() % kCalibrationPrime;
      const Clock::time_point a = Clock::now();
      volatile u64 sink = det64s(A.data(), kTimed, kCalibrationPrime);
      (void)sink;
      runs.push_back(std::chrono::duration<double>(Clock::now() - a).count() * scale + entries);
    }
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

// The matrices of one call (a batch of them up to kBatchOrder, with the
// library's (3n + 6) words a lane) and the residues of one prime.
u64 Dense::work_words() const {
  const u64 n = static_cast<u64>(order()), n2 = n * n;
  const u64 lanes = order() <= kBatchOrder ? static_cast<u64>(det64sBatchWidth(order())) : 1;
  const u64 batch = order() <= kBatchOrder ? (3 * n + 6) * ((lanes + 7) / 8 * 8) : 0;
  return lanes * n2 + batch + n2 + 2 * static_cast<u64>(terms_);
}

void Dense::hash(Hasher &h) const {
  h.add(kHashTag);
  h.add(static_cast<u64>(order()));
  h.add(m_.variables.size());
  for (const std::string &v : m_.variables) h.add(v);
  for (const Poly &e : m_.entries) {
    h.add(e.terms().size());
    for (const Term &t : e.terms()) {
      // Two exponents at least, as runs of up to two variables have hashed them.
      for (std::size_t v = 0; v < std::max<std::size_t>(2, m_.variables.size()); ++v)
        h.add(static_cast<u64>(t.exponent(v)));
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
