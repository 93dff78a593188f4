#include "solve/families/structured.hpp"

#include <algorithm>
#include <random>

#include "solve/base/bounds.hpp"
#include "solve/base/calibrate.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

// The product of max(1, x) over the numbers.
mpz_class product_at_least_one(std::vector<mpz_class> v) {
  for (mpz_class &x : v)
    if (x < 1) x = 1;
  return product(v);
}

}  // namespace

Structured::Structured(int m, std::vector<Entry> entries, std::vector<Slot> slots, bool minors)
    : m_(m), minors_(minors), entries_(std::move(entries)), slots_(std::move(slots)) {
  for (const Entry &e : entries_) mpz_lcm(scale_.get_mpz_t(), scale_.get_mpz_t(), e.den.get_mpz_t());
  if (scale_ != 1)
    for (Entry &e : entries_) {
      e.value *= scale_ / e.den;
      e.den = 1;
    }
  i64 sum = 0;
  for (const Slot &s : slots_) {
    variables_.push_back({std::string(1, s.name), s.bound});
    sum += s.bound;
  }
  // Every term of a minor of order k <= m is a product of k entries, each of
  // degree at most one in the symbols together.
  total_ = std::min<i64>(sum, m);
}

// On the torus |u| = |w| = 1 an entry is at most |c|, a symbol 1. Hadamard's
// inequality bounds the determinant of a leading block there by the product of
// its rows' norms (or its columns'), which are at most those of the whole
// matrix; with every factor taken as at least 1 the product bounds every
// leading minor at once, and every coefficient is at most the polynomial's
// maximum on the torus (Cauchy's integral formula). B = ceil(sqrt(least of
// the two products)).
mpz_class Structured::coefficient_bound() const {
  std::vector<mpz_class> a(entries_.size());
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = entries_[k].symbol != 0 ? mpz_class(1) : mpz_class(abs(entries_[k].value));
  const mpz_class h2 = std::min(product_at_least_one(row_norms2(a)), product_at_least_one(column_norms2(a)));
  return ceil_sqrt(h2);
}

void Structured::set_point(std::vector<u64> &v, const u64 *point) const {
  for (std::size_t s = 0; s < slots_.size(); ++s)
    for (std::size_t at : slots_[s].at) v[at] = point[s];
}

void Structured::evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const {
  std::vector<u64> v = residues(entries_, p);
  const std::size_t per = static_cast<std::size_t>(outputs()), k = slots_.size();
  const std::size_t count = k == 0 ? out.size() / per : points.size() / k;
  for (std::size_t e = 0; e < count; ++e) {
    set_point(v, points.data() + e * k);
    compute(v, p, out.data() + e * per);
  }
}

void Structured::reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const {
  std::vector<u64> v = residues(entries_, p);
  set_point(v, point.data());
  std::vector<u64> M;
  for (std::size_t w = 0; w < which.size(); ++w) {
    const int k = minors_ ? which[w] + 1 : m_;
    if (k > kDenseReferenceOrder) {
      out[w] = other_route(v, k, p);
      continue;
    }
    M.resize(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
    dense_block(v, k, M.data());
    out[w] = det64s(M.data(), k, p);
  }
}

// A minor of order k of L*A at (L*u, L*w) is L^k times A's at (u, w): the
// coefficient of u^i w^j is L^(i + j - k) times the scaled one's.
mpq_class Structured::term_scale(int output, std::span<const int> e) const {
  if (scale_ == 1) return 1;
  long k = -static_cast<long>(minors_ ? output + 1 : m_);
  for (int x : e) k += x;
  mpq_class r = 1;
  mpz_pow_ui(k >= 0 ? r.get_num_mpz_t() : r.get_den_mpz_t(), scale_.get_mpz_t(), static_cast<unsigned long>(k >= 0 ? k : -k));
  return r;
}

std::string Structured::reference_name() const {
  // In words, not the kernels' names: the line is for the user.
  if (m_ <= kDenseReferenceOrder) return "determinant by elimination";
  if (!minors_) return "determinant by " + other_route_name();
  return "determinant by elimination (orders up to " + std::to_string(kDenseReferenceOrder) + ") and by " +
         other_route_name();
}

// A few milliseconds of evaluations per unit.
i64 Structured::unit_size_hint() const {
  const i64 m = m_;
  return std::max<i64>(1, (i64{1} << 21) / (m * m));
}

double Structured::rough_seconds_per_evaluation() const {
  const double m = m_;
  return m * m * 4e-9 + entry_words(entries_) * 1e-9;  // and reducing the entries, once a unit at least
}

// compute() on random residues: the median of a few calls; and the unit's
// reduction of the entries, shared by its evaluations.
double Structured::seconds_per_evaluation(i64 unit_size) const {
  std::mt19937_64 rng(static_cast<u64>(m_));
  std::vector<u64> v(entries_.size());
  std::vector<u64> out(static_cast<std::size_t>(outputs()));
  return median_seconds(
      [&] {
        for (u64 &x : v) x = rng() % kCalibrationPrime;
      },
      [&] { compute(v, kCalibrationPrime, out.data()); }) +
         residues_seconds(entries_) / static_cast<double>(std::max<i64>(1, unit_size));
}

void Structured::hash(Hasher &h) const {
  h.add(hash_tag());
  hash_common(h);
}

void Structured::hash_common(Hasher &h) const {
  h.add(static_cast<u64>(m_));
  h.add(static_cast<u64>(minors_));
  h.add(entries_.size());
  for (const Entry &e : entries_) {
    h.add(static_cast<u64>(static_cast<unsigned char>(e.symbol)));
    h.add(e.value);
  }
  h.add(slots_.size());
  for (const Slot &s : slots_) {
    h.add(static_cast<u64>(static_cast<unsigned char>(s.name)));
    h.add(s.at.size());
    for (std::size_t at : s.at) h.add(static_cast<u64>(at));
    h.add(static_cast<u64>(s.bound));
  }
  h.add(static_cast<u64>(total_));
  if (scale_ != 1) h.add(scale_);  // integer entries hash as before
}

}  // namespace moddet::solve
